// Over 700 lines: the comparisons of learners on one data file and their
// ranks over many data files share the keys, the names and the pooled
// values of the blocks that this file works out.
#include "report/comparison.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

#include "core/text.h"
#include "report/bayesian_report.h"
#include "report/fingerprint.h"
#include "report/report.h"

namespace qen {
namespace {

// A "%.2f" text as a whole number of hundredths, so that differences of
// two accuracies are exact. The reader has checked that accuracies lie
// from 0 to 100; whatever the text, the result is a double and nothing
// computed from it can overflow.
double Hundredths(const std::string& text) {
  // The product can carry a binary error, which the rounding removes: 0.29 * 100 is
  // 28.999999999999996 as a double and becomes 29.
  return std::round(Text_to_number(text) * 100.0);
}

// The splits of a block are the same for every block of the same key.
std::string Split_key(const Summary_block& b) {
  // Leave-one-out blocks share one fixed key whatever their method text says. Equal keys are what
  // allows Compare_learners to pair blocks and Rank_learners to put them in one table.
  return b.leaving_one_out ? std::string("leaving one out") : Method_text(b);
}

// Speaks of the first learner against the second. The level is strict, so a p of exactly 0.05 is
// no difference, and neither is a small p with a mean difference of 0.
std::string Verdict(double p, double difference) {
  if (p < 0.05 && difference > 0) return "lepszy";
  if (p < 0.05 && difference < 0) return "gorszy";
  return "bez istotnej roznicy";
}

// The test part per training part of a block's splits; 0 when it has
// none.
double Test_to_training(const Summary_block& b) {
  // The percentage is the training part: 80 gives 20 / 80 = 0.25. At 0 or 100 one part is empty
  // and the result is 0, on which Compare_learners skips the tests.
  if (b.method == Method::kRandomSplits) {
    const double part = Text_to_number(b.percent);
    return part > 0 && part < 100 ? (100 - part) / part : 0;
  }
  // With 150 examples in 10 folds, a test part of 15 stands against 135 for training, so 0.111. A
  // count of 0 is harmless in the division, which is in doubles, and is then turned into 0 by j >
  // 1.
  const double n = Text_to_number(b.examples);
  const double j = Text_to_number(b.count);
  const double test = n / j;
  return j > 1 && n - test > 0 ? test / (n - test) : 0;
}

// The value of `measure` on split `i` of `b`: for the accuracy the
// hundredths of its text, else the measure's value; none where unknown.
std::optional<double> Split_value(const Summary_block& b, std::size_t i,
                                  Measure measure) {
  // For the accuracy, `i` must be below the number of splits. The splits of the other measures are
  // a separate list that may be shorter or absent, hence the range check on the next line.
  if (measure == Measure::kAccuracy) return Hundredths(b.splits[i].accuracy);
  if (!b.measures || i >= b.measures->splits.size()) return std::nullopt;
  return Measure_value(b.measures->splits[i], measure);
}

// The pooled value of `measure` of `b` (the accuracy in hundredths).
std::optional<double> Pooled_value(const Summary_block& b, Measure measure) {
  // Feeds the ranks. An empty result here costs the whole data file its row in Rank_learners, as a
  // rank needs the values of all learners.
  if (measure == Measure::kAccuracy) return Hundredths(b.accuracy);
  if (!b.measures) return std::nullopt;
  return Measure_value(b.measures->pooled, measure);
}

// Why the measure of `b` is not known on split `split` (or pooled).
std::string Missing_measure(const Summary_block& b, Measure measure,
                            const std::string* split) {
  // The order matters: the second condition reads `measures`, so the first must have ruled out
  // that it is absent. kBalanced is exempt from the reason about predictions and falls through to
  // the last text.
  const std::string why =
      !b.measures ? "brak pliku przewidywan i wierszy testowania"
      : !b.measures->pooled.predictions && measure != Measure::kBalanced
          ? "brak pliku przewidywan"
          : "miara nieokreslona";
  return Treatment_name(b) + ", " + Method_text(b) +
         (split ? ", podzial " + *split : std::string()) + ": " +
         Measure_label(measure) + " nieznana (" + why + ")";
}

// The correct and the tested examples of split `i` of `b`: from its test
// trace, else from the fold size and the accuracy text (the only count
// that prints as that text); none where neither is written or they
// disagree with the text.
std::optional<std::pair<long, long>> Split_counts(const Summary_block& b,
                                                  std::size_t i) {
  // Both counts stay 0 when neither source is written, and the check on `tested` below turns that
  // into an empty result.
  const Split_score& split = b.splits[i];
  long correct = 0;
  long tested = 0;
  const double accuracy = Text_to_number(split.accuracy);
  if (!split.trace.empty()) {
    const Classification_measures m = split.trace.Measures();
    correct = m.correct;
    tested = m.tested;
  } else if (!split.test_examples.empty()) {
    // The count is worked back from the rounded text: 94.44 with a fold of 18 gives 16.9992, so 17
    // correct.
    tested = static_cast<long>(Text_to_number(split.test_examples));
    correct = std::lround(accuracy * static_cast<double>(tested) / 100.0);
  }
  // `tested` is checked before it divides. The tolerance is half a hundredth, the rounding of the
  // text, plus a little for binary error: 17 of 18 is 94.444 and agrees with 94.44, but not with
  // 94.00. The limit of 2^30 keeps the products in Accuracy_difference below 2^60, within a long
  // long.
  if (tested <= 0 || tested > (1L << 30) || correct < 0 || correct > tested ||
      std::fabs(100.0 * static_cast<double>(correct) /
                    static_cast<double>(tested) -
                accuracy) > 0.0051) {
    return std::nullopt;
  }
  return std::pair{correct, tested};
}

// The accuracy of split `i` of `a` minus that of `b` in percentage points:
// from the counts where both are known, so that equal differences are
// equal numbers (5 of 180 is one value, whether the texts say 2.77 or
// 2.78); else from the hundredths of the texts.
double Accuracy_difference(const Summary_block& a, const Summary_block& b,
                           std::size_t i) {
  const auto first = Split_counts(a, i);
  const auto second = Split_counts(b, i);
  // Both counts or neither: an exact fraction set against a rounded text would bring the rounding
  // back into the difference.
  if (!first || !second) {
    return (Hundredths(a.splits[i].accuracy) -
            Hundredths(b.splits[i].accuracy)) /
           100.0;
  }
  // The difference as a reduced fraction: equal fractions, equal doubles.
  long long numerator = static_cast<long long>(first->first) * second->second -
                        static_cast<long long>(second->first) * first->second;
  // For 17 of 18 against 16 of 18 the numerator is 17 * 18 - 16 * 18 = 18 and the denominator 324,
  // which reduces to 1 / 18, or 5.556 points.
  long long denominator =
      static_cast<long long>(first->second) * second->second;
  // The divisor is never 0, because Split_counts returns only positive `tested`. std::gcd ignores
  // the sign, so a negative difference stays negative, and a difference of 0 becomes 0 / 1.
  const long long divisor = std::gcd(numerator, denominator);
  numerator /= divisor;
  denominator /= divisor;
  return 100.0 * static_cast<double>(numerator) /
         static_cast<double>(denominator);
}

// The pair's tests; the verdict comes once the group's p-values are
// adjusted together.
Pair_comparison Compare_pair(const Summary_block& a, const Summary_block& b,
                             Measure measure, Verdict_test test) {
  // The values below are dereferenced unchecked. The caller passes only blocks of one key whose
  // measure is known on each split; split `i` of one is paired with split `i` of the other. The
  // blocks are kept by pointer.
  Pair_comparison pair;
  pair.first = &a;
  pair.second = &b;
  std::vector<double> differences;
  const double scale = measure == Measure::kAccuracy ? 100.0 : 1.0;
  for (std::size_t i = 0; i < a.splits.size(); ++i) {
    const double first = *Split_value(a, i, measure);
    const double second = *Split_value(b, i, measure);
    differences.push_back(measure == Measure::kAccuracy
                              ? Accuracy_difference(a, b, i)
                              : (first - second) / scale);
    // A tie adds to neither count. For leave-one-out these are the cases that only one of the two
    // learners got right, which is all that McNemar's test needs.
    if (first > second) ++pair.first_only;
    if (second > first) ++pair.second_only;
  }
  double sum = 0;
  for (double d : differences) sum += d;
  // The caller has made sure of at least two splits, so the divisor is not 0.
  pair.mean_difference = sum / static_cast<double>(differences.size());
  if (a.leaving_one_out) {
    // Each split is one case, scored 100.00 or 0.00.
    pair.mc_nemar = true;
    // The chosen verdict test plays no part here. The early return leaves `t`, `wilcoxon` and
    // `rho` at their defaults, so readers of a pair look at `mc_nemar` first.
    pair.mc = Mc_nemar_test(pair.first_only, pair.second_only);
    pair.p = pair.mc.p;
    pair.p_converged = pair.mc.converged;
    pair.differences = std::move(differences);
    return pair;
  }
  // Training sets overlap between splits, so the differences are not independent; the ratio of
  // test to training part widens the variance to allow for it. Ten folds give 1 / 9.
  pair.t = Corrected_t_test(differences, Test_to_training(a));
  pair.wilcoxon = Wilcoxon_test(differences);
  // Both tests are worked out because the table prints both, but only this p goes into the Holm
  // adjustment and the verdict.
  pair.p = test == Verdict_test::kWilcoxon ? pair.wilcoxon.p : pair.t.p;
  pair.p_converged = test == Verdict_test::kWilcoxon || pair.t.converged;
  // The ratio turned into the share of the test part in all examples: 10 folds give 0.111 / 1.111
  // = 0.1, and 80 % for training gives 0.25 / 1.25 = 0.2.
  pair.rho = Test_to_training(a) / (1 + Test_to_training(a));
  // Moved last, since both tests above still read the vector.
  pair.differences = std::move(differences);
  return pair;
}

std::string Signed(double x) { return Format("%+.2f", x); }

// Kappa lies between -1 and 1, so two decimals would hide most differences; the other measures are
// in percentage points.
std::string Difference(double x, Measure measure) {
  return measure == Measure::kKappa ? Format("%+.4f", x) : Signed(x);
}

// The label of the row of the data file of the result files `group`.
std::string Row_label(const std::vector<Result_file>& files,
                      const std::vector<std::string>& labels,
                      const std::vector<std::size_t>& group) {
  // A row backed by a single result file goes by that file's label. With several, no one label
  // fits, so the name of the data file stands for them.
  return group.size() == 1 ? labels[group.front()]
                           : Printable(files[group.front()].data_file);
}

// Fails, naming them, when rows (the data files of `groups`) hold the same
// examples in any order: one data set counted as several. A row whose
// examples are not known is named in `unchecked`.
bool Distinct_data_sets(const std::vector<Result_file>& files,
                        const std::vector<std::string>& labels,
                        const std::vector<std::vector<std::size_t>>& groups,
                        std::vector<std::string>* unchecked,
                        std::string* error) {
  // Runs parallel to `groups`: entry i belongs to group i, and is empty where the examples are
  // unknown.
  std::vector<std::optional<Example_fingerprint>> found;
  for (const auto& group : groups) {
    Data_set_examples examples;
    // The result files of a group share one data file, so the first fingerprint found is enough.
    // Until then the first reason that is not empty is kept for the message.
    for (std::size_t f : group) {
      Data_set_examples of_file = Data_set_fingerprint(files[f]);
      if (of_file.fingerprint || examples.reason.empty()) {
        examples = std::move(of_file);
      }
      if (examples.fingerprint) break;
    }
    if (!examples.fingerprint) {
      unchecked->push_back(
          "--ranks: przyklady pliku danych " + Row_label(files, labels, group) +
          " nieznane (" + examples.reason +
          "); nie sprawdzono, czy to nie te same przyklady co w innym "
          "pliku danych");
    }
    // Pushed even when empty, or the later entries would no longer line up with their groups.
    found.push_back(examples.fingerprint);
  }
  std::vector<std::string> same;  // one text per set of such rows
  std::vector<bool> named(groups.size(), false);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    // A row already listed with an earlier one is not reported again: if rows 0, 2 and 4 are the
    // same, a single text names all three. Rows with unknown examples take no part.
    if (named[i] || !found[i]) continue;
    std::vector<std::string> rows = {Row_label(files, labels, groups[i])};
    for (std::size_t j = i + 1; j < groups.size(); ++j) {
      if (!named[j] && found[j] && Same_examples(*found[i], *found[j])) {
        named[j] = true;
        rows.push_back(Row_label(files, labels, groups[j]));
      }
    }
    if (rows.size() < 2) continue;
    std::string text = "pliki danych " + rows.front();
    for (std::size_t r = 1; r < rows.size(); ++r) {
      // The last name is joined by "i", the ones before it by commas, as in "a, b i c".
      text += (r + 1 == rows.size() ? " i " : ", ") + rows[r];
    }
    same.push_back(text +
                   " to te same przyklady w innej kolejnosci (lub w "
                   "tej samej)");
  }
  // Rows whose examples are unknown do not make this fail; they are only listed in `unchecked`.
  if (same.empty()) return true;
  *error = same.front();
  for (std::size_t s = 1; s < same.size(); ++s) *error += "; " + same[s];
  *error +=
      ": to jeden zbior danych, a rangi i test Friedmana licza kazdy plik "
      "danych jako osobny zbior";
  return false;
}

}  // namespace

