// One evaluation of a learner: its settings, and the work of one split
// behind one interface. The literal evaluation reads the temporary files
// back and runs the reference learners; the fast one works on the data
// file's examples held in memory. Both write the same bytes.
#ifndef QEN_SPLIT_EVALUATOR_H_
#define QEN_SPLIT_EVALUATOR_H_

#include <string>
#include <vector>

#include "output.h"
#include "predictions.h"
#include "random.h"
#include "settings.h"
#include "splitting.h"

namespace qen {

// The arguments that the run driver hands to every evaluation call.
struct Evaluation {
  long number = 0;  // folds, or random splits
  long part = 0;    // training percentage of a random split
  Learner qen = Learner::kQen1;
  Similarity_form fs = Similarity_form::kStandard;  // standard or NN
  int info = 0;                                     // 1: no detail lines
  int screen = 0;  // 1: progress marks on the console
  long accept_interval = 0;
  long drop_interval = 0;
  long knn = 1;
  Stat_mode stat = Stat_mode::kNone;
  Missing_mode missing = Missing_mode::kNone;
  // Takes a row per test example when the run writes predictions.
  Predictions_file* predictions = nullptr;
};

class Split_evaluator {
 public:
  virtual ~Split_evaluator() = default;

  // Writes the training examples to `set1` and the others to `set2`, each
  // as one example line, in file order.
  [[nodiscard]] virtual bool Write_split(const Training_mask& training,
                                         Sink& set1, Sink& set2,
                                         std::string* error) = 0;
  // Gathers the statistics, writes set3.txt where asked, learns the CD,
  // repairs and lists it, and tests it on the split that Write_split
  // wrote; `result` gets the accuracy. The CD stays until Delete_CD.
  [[nodiscard]] virtual bool Learn_and_test(const Training_mask& training,
                                            Sink& os, const Evaluation& e,
                                            Random& random, float* result,
                                            std::string* error) = 0;
  virtual void Delete_CD() = 0;
  // How many similarities of two examples the evaluation has needed so far
  // (0 where it does not count them).
  virtual unsigned long long pairs() const { return 0; }
};

}  // namespace qen

#endif  // QEN_SPLIT_EVALUATOR_H_
