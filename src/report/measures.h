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

#include <map>
#include <optional>
#include <string>
#include <string_view>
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
  // Whether kappa is defined: not when the chance agreement is 1 (every
  // true and every given class the same one, as on a split of one example).
  bool kappa_defined = false;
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
  // Why the baseline or the splits are missing, for the report; empty when
  // nothing is missing.
  std::string note;
};

// The counts of test classifications from which Classification_measures
// are drawn: per true class, how many were given each class ("" for
// undecided), or, without predictions, how many were correct.
class Classification_counts {
 public:
  // A test example of class `truth` given class `predicted` ("": no class
  // held a strict majority).
  void Add(const std::string& truth, const std::string& predicted);
  // A test example of class `truth` whose verdict alone is known.
  void Add_verdict(const std::string& truth, bool correct);
  // Adds the counts of `other` (which must be of the same kind).
  void Add(const Classification_counts& other);
  bool empty() const { return given_.empty(); }
  // The test examples of each true class.
  std::map<std::string, long> Support() const;
  Classification_measures Measures() const;

 private:
  bool predictions_ = true;
  // given_[truth][predicted]; without predictions the key "" counts the
  // wrong ones and the key of the class itself the right ones.
  std::map<std::string, std::map<std::string, long>> given_;
};

// The measure that the comparisons and the ranks use.
enum class Measure { kAccuracy, kBalanced, kKappa, kMacroF1 };

// "accuracy", "balanced", "kappa" or "macro-f1", as --measure takes it.
[[nodiscard]] bool Parse_measure(std::string_view text, Measure* measure);
// The measure's name in the report: "dokladnosc", "zbalansowana
// dokladnosc", "kappa Cohena", "makro F1".
const char* Measure_label(Measure measure);
// The value of `measure` for the counts of `m` (a percentage, kappa as a
// number from -1 to 1); none where it is not known (without predictions
// for kappa and macro F1, kappa undefined, no test example).
std::optional<double> Measure_value(const Classification_measures& m,
                                    Measure measure);
// The value as the report writes it: "%.2f", kappa "%.4f".
std::string Measure_text(double value, Measure measure);

// The majority-class baseline of one split: the most frequent class of the
// training part (the data set's classes `all` less the split's test
// examples `test`; ties: the first in byte order) scored on the test part,
// as a percentage. None when the training part is empty or the test part
// holds more of a class than the data set.
std::optional<double> Split_baseline(const std::map<std::string, long>& all,
                                     const std::map<std::string, long>& test);

struct Result_file;
struct Note;

// The places where the data file named in the head of `file` is looked
// for: as named, and beside the result file when the name is relative.
std::vector<std::string> Data_file_places(const Result_file& file);
// Whether `path` is a regular file, which the report reads as a data file;
// false with the reason (no such file, not a regular one).
bool Regular_data_file(const std::string& path, std::string* reason);

// Reads the predictions file at `path` (line by line, CSV by RFC 4180, a
// header row and one row per test classification) and sets the measures
// of the blocks of `file` that its rows cover, replacing those of the test
// trace. The rows of an evaluation go to the block of the same learner,
// similarity function and method, the n-th run of rows of one evaluation to
// its n-th block; a split's rows to the block's split of that number. Fails
// with the line on a malformed header or row, a row of no block, and a
// split that the block does not have; adds notes to `warnings` (blocks
// without rows, accuracies that disagree with the block's).
[[nodiscard]] bool Read_predictions(const std::string& path, Result_file* file,
                                    std::vector<Note>* warnings, Note* error);
// The same over the text of a predictions file.
[[nodiscard]] bool Parse_predictions(std::string_view text, Result_file* file,
                                     std::vector<Note>* warnings, Note* error);

// Sets the measures of every block without them whose splits have a test
// trace (recall per class and balanced accuracy, predictions = false), and
// their baselines.
void Set_trace_measures(Result_file* file);

// The warnings about the evaluations of `file` with measures: one that
// does not beat its majority baseline, one whose undecided test examples
// exceed 5 % of its tests.
std::vector<Note> Measure_warnings(const Result_file& file);

// The measures section of the text report: per evaluation with measures,
// a line of the measures and a table of its classes with the confusion
// matrix. Empty when no evaluation has measures.
std::string Measures_text(const std::vector<Result_file>& files,
                          const std::vector<std::string>& labels);

}  // namespace qen

#endif  // QEN_MEASURES_H_