// More than a display text: Rank_learners uses it as the key that finds the same learner on
// different data files, so a change here changes which results share a column.
std::string Treatment_name(const Summary_block& b) {
  if (b.similarity == Similarity_function::kUnknown)
    return Learner_name(b.learner);
  return Learner_name(b.learner) + " " + Similarity_label(b.similarity);
}

std::string P_value(double p) { return Format("%#.4g", p); }

// A leading "~" marks a value whose computation did not converge.
std::string Marked_p(double p, bool converged) {
  std::string text = converged ? "" : "~";
  return text += P_value(p);
}

// The order of the cases follows Compare_pair: leave-one-out uses McNemar's test whichever test
// was chosen, then comes the choice of Wilcoxon, and only the t-test depends on repetitions. The
// group must hold at least one block.
std::string Verdict_test_name(const Split_group& group) {
  const Summary_block& first = *group.blocks.front();
  const bool mc = first.leaving_one_out;
  return mc                                      ? "test McNemara"
         : group.test == Verdict_test::kWilcoxon ? "test Wilcoxona"
         : first.repetitions > 0
             ? Format("test t z poprawka Bouckaerta-Franka (%d x %s-fold)",
                      first.repetitions, first.count.c_str())
             : "test t z poprawka Nadeau-Bengio";
}

