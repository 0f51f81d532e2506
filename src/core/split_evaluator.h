// One evaluation of a learner: its settings, and the work of one split
// behind one interface. The literal evaluation reads the temporary files
// back and runs the reference learners; the fast one works on the data
// file's examples held in memory. Both write the same bytes.
#ifndef QEN_SPLIT_EVALUATOR_H_
#define QEN_SPLIT_EVALUATOR_H_

#include <string>
#include <vector>

#include "core/output.h"
#include "core/predictions.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/splitting.h"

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

// What the work of one split gives back: the evaluators keep their own
// counts (EB.Number_CD_examples is the learners' running count, which their
// CD lines write) and the caller reads a split's outcome only from here.
struct Split_result {
  float accuracy = 0.0f;  // percent of the test examples classified right
  long cd_size = 0;       // the examples of the CD learned
  // The statistics listings that the detail lines show after the split's
  // accuracy line: the value statistics when statistics or missing-value
  // treatment are on, then the numeric statistics when missing-value
  // treatment is on; empty without detail lines.
  std::string statistics;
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
  // wrote, writing the split's detail lines up to the test's to `os`;
  // `result` gets the accuracy, the CD size and the statistics listings.
  // The statistics structures of the case base (Head_stat, Head_nstat) are
  // the caller's: it makes them before the first split and resets them
  // after each; the evaluator fills them here. The CD stays until
  // Delete_CD. On failure `error` says why and `result` is not to be read.
  [[nodiscard]] virtual bool Learn_and_test(const Training_mask& training,
                                            Sink& os, const Evaluation& e,
                                            Random& random,
                                            Split_result* result,
                                            std::string* error) = 0;
  virtual void Delete_CD() = 0;
  // How many similarities of two examples the evaluation has needed so far
  // (0 where it does not count them).
  virtual unsigned long long pairs() const { return 0; }
};

}  // namespace qen

#endif  // QEN_SPLIT_EVALUATOR_H_
