// Value statistics of the training part: for every nominal attribute other
// than the decision attribute, how many counted examples of each class have
// each declared value (and how many miss it); for every other non-omitted
// attribute, the sum, count and average of its known values per class.
// The standard similarity compares nominal values through the counts, and
// the replacement of missing values uses both.
//
// The records follow their list order: the first qualifying attribute, then
// the others in reverse declaration order. Values and classes go by text:
// the first declared value (or class) equal to the text. A value or class
// that is not declared is counted nowhere.
#ifndef QEN_STATISTICS_H_
#define QEN_STATISTICS_H_

#include <string>

#include "core/output.h"
#include "core/records.h"
#include "core/scanner.h"
#include "core/split_evaluator.h"

namespace qen {

// Builds the empty nominal (numeric) statistics of EB into Head_stat
// (Head_nstat).
void Create_stat_struct(TExample_Base& EB);
void Create_nstat_struct(TExample_Base& EB);
// Sets every count, sum and average back to 0; the shape stays.
void Reset_stat_struct(TExample_Base& EB);
void Reset_nstat_struct(TExample_Base& EB);
void Delete_stat(TExample_Base& EB);
void Delete_nstat(TExample_Base& EB);

// Counts one example, whose class is `decision_in`, into the nominal
// (numeric) statistics. "?" only adds to the record's missing_value.
void Update_statistics(TExample_Base& EB, const TTExample_Group& ex,
                       const std::string& decision_in);
void Update_nstatistics(TExample_Base& EB, const TTExample_Group& ex,
                        const std::string& decision_in);

// Fresh statistics holding every example of the training file `is`; `is` is
// rewound before and after. Make_nstatistics also sets every average to
// sum / number_examples where the sum is not 0.
[[nodiscard]] bool Make_statistics(Scanner& is, TExample_Base& EB,
                                   std::string* error);
[[nodiscard]] bool Make_nstatistics(Scanner& is, TExample_Base& EB,
                                    std::string* error);

// Index of the first declared value of the record's attribute equal to
// `value`, or -1.
long Find_value(const TExample_Base& EB, const TTStat& stat,
                const std::string& value);
// Index of the first class equal to `decision`, or -1.
long Find_class(const TExample_Base& EB, const std::string& decision);

// The number of declared classes.
long Count_class_number(const TExample_Base& EB);

// The listings of the nominal and the numeric statistics. Exact format.
void Save_statistics(Sink& os, const TExample_Base& EB);
void Save_nstatistics(Sink& os, const TExample_Base& EB);
// What a split's detail lines list of both after its accuracy under the
// settings `e` (Split_result::statistics).
std::string Statistics_listings(const TExample_Base& EB, const Evaluation& e);

}  // namespace qen

#endif  // QEN_STATISTICS_H_