std::string Verdict_basis(const Split_group& group) {
  std::string text =
      "werdykt: " + Verdict_test_name(group) +
      Format(", p skorygowane metoda Holma (par: %zu), poziom 0.05",
             group.pairs.size());
  const Summary_block& first = *group.blocks.front();
  // The reach of the signed-rank test matters only where it decides the verdict, so leave-one-out
  // groups are left out even if Wilcoxon was chosen.
  if (group.test == Verdict_test::kWilcoxon && !first.leaving_one_out) {
    text += Signed_rank_reach(first.splits.size(), group.pairs.size(),
                              "podzialach");
  }
  return text;
}

// Warns when too few values make a significant result impossible. An exact two-sided signed-rank
// test on 5 values cannot fall below 2 / 2^5 = 0.0625, and Holm's factor for several pairs raises
// that further. The text is empty when 0.05 can be reached, so callers append it without a test.
std::string Signed_rank_reach(std::size_t n, std::size_t pairs,
                              const char* of) {
  const double smallest = Smallest_holm_signed_rank_p(n, pairs);
  if (smallest < 0.05) return "";
  return Format(
      "; przy %zu %s najmniejsze osiagalne p Wilcoxona po korekcie Holma to "
      "%s: zaden werdykt nie wskaze roznicy (potrzeba co najmniej %zu)",
      n, of, P_value(smallest).c_str(), Signed_rank_n_for(pairs, 0.05));
}

