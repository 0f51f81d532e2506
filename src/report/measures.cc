// Over 800 lines: the counts and their measures, the reader of the
// predictions file, the baselines and the measures section of the report
// share the descriptions of the evaluations of this file.
#include "report/measures.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>

#include "core/data_file.h"
#include "core/files.h"
#include "core/scanner.h"
#include "core/text.h"
#include "report/report.h"
#include "report/result_summary.h"

namespace qen {

// ---- the counts and their measures

void Classification_counts::Add(const std::string& truth,
                                const std::string& predicted) {
  // operator[] creates the row and the cell at 0 on first use, so a new class needs no setup. An
  // empty `predicted` is the key for an undecided example, and Measures() relies on that.
  ++given_[truth][predicted];
}

// Counts an example of which only right or wrong is known. A right one goes to the diagonal cell,
// a wrong one under the empty prediction.
void Classification_counts::Add_verdict(const std::string& truth,
                                        bool correct) {
  // One verdict is enough to mark the whole object: the empty key may now stand for a wrong class,
  // so Measures() must leave out what needs the predicted classes.
  predictions_ = false;
  ++given_[truth][correct ? truth : std::string()];
}

// Adds the other counts cell by cell. The flag only goes from true to false here, so a sum holding
// any verdict-only part counts as verdict-only as a whole.
void Classification_counts::Add(const Classification_counts& other) {
  if (!other.predictions_) predictions_ = false;
  for (const auto& [truth, row] : other.given_) {
    for (const auto& [predicted, count] : row)
      given_[truth][predicted] += count;
  }
}

// Gives the number of examples per true class, whatever was predicted for them. A class that was
// only predicted has no entry, which Split_baseline reads as zero.
std::map<std::string, long> Classification_counts::Support() const {
  std::map<std::string, long> support;
  for (const auto& [truth, row] : given_) {
    for (const auto& [predicted, count] : row) support[truth] += count;
  }
  return support;
}

// Turns the nested maps into arrays over one sorted class list: first support and right answers,
// which verdicts are enough for, then precision, F1 and kappa, which need the confusion matrix.
// Percentages are on a scale of 0 to 100, kappa is not.
Classification_measures Classification_counts::Measures() const {
  Classification_measures m;
  m.predictions = predictions_;
  // The set drops duplicates and gives the classes in sorted order, which the binary search of
  // `index` depends on.
  std::set<std::string> classes;
  for (const auto& [truth, row] : given_) {
    classes.insert(truth);
    if (!predictions_) continue;
    for (const auto& [predicted, count] : row) {
      // The empty prediction is no class; it gets a column of its own in the confusion matrix
      // instead of a place in the list.
      if (!predicted.empty()) classes.insert(predicted);
    }
  }
  m.classes.assign(classes.begin(), classes.end());
  const std::size_t k = m.classes.size();
  // Valid only for a class that is in the list: for another one lower_bound would give the place
  // of a neighbour or k.
  const auto index = [&](const std::string& c) {
    return static_cast<std::size_t>(
        std::lower_bound(m.classes.begin(), m.classes.end(), c) -
        m.classes.begin());
  };
  m.support.assign(k, 0);
  std::vector<long> right(k, 0);
  // Rows are true classes, columns predicted ones; the extra column k takes the undecided
  // examples. With verdicts only, the matrix stays empty, so readers must check `predictions`
  // first.
  if (predictions_) m.confusion.assign(k, std::vector<long>(k + 1, 0));
  for (const auto& [truth, row] : given_) {
    const std::size_t t = index(truth);
    for (const auto& [predicted, count] : row) {
      m.support[t] += count;
      m.tested += count;
      if (predicted == truth) right[t] += count;
      if (predicted.empty()) m.undecided += count;
      if (predictions_) {
        m.confusion[t][predicted.empty() ? k : index(predicted)] += count;
      }
    }
  }
  for (std::size_t c = 0; c < k; ++c) m.correct += right[c];
  m.recall.assign(k, 0);
  double recall_sum = 0;
  long supported = 0;
  for (std::size_t c = 0; c < k; ++c) {
    // A class that was predicted but has no tested example keeps recall 0 and does not enter the
    // average, since its recall would divide by zero.
    if (m.support[c] == 0) continue;
    m.recall[c] = 100.0 * static_cast<double>(right[c]) /
                  static_cast<double>(m.support[c]);
    recall_sum += m.recall[c];
    ++supported;
  }
  // The mean of the recalls weighs each tested class alike. With 8 of 10 right in one class and 1
  // of 2 in another, the recalls are 80 and 50 and the result is 65, while the accuracy is 75.
  if (supported > 0) m.balanced_accuracy = recall_sum / supported;
  if (!predictions_) {
    m.undecided = 0;  // not known: a wrong verdict may be either
    return m;
  }
  m.precision.assign(k, 0);
  m.f1.assign(k, 0);
  // Column sums of the confusion matrix: how often each class was predicted, with the undecided
  // examples in given[k].
  std::vector<long> given(k + 1, 0);
  for (std::size_t t = 0; t < k; ++t) {
    for (std::size_t p = 0; p <= k; ++p) given[p] += m.confusion[t][p];
  }
  double f1_sum = 0;
  for (std::size_t c = 0; c < k; ++c) {
    // A class that was not predicted at all keeps precision 0 instead of dividing by zero.
    if (given[c] > 0) {
      m.precision[c] =
          100.0 * static_cast<double>(right[c]) / static_cast<double>(given[c]);
    }
    const double sum = m.precision[c] + m.recall[c];
    // Precision and recall are both 0 when the class has no right answer; F1 then stays 0.
    if (sum > 0) m.f1[c] = 2 * m.precision[c] * m.recall[c] / sum;
    f1_sum += m.f1[c];
  }
  // The divisor is all k classes, unlike in the balanced accuracy: a class that was only predicted
  // adds an F1 of 0 and lowers the mean.
  if (k > 0) m.macro_f1 = f1_sum / static_cast<double>(k);
  // Cohen's kappa, the undecided ones as a class of their own (no example
  // has it as its true class): 1 - observed / expected disagreement.
  const double n = static_cast<double>(m.tested);
  // The sum may stop before column k, because the undecided class has no support and its product
  // would be 0.
  double chance = 0;  // n * n times the chance agreement
  for (std::size_t c = 0; c < k; ++c) {
    chance += static_cast<double>(m.support[c]) * static_cast<double>(given[c]);
  }
  // For example, with supports 6 and 4, predictions 5 and 4, one undecided and 8 right of 10,
  // chance is 30 + 16 = 46, expected is 100 - 46 = 54, and kappa is 1 - 2 * 10 / 54, about 0.63.
  const double expected = n * n - chance;  // n times the expected disagreement
  // The expected disagreement is 0 when all examples are of one class and all were predicted as
  // it; kappa would be 0 / 0 there, so the flag is not set.
  if (m.tested > 0 && expected > 0) {
    m.kappa_defined = true;
    m.kappa = 1 - static_cast<double>(m.tested - m.correct) * n / expected;
  }
  return m;
}

// The name must match exactly, case included. On false *measure keeps its old value, so a caller
// may preset it.
bool Parse_measure(std::string_view text, Measure* measure) {
  static constexpr std::pair<std::string_view, Measure> kNames[] = {
      {"accuracy", Measure::kAccuracy},
      {"balanced", Measure::kBalanced},
      {"kappa", Measure::kKappa},
      {"macro-f1", Measure::kMacroF1}};
  for (const auto& [name, value] : kNames) {
    if (text == name) {
      *measure = value;
      return true;
    }
  }
  return false;
}

// The labels are for output; the names that Parse_measure accepts are different ones.
const char* Measure_label(Measure measure) {
  switch (measure) {
    case Measure::kAccuracy:
      return "dokladnosc";
    case Measure::kBalanced:
      return "zbalansowana dokladnosc";
    case Measure::kKappa:
      return "kappa Cohena";
    case Measure::kMacroF1:
      return "makro F1";
  }
  // Reached only with a value outside the enumerators; the switch has no default, so a compiler
  // can warn about a measure added without a label.
  return "?";
}

// Gives nothing where the measure has no meaning, so that a caller does not take a 0 for a result:
// no tested example, or a measure that needs predicted classes when only verdicts are known.
std::optional<double> Measure_value(const Classification_measures& m,
                                    Measure measure) {
  if (m.tested == 0) return std::nullopt;
  switch (measure) {
    case Measure::kAccuracy:
      return 100.0 * static_cast<double>(m.correct) /
             static_cast<double>(m.tested);
    case Measure::kBalanced:
      // Available with verdicts only as well, since recall needs just the right answers and the
      // support of each class.
      return m.balanced_accuracy;
    case Measure::kKappa:
      if (!m.predictions || !m.kappa_defined) return std::nullopt;
      return m.kappa;
    case Measure::kMacroF1:
      if (!m.predictions) return std::nullopt;
      return m.macro_f1;
  }
  return std::nullopt;
}

// Kappa is at most 1, so it gets four decimals; the other measures are percentages and get two.
std::string Measure_text(double value, Measure measure) {
  return Format(measure == Measure::kKappa ? "%.4f" : "%.2f", value);
}

// The accuracy of always answering the most frequent class of the training part, which is taken as
// the data set less the test part. With 60 A and 40 B in all and 10 of each tested, training holds
// 50 A and 30 B, so A is the answer and 10 of 20 tests are right: 50.
std::optional<double> Split_baseline(const std::map<std::string, long>& all,
                                     const std::map<std::string, long>& test) {
  long tested = 0;
  for (const auto& [c, count] : test) {
    const auto found = all.find(c);
    // A test part with a class the data set lacks, or with more examples of a class than it holds,
    // cannot come from this data set; subtracting would give negative training counts.
    if (found == all.end() || found->second < count) return std::nullopt;
    tested += count;
  }
  const std::string* majority = nullptr;
  long most = 0;
  for (const auto& [c, count] : all) {
    const auto in_test = test.find(c);
    const long training = count - (in_test == test.end() ? 0 : in_test->second);
    // The strict comparison settles a tie for the class first in the map's order, and keeps a
    // class without training examples from being chosen.
    if (training > most) {
      most = training;
      // The pointer is to a key inside `all`, which is not changed here, so it stays valid after
      // the loop.
      majority = &c;
    }
  }
  // No majority means that the training part is empty; no tested examples would mean a division by
  // zero.
  if (majority == nullptr || tested == 0) return std::nullopt;
  const auto hits = test.find(*majority);
  return 100.0 * static_cast<double>(hits == test.end() ? 0 : hits->second) /
         static_cast<double>(tested);
}

namespace {

// ---- the evaluations

// The method as the method line writes it (without the blank that the
// program writes after "losowy").
std::string Written_method_text(const Summary_block& b) {
  // Start compares this text with the method column of a predictions row, so a change in wording
  // here makes the rows find no block.
  if (b.leaving_one_out) return "leaving one out";
  if (!b.percent.empty()) return b.count + " razy podzial losowy";
  return b.count + "-fold cross validation";
}

// The name of an evaluation in warnings and table titles. The similarity is left out when the
// block does not tell it.
std::string Evaluation_name(const Summary_block& b) {
  std::string name = Learner_name(b.learner);
  if (b.similarity != Similarity_function::kUnknown) {
    name += std::string(" ") + Similarity_label(b.similarity);
  }
  return name + ", " + Method_text(b);
}

// Digits only, so a sign, a blank or an empty text fails. Value alone is not as strict: it takes a
// leading minus.
bool Whole(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the whole text as a number or gives -1, which covers empty text, trailing characters and
// overflow. Callers compare it with counts from 0 up, so -1 matches none of them.
long Value(std::string_view whole) {
  long value = -1;
  const auto [end, failure] =
      std::from_chars(whole.data(), whole.data() + whole.size(), value);
  return failure == std::errc() && end == whole.data() + whole.size() ? value
                                                                      : -1;
}

// Whether the splits of `b` test every example once by their construction.
bool Covers_every_example(const Summary_block& b) {
  // Cross validation and leave-one-out test each example in one split; random splits may test one
  // several times or not at all.
  return b.method != Method::kRandomSplits;
}

// The class counts of the data set: of an evaluation that tested every
// example once, else of the data file of the head; none with a note.
struct Data_set_classes {
  std::optional<std::map<std::string, long>> counts;
  std::string note;
};

// Reads the classes of the data file at `path`; false with a reason.
bool Read_data_classes(const std::string& path, long examples,
                       std::map<std::string, long>* counts,
                       std::string* reason) {
  // Counts may be partly filled when this returns false, so the caller must throw them away then.
  Scanner is;
  if (!Scanner::Open_input(path, kInputLimit, &is, reason)) return false;
  TExample_Base EB;
  // The attributes have to come first: Read_example needs their number, and Get_decision_value
  // needs the base they fill.
  if (!Read_attributes(is, EB, reason)) return false;
  if (!Find_examples(is)) {
    *reason = "brak slowa **EXAMPLES";
    return false;
  }
  TTExample_Group example;
  long read = 0;
  while (Next_example(is)) {
    if (!Read_example(is, example, EB.Number_attrib, reason)) return false;
    ++(*counts)[Get_decision_value(EB, example)];
    ++read;
  }
  // A different count shows that this is not the data set of the result file, whose classes would
  // give wrong baselines. An unreadable count arrives as -1 and is refused here too.
  if (read != examples) {
    *reason = Format("ma %ld przypadkow, a plik wynikowy %ld", read, examples);
    return false;
  }
  return true;
}

// Tries the places of the data file in order and takes the first that reads fully with the right
// count. If none does, the note joins the reason of each place.
Data_set_classes Data_file_classes(const Result_file& file) {
  Data_set_classes found;
  if (file.blocks.empty()) return found;
  // The first block's count stands for all blocks of the file, as they share the one data file.
  const long examples = Value(file.blocks.front().examples);
  std::string reasons;
  for (const std::string& path : Data_file_places(file)) {
    // Fresh for each place, so that classes counted before a failure do not add to those of the
    // next place.
    std::map<std::string, long> counts;
    std::string reason;
    if (Regular_data_file(path, &reason) &&
        Read_data_classes(path, examples, &counts, &reason)) {
      found.counts = std::move(counts);
      return found;
    }
    reasons += (reasons.empty() ? "" : "; ") + Printable(path) + ": " + reason;
  }
  found.note =
      "klasy zbioru danych nieznane (zadna ocena nie testuje kazdego "
      "przypadku raz, a pliku danych nie odczytano: " +
      reasons + "); bez klasy wiekszosciowej";
  return found;
}

// Sets the baselines of `m` from the test parts' classes of `tests`.
void Set_baselines(const std::vector<Classification_counts>& tests,
                   const Data_set_classes& classes, Evaluation_measures* m) {
  // Old values go first, so each early return leaves the evaluation without baselines and with a
  // note instead of stale numbers.
  m->split_baselines.clear();
  m->baseline.reset();
  if (!classes.counts) {
    m->note = classes.note;
    return;
  }
  double sum = 0;
  for (const Classification_counts& test : tests) {
    const std::optional<double> split =
        Split_baseline(*classes.counts, test.Support());
    if (!split) {
      // Drops the baselines of the earlier splits: the list is either empty or has one value for
      // each split, never a part of them.
      m->split_baselines.clear();
      m->note =
          "podzial bez czesci uczacej lub testowej albo niezgodny z klasami "
          "zbioru danych: bez klasy wiekszosciowej";
      return;
    }
    m->split_baselines.push_back(*split);
    sum += *split;
  }
  // A plain mean over the splits, whatever their sizes: splits with 50 and 70 give 60.
  if (!tests.empty()) m->baseline = sum / static_cast<double>(tests.size());
}

// The measures of the splits `tests` of one evaluation.
Evaluation_measures Evaluation_of(
    const std::vector<Classification_counts>& tests,
    const Data_set_classes& classes) {
  // Measures each split alone and all splits together. The pooled measures come from the summed
  // counts, not from averaging the splits, so a large split weighs more in them.
  Evaluation_measures m;
  Classification_counts pooled;
  for (const Classification_counts& test : tests) {
    pooled.Add(test);
    m.splits.push_back(test.Measures());
  }
  m.pooled = pooled.Measures();
  Set_baselines(tests, classes, &m);
  return m;
}

}  // namespace

std::vector<std::string> Data_file_places(const Result_file& file) {
  // The name as given comes first, which for a relative one means relative to the working
  // directory; the directory of the result file is the second choice.
  std::vector<std::string> paths = {file.data_file};
  const std::filesystem::path named(file.data_file);
  if (named.is_relative()) {
    const std::filesystem::path beside =
        std::filesystem::path(file.path).parent_path() / named;
    // A result file named without a directory has an empty parent path, and joining gives the same
    // name again; it would be tried and reported twice.
    if (beside.string() != file.data_file) paths.push_back(beside.string());
  }
  return paths;
}

bool Regular_data_file(const std::string& path, std::string* reason) {
  // Only a regular file: a name in a head must not make the report wait
  // on a pipe or a terminal.
  std::error_code failure;
  // The overload with an error code reports a failed query as false instead of throwing. Links are
  // followed, so a link to a regular file passes.
  if (std::filesystem::is_regular_file(path, failure)) return true;
  *reason = std::filesystem::exists(path, failure) ? "to nie jest zwykly plik"
                                                   : "nie ma takiego pliku";
  return false;
}

namespace {

// ---- the predictions file

constexpr std::string_view kHeader =
    "algorytm,podobienstwo,metoda,podzial,przypadek,klasa,przewidziana,"
    "poprawna,podobienstwo_max,remis,remis_klas";
// Must agree with the number of names in kHeader. Take uses the fields by position, 0 to 7; the
// last three are only counted.
constexpr std::size_t kColumns = 11;
// The longest row: a few fields of at most one line each.
constexpr std::size_t kLongestRow = 4 * Line_reader::kLongestLine;

// Splits an RFC 4180 record into fields; false with the problem.
bool Split_record(std::string_view record, std::vector<std::string>* fields,
                  std::string* problem) {
  // The vector is reused from row to row, so fields of the previous record must go. An empty
  // record gives one empty field, and a comma at the end gives an empty last field.
  fields->clear();
  std::size_t i = 0;
  while (true) {
    std::string field;
    // A field counts as quoted only if the quote is its first character. The record \"a
    // \"\"b\"\"\",c gives the fields a \"b\" and c.
    if (i < record.size() && record[i] == '"') {
      ++i;
      while (true) {
        if (i >= record.size()) {
          *problem = "niezamkniety cudzyslow";
          return false;
        }
        if (record[i] == '"') {
          // A doubled quote stands for one quote in the text; this must be tested before a quote
          // is taken as the closing one.
          if (i + 1 < record.size() && record[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += record[i++];
      }
      // After the closing quote only a comma or the end may follow; other text would otherwise be
      // lost or run into the next field.
      if (i < record.size() && record[i] != ',') {
        *problem = Format(
            "po zamykajacym cudzyslowie pola %zu oczekiwano "
            "przecinka",
            fields->size() + 1);
        return false;
      }
    } else {
      const std::size_t end = std::min(record.find(',', i), record.size());
      field = std::string(record.substr(i, end - i));
      if (field.find('"') != std::string::npos) {
        *problem = Format("cudzyslow wewnatrz pola %zu bez cudzyslowow",
                          fields->size() + 1);
        return false;
      }
      i = end;
    }
    fields->push_back(std::move(field));
    if (i >= record.size()) return true;
    ++i;  // the comma
  }
}

// Whether the quotes of `record` are all closed.
bool Closed(std::string_view record) {
  // A doubled quote adds two and leaves the parity alone, so an odd count means that the record
  // goes on in the next line. Read joins lines by this test before the fields are split.
  return std::count(record.begin(), record.end(), '"') % 2 == 0;
}

// One evaluation's rows as they are gathered.
struct Gathered {
  // Indexed like the splits of the block, or like `numbers` when the block lists no splits.
  std::vector<Classification_counts> tests;  // per split of the block
  std::vector<std::string> numbers;          // without the block's splits
  // One byte for each example of the data set, at its number less 1; 0 until a row tests it.
  std::vector<unsigned char> positions;      // tested examples
  bool repeated = false;                     // an example tested twice
  long rows = 0;
  long first_line = 0;
};

// Use it once: Read gathers the rows beside the blocks, and only when it has returned true may
// Finish turn them into measures. It keeps references to the arguments, which must outlive it, and
// the list of blocks must not change meanwhile.
class Predictions_reader {
 public:
  Predictions_reader(Result_file* file, std::vector<Note>* warnings,
                     Note* error)
      : file_(*file),
        warnings_(*warnings),
        error_(*error),
        gathered_(file->blocks.size()) {}

  // Joins lines into records, since a quoted field may hold line breaks, and hands each to Take.
  // Messages carry the line where the record starts.
  bool Read(Line_reader& input) {
    std::string record;
    std::string line;
    bool terminated = true;
    long number = 0;
    while (input.Next(&line, &terminated)) {
      ++number;
      const long first = number;
      record = line;
      while (!Closed(record)) {
        // At the end of the input the record stays open; its odd quote is then refused by the
        // header check or by Split_record.
        if (!input.Next(&line, &terminated)) break;
        ++number;
        record += '\n';
        record += line;
        // Without the limit one unclosed quote would gather the rest of the file into a single
        // record.
        if (record.size() > kLongestRow) {
          return Fail(first, "wiersz dluzszy niz " +
                                 std::to_string(kLongestRow) + " bajtow");
        }
      }
      if (first == 1) {
        if (record != kHeader) {
          return Fail(1, "oczekiwano naglowka '" + std::string(kHeader) +
                             "', jest '" + Printable(record.substr(0, 80)) +
                             "'");
        }
        continue;
      }
      if (record.empty() && terminated) continue;
      if (!Take(record, first)) return false;
    }
    // The loop ends in the same way at the end of the input and at a reading error, so the error
    // must be asked for before the file is taken as complete.
    if (!input.error().empty()) {
      return Fail(input.error_line(), input.error());
    }
    if (number == 0) return Fail(0, "plik jest pusty (brak naglowka)");
    return true;
  }

  // Finds the classes of the data set once, then checks and measures each block. Differences from
  // the result file are warnings only; the measures are still set from the rows.
  void Finish() {
    const Data_set_classes classes = Dataset_classes();
    for (std::size_t k = 0; k < file_.blocks.size(); ++k) {
      Summary_block& b = file_.blocks[k];
      Gathered& g = gathered_[k];
      // The block gets no measures here, which leaves it to Set_trace_measures if that runs later.
      if (g.rows == 0) {
        warnings_.push_back({0, "brak wierszy oceny " + Evaluation_name(b) +
                                    " (blok WYNIK w "
                                    "wierszu " +
                                    std::to_string(b.line) +
                                    " pliku wynikowego)"});
        continue;
      }
      // A block without listed splits skips this check, as there is no accuracy per split to
      // compare with.
      for (std::size_t s = 0; s < b.splits.size(); ++s) {
        if (!g.tests[s].empty()) {
          const Classification_measures m = g.tests[s].Measures();
          const std::string accuracy =
              Format("%.2f", 100.0 * static_cast<double>(m.correct) /
                                 static_cast<double>(m.tested));
          // Compares the printed texts, so both sides must agree at two decimals: 2 right of 3
          // gives 66.67.
          if (accuracy == b.splits[s].accuracy) continue;
          warnings_.push_back(
              {g.first_line, "ocena " + Evaluation_name(b) + ", podzial " +
                                 b.splits[s].number + ": dokladnosc wierszy " +
                                 accuracy + ", a pliku wynikowego " +
                                 b.splits[s].accuracy});
        } else {
          warnings_.push_back({g.first_line, "ocena " + Evaluation_name(b) +
                                                 ": brak wierszy podzialu " +
                                                 b.splits[s].number});
        }
      }
      // A split without rows is passed on as empty counts. Split_baseline gives nothing for it, so
      // the evaluation then has no majority baseline.
      b.measures = Evaluation_of(g.tests, classes);
    }
  }

 private:
  bool Fail(long line, const std::string& problem) {
    error_ = {line, problem};
    return false;
  }

  // The class counts of the data set: an evaluation whose rows test every
  // example exactly once, else the test trace of a cross validation or a
  // leave-one-out, else the data file.
  Data_set_classes Dataset_classes() const {
    Data_set_classes classes;
    for (std::size_t k = 0; k < file_.blocks.size(); ++k) {
      const Gathered& g = gathered_[k];
      // As many rows as examples and no position left at 0 together mean that each example was
      // tested exactly once. Only then is the sum of the test parts the data set itself.
      if (g.rows == 0 || g.repeated ||
          g.rows != static_cast<long>(g.positions.size()) ||
          std::find(g.positions.begin(), g.positions.end(), 0) !=
              g.positions.end()) {
        continue;
      }
      Classification_counts all;
      for (const Classification_counts& test : g.tests) all.Add(test);
      classes.counts = all.Support();
      return classes;
    }
    return Data_file_classes(file_);
  }

  // Checks the fields first, then finds the evaluation and the split, and only then counts the
  // row. The first bad row ends the reading.
  bool Take(const std::string& record, long line) {
    std::string problem;
    if (!Split_record(record, &fields_, &problem)) return Fail(line, problem);
    if (fields_.size() != kColumns) {
      return Fail(line, Format("wiersz ma %zu pol, oczekiwano %zu",
                               fields_.size(), kColumns));
    }
    const std::string& learner = fields_[0];
    const std::string& similarity = fields_[1];
    std::string method = fields_[2];
    const std::string& split = fields_[3];
    if (learner.size() != 4 || learner.compare(0, 3, "QEN") != 0 ||
        learner[3] < '1' || learner[3] > '4') {
      return Fail(
          line, "algorytm '" + Printable(learner) + "': oczekiwano QEN1..QEN4");
    }
    if (similarity != "standardowa" && similarity != "NN") {
      return Fail(line, "podobienstwo '" + Printable(similarity) +
                            "': oczekiwano standardowa lub NN");
    }
    // Written_method_text has no such blank, so the method would match no block if it stayed.
    if (!method.empty() && method.back() == ' ') method.pop_back();
    if (!Whole(split)) {
      return Fail(line, "podzial '" + Printable(split) +
                            "': oczekiwano numeru podzialu");
    }
    // Both tests are needed: Whole refuses signs, while the range refuses 0 and a number too large
    // for a long, which Value gives as -1.
    const long position = Value(fields_[4]);
    if (!Whole(fields_[4]) || position < 1) {
      return Fail(line, "przypadek '" + Printable(fields_[4]) +
                            "': oczekiwano numeru od 1");
    }
    const std::string& truth = fields_[5];
    const std::string& predicted = fields_[6];
    if (fields_[7] != "0" && fields_[7] != "1") {
      return Fail(
          line, "poprawna '" + Printable(fields_[7]) + "': oczekiwano 0 lub 1");
    }
    // The column repeats what the two classes tell, so a disagreement means a damaged row. An
    // undecided row of a named class must therefore carry 0.
    if ((fields_[7] == "1") != (predicted == truth)) {
      return Fail(line, "poprawna " + fields_[7] +
                            " nie zgadza sie z klasa i klasa przewidziana");
    }
    const int learner_number = learner[3] - '0';
    // A file may hold several evaluations with the same learner, similarity and method. A split
    // that returns after another one has begun marks the next of them: in the splits 1, 1, 2, 2, 1
    // the last row starts a new evaluation.
    const bool same_evaluation =
        current_ >= 0 && learner == current_learner_ &&
        similarity == current_similarity_ && method == current_method_ &&
        (split == current_split_ || !seen_splits_.contains(split));
    if (!same_evaluation) {
      if (!Start(learner_number, similarity, method, line)) return false;
      current_learner_ = learner;
      current_similarity_ = similarity;
      current_method_ = method;
      // Splits are numbered anew in each evaluation; old ones left here would make its second
      // split look like yet another start.
      seen_splits_.clear();
      current_split_.clear();
    }
    // Start has set current_ by now, so it is a valid index into both lists, which run in
    // parallel.
    Summary_block& b = file_.blocks[static_cast<std::size_t>(current_)];
    Gathered& g = gathered_[static_cast<std::size_t>(current_)];
    if (split != current_split_) {
      // A split counts as seen only once it is left, so its own further rows do not start a new
      // evaluation.
      if (!current_split_.empty()) seen_splits_.insert(current_split_);
      current_split_ = split;
      if (!b.splits.empty()) {
        // The split is matched by its text, not its value: 01 would not find 1.
        const auto found = std::find_if(
            b.splits.begin(), b.splits.end(),
            [&](const Split_score& s) { return s.number == split; });
        if (found == b.splits.end()) {
          return Fail(line, "podzial " + split + " nie wystepuje w bloku " +
                                Evaluation_name(b) + " (blok WYNIK w wierszu " +
                                std::to_string(b.line) + " pliku wynikowego)");
        }
        split_index_ = static_cast<std::size_t>(found - b.splits.begin());
      } else {
        // The block lists no splits, so they are numbered by their first appearance, and `numbers`
        // and `tests` grow together. The index is taken before push_back, which may invalidate the
        // iterator, and equals the place of the new entry.
        const auto found = std::find(g.numbers.begin(), g.numbers.end(), split);
        split_index_ = static_cast<std::size_t>(found - g.numbers.begin());
        if (found == g.numbers.end()) {
          g.numbers.push_back(split);
          g.tests.emplace_back();
        }
      }
    }
    // Must come before the access below, which has no bounds check of its own.
    if (position > static_cast<long>(g.positions.size())) {
      return Fail(line, Format("przypadek %ld poza zbiorem danych (%s "
                               "przypadkow w bazie)",
                               position, b.examples.c_str()));
    }
    unsigned char& tested = g.positions[static_cast<std::size_t>(position - 1)];
    // No error in itself, since random splits may test an example repeatedly; it only rules the
    // evaluation out as a source of the data set's classes.
    if (tested != 0) g.repeated = true;
    tested = 1;
    ++g.rows;
    g.tests[split_index_].Add(truth, predicted);
    return true;
  }

  // Starts the rows of the next evaluation of the key.
  bool Start(int learner, const std::string& similarity,
             const std::string& method, long line) {
    // Takes the first block in file order that fits the key and has no rows yet, so repeated
    // evaluations are given to their blocks in the order of the result file. `known` tells the two
    // failures apart: no such block, or all of them used.
    bool known = false;
    for (std::size_t k = 0; k < file_.blocks.size(); ++k) {
      const Summary_block& b = file_.blocks[k];
      // A block that does not tell its similarity fits a row with either one.
      if (b.learner != learner || Written_method_text(b) != method ||
          (b.similarity != Similarity_function::kUnknown &&
           similarity != Similarity_label(b.similarity))) {
        continue;
      }
      known = true;
      if (gathered_[k].rows > 0 || static_cast<long>(k) == current_) continue;
      current_ = static_cast<long>(k);
      Gathered& g = gathered_[k];
      g.first_line = line;
      // One place for each listed split, so split_index_ can point into it directly; with no
      // listed splits it starts empty and Take adds to it.
      g.tests.assign(b.splits.size(), Classification_counts());
      const long examples = Value(b.examples);
      // An unreadable count is -1 and becomes 0, so Take refuses the first row. The upper bound
      // limits the memory, one byte per example, to 2^28 bytes.
      g.positions.assign(
          static_cast<std::size_t>(std::clamp(examples, 0L, kMaxExamples)), 0);
      return true;
    }
    return Fail(line, "ocena " + fields_[0] + " " + Printable(similarity) +
                          ", " + Printable(method) +
                          (known ? " powtarza sie: kazdy jej blok WYNIK ma "
                                   "juz swoje wiersze"
                                 : " nie ma bloku WYNIK w pliku wynikowym"));
  }

  // More examples than this are not tracked one by one.
  static constexpr long kMaxExamples = 1L << 28;

  Result_file& file_;
  std::vector<Note>& warnings_;
  Note& error_;
  // One entry for each block of file_, in the same order.
  std::vector<Gathered> gathered_;
  std::vector<std::string> fields_;
  // Index of the block that takes the rows now; -1 until the first row.
  long current_ = -1;
  std::string current_learner_, current_similarity_, current_method_;
  std::string current_split_;
  // Splits of the current evaluation that were already left; the current one is not among them.
  std::set<std::string> seen_splits_;
  std::size_t split_index_ = 0;
};

bool Read_lines(Line_reader& input, Result_file* file,
                std::vector<Note>* warnings, Note* error) {
  // The blocks are changed only in Finish, so a file that fails halfway leaves the results as they
  // were.
  Predictions_reader reader(file, warnings, error);
  if (!reader.Read(input)) return false;
  reader.Finish();
  return true;
}

}  // namespace

// Takes the predictions from memory; checks and results are the same as for Read_predictions.
bool Parse_predictions(std::string_view text, Result_file* file,
                       std::vector<Note>* warnings, Note* error) {
  Line_reader input(text);
  return Read_lines(input, file, warnings, error);
}

bool Read_predictions(const std::string& path, Result_file* file,
                      std::vector<Note>* warnings, Note* error) {
  Line_reader input;
  std::string reason;
  if (!input.Open(path, kInputLimit, &reason)) {
    *error = {0, reason};
    return false;
  }
  return Read_lines(input, file, warnings, error);
}

void Set_trace_measures(Result_file* file) {
  // The data set's classes: a trace that tested every example once.
  Data_set_classes classes;
  // Remembers the attempt, not its success: a data file that failed is not read again for each
  // block, and its note serves them all.
  bool read_data_file = false;
  for (const Summary_block& b : file->blocks) {
    // A block that already has measures is left alone in both loops, so measures from predictions,
    // which know more than a trace, are kept if they were set before.
    if (b.measures || !Covers_every_example(b) || b.splits.empty()) continue;
    Classification_counts all;
    for (const Split_score& s : b.splits) all.Add(s.trace);
    const auto support = all.Support();
    long tested = 0;
    for (const auto& [c, count] : support) tested += count;
    // The trace serves only if it is complete: five folds of 20 fit a data set of 100, while a
    // missing fold gives 80 and is passed over.
    if (tested == Value(b.examples)) {
      classes.counts = support;
      break;
    }
  }
  for (Summary_block& b : file->blocks) {
    // A single split without a trace drops the block, since pooled measures would otherwise cover
    // only a part of the tests.
    if (b.measures || b.splits.empty() ||
        std::any_of(b.splits.begin(), b.splits.end(),
                    [](const Split_score& s) { return s.trace.empty(); })) {
      continue;
    }
    // The data file is needed only when no trace gave the classes, and is then read at the first
    // block to be measured.
    if (!classes.counts && !read_data_file) {
      classes = Data_file_classes(*file);
      read_data_file = true;
    }
    std::vector<Classification_counts> tests;
    for (const Split_score& s : b.splits) tests.push_back(s.trace);
    b.measures = Evaluation_of(tests, classes);
  }
}

std::vector<Note> Measure_warnings(const Result_file& file) {
  std::vector<Note> notes;
  for (const Summary_block& b : file.blocks) {
    if (!b.measures) continue;
    const Evaluation_measures& m = *b.measures;
    // An accuracy equal to the baseline warns as well, since the learner then gains nothing over
    // the constant answer. Without a baseline there is nothing to compare.
    if (m.baseline && Text_to_number(b.accuracy) <= *m.baseline) {
      notes.push_back({0, Format("ocena %s: dokladnosc %s nie przewyzsza klasy "
                                 "wiekszosciowej czesci uczacych (%.2f)",
                                 Evaluation_name(b).c_str(), b.accuracy.c_str(),
                                 *m.baseline)});
    }
    const Classification_measures& p = m.pooled;
    // More than 5 percent undecided, in whole numbers: 5 of 100 gives 100 > 100 and no warning, 6
    // of 100 gives 120 and warns.
    if (p.predictions && p.tested > 0 && p.undecided * 20 > p.tested) {
      notes.push_back(
          {0, Format("ocena %s: %ld z %ld przypadkow testowych (%.2f%%) "
                     "nierozstrzygnietych; glosowanie uznaje przypadek za "
                     "poprawny tylko wtedy, gdy jego klasa ma scisla "
                     "wiekszosc glosujacych (przypadkow CD o najwyzszym "
                     "podobienstwie albo pierwszych knn, gdy najwyzszy jest "
                     "jeden), a remis klas liczy jako blad",
                     Evaluation_name(b).c_str(), p.undecided, p.tested,
                     100.0 * static_cast<double>(p.undecided) /
                         static_cast<double>(p.tested))});
    }
  }
  return notes;
}

// `labels` runs parallel to `files` and is read only when there are several files. Blocks without
// measures are passed over, so the text may be empty.
std::string Measures_text(const std::vector<Result_file>& files,
                          const std::vector<std::string>& labels) {
  std::string text;
  const auto percent = [](double x) { return Format("%.2f", x); };
  for (std::size_t f = 0; f < files.size(); ++f) {
    for (const Summary_block& b : files[f].blocks) {
      if (!b.measures) continue;
      const Evaluation_measures& m = *b.measures;
      const Classification_measures& p = m.pooled;
      text += "\nMiary: ";
      if (files.size() > 1) text += labels[f] + ", ";
      text += Evaluation_name(b) + "\n";
      // The accuracy is the text of the result file, while the other numbers are computed from the
      // pooled counts.
      std::string line =
          "dokladnosc " + b.accuracy + ", klasa wiekszosciowa " +
          (m.baseline ? percent(*m.baseline) : std::string("-")) +
          ", zbalansowana dokladnosc " + percent(p.balanced_accuracy);
      if (p.predictions) {
        line += ", makro F1 " + percent(p.macro_f1) + ", kappa " +
                (p.kappa_defined ? Format("%.4f", p.kappa) : "-") +
                Format(", nierozstrzygniete %ld z %ld", p.undecided, p.tested);
      } else {
        line += " (z wierszy testowania, bez przewidzianych klas)";
      }
      text += line + "\n";
      if (!m.note.empty()) text += m.note + "\n";
      std::vector<std::vector<std::string>> lines;
      std::vector<std::string> header = {"Klasa", "Przypadki", "Czulosc"};
      // The header and the rows below must add the same columns under the same condition, or the
      // cells no longer stand under their names.
      if (p.predictions) {
        header.insert(header.end(), {"Precyzja", "F1", "|"});
        for (const std::string& c : p.classes) {
          header.push_back(Shortened_text(Printable(c), 12));
        }
        // The heading for the extra last column of the confusion matrix, the undecided examples.
        header.push_back("brak");
      }
      lines.push_back(header);
      for (std::size_t c = 0; c < p.classes.size(); ++c) {
        if (!p.predictions && p.support[c] == 0) continue;
        // A class that was predicted but not tested shows a dash for its recall, as 0.00 would
        // read as all wrong.
        std::vector<std::string> cells = {
            Shortened_text(Printable(p.classes[c]), 24),
            std::to_string(p.support[c]),
            p.support[c] > 0 ? percent(p.recall[c]) : "-"};
        if (p.predictions) {
          cells.push_back(percent(p.precision[c]));
          cells.push_back(percent(p.f1[c]));
          cells.push_back("|");
          // The row has k + 1 counts, in the order of the classes and then the undecided ones, as
          // the header has them.
          for (long count : p.confusion[c]) {
            cells.push_back(std::to_string(count));
          }
        }
        lines.push_back(std::move(cells));
      }
      // Numbers line up on the right; only the class names in the first column are set to the
      // left.
      std::vector<bool> right(header.size(), true);
      right[0] = false;
      text += Aligned_text(lines, right);
    }
  }
  // The legend appears once after all tables, and not at all when there is none, so the caller can
  // test for an empty text.
  if (!text.empty()) {
    text +=
        "\nCzulosc, precyzja, F1: na klase; wiersze: klasa prawdziwa, "
        "kolumny po '|': klasa przewidziana, 'brak': zadna klasa nie ma "
        "scislej wiekszosci glosujacych.\n";
  }
  return text;
}

}  // namespace qen
