// The literal evaluation of a split: the learner reads set1.txt (or
// set3.txt) back as the reference readers read it, learns the CD as
// TExample_Base records, and the test reads set2.txt. The result-file
// texts are exact; the fast evaluation must write the same.
#ifndef QEN_LITERAL_EVALUATOR_H_
#define QEN_LITERAL_EVALUATOR_H_

#include <string>

#include "core/output.h"
#include "core/predictions.h"
#include "core/records.h"
#include "core/scanner.h"
#include "core/split_evaluator.h"

namespace qen {

// Tests the CD on the test file `is`: the percentage of test examples
// whose verdict is "correct", 0 for a file without examples. With
// `predictions`, each test example's row goes there.
[[nodiscard]] bool Test(TExample_Base& EB, Scanner& is, Sink& os, int fs,
                        int info, long knn, int stat, int missing,
                        float* result, std::string* error,
                        Predictions_file* predictions = nullptr);

// The CD listing, one numbered example line per CD example.
void Save_CD(Sink& os, const TExample_Base& EB);

class Literal_evaluator final : public Split_evaluator {
 public:
  // `is` is the data file, whose examples every split copies.
  Literal_evaluator(TExample_Base& EB, Scanner& is);

  [[nodiscard]] bool Write_split(const Training_mask& training, Sink& set1,
                                 Sink& set2, std::string* error) override;
  [[nodiscard]] bool Learn_and_test(const Training_mask& training, Sink& os,
                                    const Evaluation& e, Random& random,
                                    Split_result* result,
                                    std::string* error) override;
  void Delete_CD() override;

 private:
  TExample_Base& EB_;
  Scanner& is_;
};

}  // namespace qen

#endif  // QEN_LITERAL_EVALUATOR_H_