// `reason` is written only on failure.
bool Has_splits(const Result_file& file, std::string* reason) {
  if (!file.details) {
    *reason =
        "plik nie zawiera wierszy szczegolowych podzialow; wlacz pole "
        "'szczegoly podzialow' (21) w qen.cfg i uruchom qen ponownie";
    return false;
  }
  // The first block without splits fails the whole file and is named with its line.
  for (const Summary_block& b : file.blocks) {
    if (b.splits.empty()) {
      *reason = Format(
          "blok %s w wierszu %ld nie ma kompletnych wierszy "
          "podzialow",
          Describe(b).c_str(), b.line);
      return false;
    }
  }
  return true;
}

std::vector<std::string> Measure_notes(
    const std::vector<File_comparison>& comparisons) {
  // Takes only the warnings, prefixed with the file's label; the `notes` of a comparison are
  // printed by Comparison_text instead.
  std::vector<std::string> notes;
  for (const File_comparison& comparison : comparisons) {
    for (const std::string& warning : comparison.warnings) {
      notes.push_back(comparison.label + ": " + warning);
    }
  }
  return notes;
}

// Per file, blocks are grouped by split key, those with an unknown measure are dropped, every
// remaining pair in a group is tested, and the p-values of the group are adjusted together. The
// result holds pointers into `files`, which must outlive it and stay unchanged.
std::vector<File_comparison> Compare_learners(
    const std::vector<Result_file>& files,
    const std::vector<std::string>& labels, Measure measure,
    Verdict_test test) {
  std::vector<File_comparison> comparisons;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const Result_file& file = files[f];
    File_comparison comparison;
    comparison.file = &file;
    comparison.label = labels[f];
    // Maps a key to a position in `groups`, not to a pointer, because the vector can move its
    // elements as it grows. The groups keep the order in which their keys first appear.
    std::map<std::string, std::size_t> index;
    for (const Summary_block& b : file.blocks) {
      if (b.splits.empty()) continue;
      const std::string key = Split_key(b);
      auto found = index.find(key);
      if (found == index.end()) {
        found = index.emplace(key, comparison.groups.size()).first;
        comparison.groups.push_back({key, measure, test, {}, {}, "", {}});
      }
      comparison.groups[found->second].blocks.push_back(&b);
    }
    // A file without any splits gets no entry, so the result can be shorter than `files` and must
    // not be indexed by file number.
    if (comparison.groups.empty()) continue;
    for (Split_group& group : comparison.groups) {
      // The first block stands for the group, since the blocks share one split key. A single split
      // gives no variance to test with. Leave-one-out is exempt from the check of the ratio
      // because McNemar's test does not use it.
      const Summary_block& first = *group.blocks.front();
      if (group.blocks.size() < 2) {
        group.note = "jedna ocena: nie ma z czym porownac";
      } else if (first.splits.size() < 2) {
        group.note = "jeden podzial: test parami niemozliwy";
      } else if (!first.leaving_one_out && Test_to_training(first) == 0) {
        group.note =
            "podzial bez czesci uczacej lub testowej: test parami "
            "niemozliwy";
      } else {
        // The evaluations whose measure is known on every split.
        std::vector<const Summary_block*> known;
        for (const Summary_block* b : group.blocks) {
          bool complete = true;
          // Stops at the first unknown split, so an evaluation gets one warning and not one per
          // split. For the accuracy Split_value has a value on each split, so no evaluation is
          // dropped.
          for (std::size_t i = 0; i < b->splits.size() && complete; ++i) {
            if (!Split_value(*b, i, measure)) {
              comparison.warnings.push_back(
                  Missing_measure(*b, measure, &b->splits[i].number) +
                  "; ocena pominieta w porownaniach parami");
              complete = false;
            }
          }
          if (complete) known.push_back(b);
        }
        for (std::size_t i = 0; i < known.size(); ++i) {
          // Each pair once, the earlier block first: A, B, C give AB, AC, BC. The sign of the
          // difference and the verdict follow that order.
          for (std::size_t j = i + 1; j < known.size(); ++j) {
            group.pairs.push_back(
                Compare_pair(*known[i], *known[j], measure, test));
          }
        }
        std::vector<double> raw;
        for (const Pair_comparison& pair : group.pairs) raw.push_back(pair.p);
        // The verdicts need the p-values of the whole group. Raw values 0.01, 0.03 and 0.04 become
        // 0.03, 0.06 and 0.06, so only the first pair still differs at the 0.05 level.
        const std::vector<double> adjusted = Holm_adjusted(raw);
        for (std::size_t i = 0; i < group.pairs.size(); ++i) {
          Pair_comparison& pair = group.pairs[i];
          pair.adjusted_p = adjusted[i];
          pair.verdict = Verdict(pair.adjusted_p, pair.mean_difference);
        }
        // Happens when fewer than two evaluations were left after the unknown ones were dropped.
        if (group.pairs.empty()) {
          group.note = std::string(Measure_label(measure)) +
                       " znana dla mniej niz dwoch ocen: nie ma z czym "
                       "porownac";
        }
        if (first.method == Method::kRandomSplits) {
          comparison.notes.push_back(
              group.method +
              ": kazda ocena losuje wlasne podzialy (jeden generator na caly "
              "przebieg), wiec podzialy o tym samym numerze nie zawieraja "
              "tych samych przypadkow; sa parowane wedlug numeru");
        }
      }
    }
    // Each group after the first is named against all before it, so three groups give two notes.
    // The separator carries the inner quotes; the outer ones are in the text around it.
    for (std::size_t g = 1; g < comparison.groups.size(); ++g) {
      std::string others;
      for (std::size_t h = 0; h < g; ++h) {
        others += (h > 0 ? "', '" : "") + comparison.groups[h].method;
      }
      comparison.notes.push_back(
          "bloki '" + comparison.groups[g].method + "' i '" + others +
          "' maja rozne podzialy: nie sa porownywane parami");
    }
    // Moving is fine here: the blocks and pairs point into `files`, not into the comparison
    // itself.
    comparisons.push_back(std::move(comparison));
  }
  return comparisons;
}

