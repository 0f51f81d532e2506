// Measures of an evaluation beyond its accuracy: the confusion matrix of
// its test classifications, per-class recall, precision and F1, macro F1,
// balanced accuracy, Cohen's kappa, the examples that the vote left
// undecided, and the majority-class baseline of its splits.
//
// They come from the predictions file that the program writes beside a
// result file (one row per test classification) or, without it, from the
// test trace of the detail lines, which tells each test example's class
// and whether it was classified correctly but not the class it was given:
// from those only the recall of each class and the balanced accuracy.
//
// Percentages (accuracy, recall, precision, F1, balanced accuracy,
// baseline) run from 0 to 100 like the accuracies of the result file;
// kappa from -1 to 1.
#ifndef QEN_MEASURES_H_
#define QEN_MEASURES_H_

#include <optional>
#include <string>
#include <vector>

namespace qen {

// The classification counts of a set of test examples (one split, or all
// splits of an evaluation pooled) and the measures drawn from them.
struct Classification_measures {
  // Whether the predicted classes are known (a predictions file); without
  // them only `classes`, `support`, `correct`, `recall` and
  // `balanced_accuracy` are set.
  bool predictions = false;
  // The classes that occur as a true or a predicted class, in byte order.
  std::vector<std::string> classes;
  // confusion[t][p]: test examples of true class t given class p; the last
  // column, one past the classes, counts the undecided ones (no class held
  // a strict majority of the voters, or the CD was empty).
  std::vector<std::vector<long>> confusion;
  std::vector<long> support;  // test examples of each true class
  long tested = 0;
  long correct = 0;
  long undecided = 0;
  std::vector<double> recall;     // per class; 0 for a class without support
  std::vector<double> precision;  // per class; 0 where nothing was given it
  std::vector<double> f1;         // per class; 0 where precision + recall is 0
  double balanced_accuracy = 0;   // mean recall over classes with support
  double macro_f1 = 0;            // mean F1 over `classes`
  double kappa = 0;               // undecided examples as a class of their own
};

// The measures of one evaluation (one summary block).
struct Evaluation_measures {
  Classification_measures pooled;  // all splits' test examples together
  // One per split, in the order of the block's splits (empty when the
  // predictions do not tell the splits apart).
  std::vector<Classification_measures> splits;
  // The majority-class baseline: on each split the most frequent class of
  // its training part (ties: the first in byte order) scored on its test
  // part, as a percentage; `baseline` is the mean over the splits, as the
  // block's accuracy is. Unset where the training parts' classes are not
  // known.
  std::vector<double> split_baselines;
  std::optional<double> baseline;
};

}  // namespace qen

#endif  // QEN_MEASURES_H_
