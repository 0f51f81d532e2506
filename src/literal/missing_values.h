// Replacing missing values ("?"). A nominal value is replaced by the value
// most frequent among the counted training examples of the example's own
// class, a numeric one by the text of that class's average. The decision
// attribute and "omitt" attributes are left alone.
#ifndef QEN_MISSING_VALUES_H_
#define QEN_MISSING_VALUES_H_

#include <string>

#include "core/output.h"
#include "core/records.h"
#include "core/scanner.h"

namespace qen {

// The declared value of nominal attribute `k` most frequent in class
// `decision_in`; a tie goes to the value declared last, so with no counts
// at all the last declared value wins. "?" when the attribute declares no
// value.
std::string Get_max_value(const TExample_Base& EB, std::size_t k,
                          const std::string& decision_in);

// The class average of numeric attribute `k` as "%f" text ("%g" when that
// would exceed 40 characters), or "?" when the average is 0.
std::string Get_average_value(const TExample_Base& EB, std::size_t k,
                              const std::string& decision_in);

void Delete_missing_value_in_example(const TExample_Base& EB,
                                     TTExample_Group& ex);
void Delete_missing_value_in_CD(TExample_Base& EB);

// Copies every example of the training file `is`, from where it stands,
// to `os` with its missing values replaced, one example line each.
[[nodiscard]] bool Make_missing_value_free_file(Scanner& is,
                                                const TExample_Base& EB,
                                                Sink& os, std::string* error);

}  // namespace qen

#endif  // QEN_MISSING_VALUES_H_