// Prints a heading for each group, then its table or its note, and after all files one legend for
// the columns.
std::string Comparison_text(const std::vector<File_comparison>& comparisons) {
  std::string text;
  bool paired = false;
  bool repeated = false;
  Measure measure = Measure::kAccuracy;
  for (const File_comparison& comparison : comparisons) {
    for (const Split_group& group : comparison.groups) {
      // Remembers whether any group has repetitions, so that the legend can mention the variant of
      // the correction for them.
      repeated = repeated || group.blocks.front()->repetitions > 0;
      text += "\nPorownanie parami: " + comparison.label + ", " + group.method +
              Format(" (%zu podzialow)", group.blocks.front()->splits.size()) +
              (group.measure == Measure::kAccuracy
                   ? std::string()
                   : std::string(", miara: ") + Measure_label(group.measure)) +
              "\n";
      // Must come before the table, which reads the first pair to choose its columns.
      if (group.pairs.empty()) {
        text += group.note + "\n";
        continue;
      }
      paired = true;
      measure = group.measure;
      text += Verdict_basis(group) + "\n";
      std::vector<std::vector<std::string>> lines;
      // The kind of test follows the split key, so the first pair speaks for the group and one
      // table never mixes both kinds of rows.
      if (group.pairs.front().mc_nemar) {
        lines.push_back({"A", "B", "Roznica", "Tylko A", "Tylko B", "p McNemar",
                         "p Holm", "A wobec B"});
        for (const Pair_comparison& pair : group.pairs) {
          lines.push_back(
              {Treatment_name(*pair.first), Treatment_name(*pair.second),
               Difference(pair.mean_difference, group.measure),
               std::to_string(pair.first_only),
               std::to_string(pair.second_only),
               Marked_p(pair.mc.p, pair.mc.converged) +
                   (pair.mc.exact ? "" : " (chi2)"),
               Marked_p(pair.adjusted_p, pair.p_converged), pair.verdict});
        }
      } else {
        lines.push_back({"A", "B", "Roznica", "t popr.", "p t", "p Wilcoxon",
                         "p Holm", "A wobec B"});
        for (const Pair_comparison& pair : group.pairs) {
          lines.push_back(
              {Treatment_name(*pair.first), Treatment_name(*pair.second),
               Difference(pair.mean_difference, group.measure),
               Format("%.3f", pair.t.t), Marked_p(pair.t.p, pair.t.converged),
               P_value(pair.wilcoxon.p),
               Marked_p(pair.adjusted_p, pair.p_converged), pair.verdict});
        }
      }
      // Both tables have eight columns of the same kinds, so one alignment serves them: the names
      // and the verdict to the left, the five numbers to the right.
      text += Aligned_text(lines,
                           {false, false, true, true, true, true, true, false});
      text += Correlated_t_text(group);
    }
    for (const std::string& note : comparison.notes) {
      text += "UWAGA - " + comparison.label + ": " + note + "\n";
    }
  }
  // The legend is left out when no table was printed. It takes the measure of the last group with
  // pairs, which fits because Compare_learners gives one measure to all groups.
  if (paired && measure == Measure::kAccuracy) {
    text +=
        "\nRoznica: srednia roznica dokladnosci podzialow A - B w punktach "
        "procentowych; t popr.: test t z poprawka Nadeau-Bengio" +
        std::string(repeated ? " (dla powtorzen Bouckaerta-Franka)" : "") +
        "; p Holm: p testu werdyktu skorygowane metoda Holma w grupie; "
        "werdykt z p Holm przy poziomie 0.05.\n";
  } else if (paired) {
    text += std::string("\nRoznica: srednia roznica miary ") +
            Measure_label(measure) + " podzialow A - B" +
            (measure == Measure::kKappa ? "" : " w punktach procentowych") +
            "; t popr.: test t z poprawka Nadeau-Bengio" +
            (repeated ? " (dla powtorzen Bouckaerta-Franka)" : "") +
            "; p Holm: p testu "
            "werdyktu skorygowane metoda Holma w grupie; werdykt z p Holm "
            "przy poziomie 0.05.\n";
  }
  return text;
}

// The table is cleared first and then filled step by step, so after a false return only `error` is
// to be used. Result files are gathered by data file, learners get their columns, incomplete
// columns and then rows are dropped, and the statistics come last, on a table without gaps.
bool Rank_learners(const std::vector<Result_file>& files,
                   const std::vector<std::string>& labels, Rank_table* table,
                   std::string* error, Measure measure) {
  *table = Rank_table{};
  table->measure = measure;
  if (files.size() < 2) {
    *error = Format("rangi wymagaja co najmniej 2 plikow danych, jest %zu",
                    files.size());
    return false;
  }
  // The data files, each with its result files (one per configuration).
  std::vector<std::vector<std::size_t>> groups;
  {
    std::map<std::string, std::size_t> seen;
    for (std::size_t f = 0; f < files.size(); ++f) {
      // The value offered is the index that a new group would get. For a data file not seen
      // before, the group is added right after, which makes that index valid; otherwise the
      // earlier index is used.
      const auto [at, fresh] = seen.emplace(files[f].data_file, groups.size());
      if (fresh) groups.emplace_back();
      groups[at->second].push_back(f);
    }
  }
  if (groups.size() < 2) {
    *error = Format(
        "rangi wymagaja co najmniej 2 plikow danych, jest %zu (%zu plikow "
        "wynikowych)",
        groups.size(), files.size());
    return false;
  }
  // One method for every block of every file.
  const Result_file* method_file = nullptr;
  // The first block sets the method and its file is remembered for the message. Blocks without
  // splits count too, as the ranks need only their pooled values.
  for (const Result_file& file : files) {
    for (const Summary_block& b : file.blocks) {
      const std::string key = Split_key(b);
      if (method_file == nullptr) {
        table->method = key;
        method_file = &file;
      } else if (key != table->method) {
        *error = "rozne metody testowania: " + method_file->path + " ma '" +
                 table->method + "', " + file.path + " ma '" + key +
                 "'; rangi licza sie dla jednej metody";
        return false;
      }
    }
  }
  // Each configuration of a data file is a learner of its own: a learner
  // and similarity that two result files of one data file share is told
  // apart by the configuration's name (by the result file's name when
  // the configurations do not tell them apart).
  std::set<std::string> shared;
  // One choice for the whole run: a single case that the configurations cannot tell apart switches
  // every shared name to the result file's name.
  bool by_config = true;
  for (const auto& group : groups) {
    std::map<std::string, std::set<std::string>> configs;
    std::map<std::string, std::size_t> count;
    for (std::size_t f : group) {
      for (const Summary_block& b : files[f].blocks) {
        const std::string name = Treatment_name(b);
        ++count[name];
        configs[name].insert(
            std::filesystem::path(files[f].config).filename().string());
      }
    }
    for (const auto& [name, n] : count) {
      if (n < 2) continue;
      shared.insert(name);
      // A name found n times on a data file needs n different configuration names. Results from
      // a.cfg and b.cfg pass with 2 of 2; two results from a.cfg give 1 of 2, and an empty name
      // also fails.
      if (configs[name].size() < n || configs[name].count("") > 0) {
        by_config = false;
      }
    }
  }
  // Both the list of learners and the cells below are built with this, so they must get equal
  // names for the same block. A name shared on one data file carries its suffix on all of them,
  // even where it occurs once.
  const auto column = [&](const Result_file& file, const Summary_block& b) {
    const std::string name = Treatment_name(b);
    if (shared.count(name) == 0) return name;
    return name + " [" +
           std::filesystem::path(by_config ? file.config : file.path)
               .filename()
               .string() +
           "]";
  };
  // The learners, in the order of the first file that has them.
  std::vector<std::string> names;
  for (const Result_file& file : files) {
    for (const Summary_block& b : file.blocks) {
      const std::string name = column(file, b);
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
  }
  // A learner missing on some data file is left out of the ranks.
  std::vector<std::string> complete;
  for (const std::string& name : names) {
    // Keeps the first data file that lacks the learner. The note names that one only, even if
    // there are more.
    const std::vector<std::size_t>* missing = nullptr;
    for (const auto& group : groups) {
      bool found = false;
      for (std::size_t f : group) {
        for (const Summary_block& b : files[f].blocks) {
          found = found || column(files[f], b) == name;
        }
      }
      if (!found && missing == nullptr) missing = &group;
    }
    if (missing == nullptr) {
      complete.push_back(name);
    } else {
      table->notes.push_back(
          "--ranks: brak wyniku " + name + " dla pliku danych " +
          Printable(files[missing->front()].data_file) +
          "; algorytm pominiety w rangach (rangi licza sie dla algorytmow "
          "ocenionych na kazdym pliku danych)");
    }
  }
  names = std::move(complete);
  if (names.size() < 2) {
    *error = Format(
        "rangi wymagaja co najmniej 2 algorytmow ocenionych na kazdym pliku "
        "danych, jest %zu",
        names.size());
    return false;
  }
  // Comes before any value is read: the same examples counted twice would weigh double in the
  // ranks, so this ends the ranking instead of dropping a row.
  if (!Distinct_data_sets(files, labels, groups, &table->unchecked, error)) {
    return false;
  }
  std::vector<std::vector<double>> accuracy;
  // One row per data file. The three vectors hold the printed text, the number and the source
  // block of each learner, all in the order of `names`.
  for (const auto& group : groups) {
    std::vector<std::string> row(names.size());
    std::vector<double> values(names.size());
    std::vector<const Summary_block*> cells(names.size());
    const Summary_block* unknown = nullptr;
    for (std::size_t f : group) {
      for (const Summary_block& b : files[f].blocks) {
        const auto at =
            std::find(names.begin(), names.end(), column(files[f], b));
        // Blocks of learners left out above are passed over.
        if (at == names.end()) continue;
        const std::size_t j = static_cast<std::size_t>(at - names.begin());
        const std::optional<double> value = Pooled_value(b, measure);
        if (!value) {
          // Only the first unknown block is kept for the note. One is enough to drop the row,
          // whose value would otherwise stay at 0 and be ranked as a real result.
          if (unknown == nullptr) unknown = &b;
          continue;
        }
        row[j] = measure == Measure::kAccuracy ? b.accuracy
                                               : Measure_text(*value, measure);
        values[j] = *value;
        cells[j] = &b;
      }
    }
    const std::string label = Row_label(files, labels, group);
    if (unknown != nullptr) {
      table->notes.push_back(label + ": " +
                             Missing_measure(*unknown, measure, nullptr) +
                             "; plik danych pominiety w rangach");
      continue;
    }
    // These are appended together and only for complete rows, so index i means the same data file
    // in each of them.
    table->data_files.push_back(label);
    table->accuracies.push_back(std::move(row));
    table->cells.push_back(std::move(cells));
    accuracy.push_back(std::move(values));
  }
  // Counted again, as the loop above may have dropped rows since the first check.
  if (table->data_files.size() < 2) {
    *error = Format(
        "rangi wymagaja co najmniej 2 plikow danych ze znana "
        "miara %s, jest %zu",
        Measure_label(measure), table->data_files.size());
    return false;
  }
  table->learners = names;
  // The accuracies are whole hundredths here, so equal texts are exact ties in the ranks.
  table->ranks = Ranks_by_row(accuracy);
  table->values = accuracy;
  table->friedman = Friedman_test(table->ranks);
  const int k = static_cast<int>(names.size());
  const int n = static_cast<int>(table->data_files.size());
  table->q = Nemenyi_q(k);
  // The 1.0 and 6.0 make this a division of doubles. For 3 learners on 10 data files the root is
  // sqrt(12 / 60) = 0.447, so the critical difference is 0.447 times q.
  table->cd = table->q * std::sqrt(k * (k + 1.0) / (6.0 * n));
  for (std::size_t j = 0; j < names.size(); ++j) table->order.push_back(j);
  // `order` lists columns from the lowest mean rank, the best learner, upwards. The stable sort
  // keeps learners with equal means in column order, so the output does not vary.
  std::stable_sort(table->order.begin(), table->order.end(),
                   [&](std::size_t a, std::size_t b) {
                     return table->friedman.mean_rank[a] <
                            table->friedman.mean_rank[b];
                   });
  std::vector<double> sorted;
  for (std::size_t j : table->order) {
    sorted.push_back(table->friedman.mean_rank[j]);
  }
  // Works on the sorted means, so `first` and `last` of a group are positions in `order`. Readers
  // go through `order` to get from them to a learner.
  table->groups = Rank_groups(sorted, table->cd);
  return true;
}

// One difference per ranked data file, in row order. For the accuracy `values` holds hundredths:
// 82.50 against 81.00 gives 150, not 1.5.
std::vector<double> Column_differences(const Rank_table& table, std::size_t a,
                                       std::size_t b) {
  std::vector<double> differences;
  for (const std::vector<double>& row : table.values) {
    differences.push_back(row[a] - row[b]);
  }
  return differences;
}

std::string Ranks_text(const Rank_table& table) {
  const std::size_t k = table.learners.size();
  const std::size_t n = table.data_files.size();
  std::string text =
      Format("\nRangi: %zu plikow danych, %zu algorytmow, ", n, k) +
      table.method +
      (table.measure == Measure::kAccuracy
           ? std::string()
           : std::string(", miara: ") + Measure_label(table.measure)) +
      "\n";
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> header = {"Plik danych"};
  header.insert(header.end(), table.learners.begin(), table.learners.end());
  lines.push_back(header);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::string> cells = {table.data_files[i]};
    for (std::size_t j = 0; j < k; ++j) {
      // %g prints a whole rank without decimals and a shared one with its half, as in "(2)" and
      // "(1.5)".
      cells.push_back(table.accuracies[i][j] +
                      Format(" (%g)", table.ranks[i][j]));
    }
    lines.push_back(std::move(cells));
  }
  std::vector<std::string> mean = {"Srednia ranga"};
  for (double r : table.friedman.mean_rank) mean.push_back(Format("%.3f", r));
  lines.push_back(std::move(mean));
  std::vector<bool> right(k + 1, true);
  right[0] = false;
  text += Aligned_text(lines, right);
  const Friedman& f = table.friedman;
  text +=
      Format("Friedman: chi2 = %.4f (%zu st. swobody), p = %s\n", f.chi_square,
             k - 1, Marked_p(f.chi_square_p, f.chi_square_converged).c_str());
  // Degrees of freedom for 4 learners on 10 data files are 3 and 3 * 9 = 27.
  text +=
      Format("Iman-Davenport: F = %.4f (%zu i %zu st. swobody), p = %s\n", f.f,
             k - 1, (k - 1) * (n - 1), Marked_p(f.f_p, f.f_converged).c_str());
  text += Format(
      "Roznica krytyczna Nemenyi (0.05): CD = %.3f x sqrt(%zu x %zu "
      "/ (6 x %zu)) = %.3f\n",
      table.q, k, k + 1, n, table.cd);
  text += "Kolejnosc (srednia ranga):";
  for (std::size_t j : table.order) {
    text += Format(" %s (%.3f)", table.learners[j].c_str(),
                   table.friedman.mean_rank[j]);
    // Comparing with the last entry works because each column occurs in `order` once.
    if (j != table.order.back()) text += ",";
  }
  text += "\n";
  // Changes only the wording about the groups; the critical difference above is printed either
  // way.
  const bool wilcoxon = table.post_hoc == Post_hoc::kWilcoxonHolm;
  if (table.groups.empty() && wilcoxon) {
    text +=
        "Grupy bez istotnej roznicy (Wilcoxon-Holm): brak (kazde dwa "
        "sasiednie algorytmy roznia sie istotnie w tescie Wilcoxona z "
        "poprawka Holma)\n";
  } else if (table.groups.empty()) {
    text +=
        "Grupy bez istotnej roznicy: brak (kazde dwa algorytmy roznia "
        "sie o co najmniej CD)\n";
  }
  for (const Rank_group& g : table.groups) {
    text += wilcoxon ? "Bez istotnej roznicy (Wilcoxon-Holm):"
                     : "Bez istotnej roznicy:";
    // `last` belongs to the group, hence the <=.
    for (std::size_t p = g.first; p <= g.last; ++p) {
      text += (p > g.first ? ", " : " ") + table.learners[table.order[p]];
    }
    text += "\n";
  }
  return text;
}

}  // namespace qen
