/*
 * Turns a rank table into pairwise, control and win/tie/loss results, then into headings, cells
 * and text. Run_post_hoc drives the computing: it always tests the column pairs, may write new
 * groups into the table, tests against a control when one is given, and counts verdicts already
 * reached in the paired comparisons. Post_hoc_text then lays out those results without testing
 * anew. Learners are passed around as column indices, so results must be printed with the table
 * they were computed from. A positive difference of values favours the first learner, while a
 * positive difference of mean ranks speaks against it.
 */
#include "report/post_hoc.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "report/report.h"

namespace qen {
namespace {

// The comparison with this level is strict, so an adjusted p of exactly 0.05 counts as no
// difference. The report texts below spell out 0.05 themselves and have to change together with
// it.
constexpr double kLevel = 0.05;

// `difference` must be positive when the first one is better; callers holding mean ranks negate
// theirs. A difference of exactly 0 gives no verdict either way, however small p is.
std::string Verdict(double p, double difference) {
  if (p < kLevel && difference > 0) return "lepszy";
  if (p < kLevel && difference < 0) return "gorszy";
  return "bez istotnej roznicy";
}

// A difference of two ranked values as the ranks table writes its values.
std::string Difference(double x, Measure measure) {
  // Kappa runs only from -1 to 1, so it gets four decimals where the percentages get two; the sign
  // is always printed to show which side is ahead.
  return Format(measure == Measure::kKappa ? "%+.4f" : "%+.2f", x);
}

// The ranked values are the accuracy in hundredths; the others as given.
double Scale(Measure measure) {
  // Differences of accuracy are divided by this to get back to percentage points: a mean
  // difference of 250 is shown as 2.50.
  return measure == Measure::kAccuracy ? 100.0 : 1.0;
}

// The text starts with a colon because it is appended to a heading. Accuracy is the default
// measure and goes unnamed; another one is added after the file count.
std::string Data_files(const Rank_table& table) {
  return Format(": %zu plikow danych", table.data_files.size()) +
         (table.measure == Measure::kAccuracy
              ? std::string()
              : std::string(", miara: ") + Measure_label(table.measure));
}

// Whether `pair` compares the evaluations `a` and `b` (in either order) of
// the data file `label`; `swapped` tells that `b` is its first.
bool Is_pair(const Pair_comparison& pair, const File_comparison& comparison,
             const std::string& label, const Summary_block& a,
             const Summary_block& b, bool* swapped) {
  // Identity of the blocks is tried first, since it settles the match without regard to labels or
  // names. `swapped` is written only when the function returns true.
  if (pair.first == &a && pair.second == &b) {
    *swapped = false;
    return true;
  }
  if (pair.first == &b && pair.second == &a) {
    *swapped = true;
    return true;
  }
  // A data file whose evaluations are not those of one result file is
  // found by its label and the learners' names.
  if (comparison.label != label) return false;
  const std::string first = Treatment_name(*pair.first);
  const std::string second = Treatment_name(*pair.second);
  const std::string x = Treatment_name(a);
  const std::string y = Treatment_name(b);
  // With equal names the two orders could not be told apart, and the direction of the verdict
  // would be arbitrary.
  if (x == y) return false;
  if (first == x && second == y) {
    *swapped = false;
    return true;
  }
  if (first == y && second == x) {
    *swapped = true;
    return true;
  }
  return false;
}

}  // namespace

// Works in two passes: the first tests every pair a < b, the second adjusts and judges, because
// Holm's method needs all raw p-values at once. For k learners there are k(k - 1)/2 pairs, 6 for 4
// learners.
std::vector<Signed_rank_pair> Wilcoxon_holm_pairs(const Rank_table& table) {
  std::vector<Signed_rank_pair> pairs;
  const std::size_t k = table.learners.size();
  const double scale = Scale(table.measure);
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t b = a + 1; b < k; ++b) {
      Signed_rank_pair pair;
      pair.first = a;
      pair.second = b;
      const std::vector<double> differences = Column_differences(table, a, b);
      double sum = 0;
      for (double difference : differences) sum += difference;
      // Only the reported mean is scaled; the test below gets the differences in the units of the
      // ranked values. Without differences the mean is set to 0 rather than dividing by zero.
      pair.mean_difference =
          differences.empty()
              ? 0
              : sum / static_cast<double>(differences.size()) / scale;
      pair.test = Wilcoxon_test(differences);
      pairs.push_back(std::move(pair));
    }
  }
  std::vector<double> raw;
  for (const Signed_rank_pair& pair : pairs) raw.push_back(pair.test.p);
  // The adjusted values are matched to the pairs by index, so both lists must keep one order. For
  // three raw values 0.01, 0.03 and 0.04 Holm gives 0.03, 0.06 and 0.06, which leaves only the
  // first pair below the level.
  const std::vector<double> adjusted = Holm_adjusted(raw);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    pairs[i].adjusted_p = adjusted[i];
    pairs[i].verdict = Verdict(adjusted[i], pairs[i].mean_difference);
  }
  return pairs;
}

// Builds a symmetric matrix of significant differences, indexed by place in the rank order and not
// by column, so that neighbours in the matrix are neighbours in mean rank.
std::vector<Rank_group> Wilcoxon_holm_groups(
    const Rank_table& table, const std::vector<Signed_rank_pair>& pairs) {
  const std::size_t k = table.order.size();
  // The position of each column in the order of mean rank.
  std::vector<std::size_t> position(k);
  // Inverts the order: with order {2, 0, 1} column 2 gets position 0, column 0 position 1 and
  // column 1 position 2.
  for (std::size_t p = 0; p < k; ++p) position[table.order[p]] = p;
  std::vector<std::vector<bool>> differ(k, std::vector<bool>(k, false));
  for (const Signed_rank_pair& pair : pairs) {
    // Keeps the lookups in `position` within bounds when the order covers fewer columns than the
    // pairs name.
    if (pair.first >= k || pair.second >= k) continue;
    const bool significant = pair.adjusted_p < kLevel;
    differ[position[pair.first]][position[pair.second]] = significant;
    differ[position[pair.second]][position[pair.first]] = significant;
  }
  return Clique_groups(differ);
}

// Divides each learner's distance from the control in mean rank by the standard error sqrt(k(k +
// 1) / (6n)). With k = 4 and n = 10 the error is 0.577; a distance of 1.2 gives z = 2.08 and p =
// 0.038, and times 3 comparisons 0.113, so no difference. The verdict comes from the adjusted p;
// the critical difference is only kept for display.
Bonferroni_dunn Bonferroni_dunn_test(const Rank_table& table,
                                     std::size_t control) {
  Bonferroni_dunn test;
  test.control = control;
  const int k = static_cast<int>(table.learners.size());
  const double n = static_cast<double>(table.data_files.size());
  // The 1.0 makes the product and the division floating-point; in integers the fraction would be
  // cut off.
  const double error = std::sqrt(k * (k + 1.0) / (6.0 * n));
  test.q = Bonferroni_dunn_q(k);
  test.cd = test.q * error;
  const std::vector<double>& mean = table.friedman.mean_rank;
  for (std::size_t j = 0; j < table.learners.size(); ++j) {
    if (j == control) continue;
    Control_comparison c;
    c.learner = j;
    c.rank_difference = mean[j] - mean[control];
    c.z = c.rank_difference / error;
    // Doubling the upper tail of |z| makes the test two-sided; the cap keeps p a probability.
    c.p = std::min(1.0, 2.0 * Normal_upper(std::fabs(c.z)));
    c.adjusted_p = std::min(1.0, (k - 1) * c.p);
    // The smaller mean rank is the better learner.
    c.verdict = Verdict(c.adjusted_p, -c.rank_difference);
    test.learners.push_back(c);
  }
  return test;
}

// For each learner but the base, looks up one paired comparison per row of the table, so wins,
// ties, losses and untested add up to the number of rows.
Win_tie_loss Win_tie_loss_record(
    const Rank_table& table, const std::vector<File_comparison>& comparisons,
    std::size_t base, bool base_is_control) {
  Win_tie_loss record;
  record.base = base;
  record.base_is_control = base_is_control;
  for (std::size_t j = 0; j < table.learners.size(); ++j) {
    if (j == base) continue;
    Record_row row;
    row.learner = j;
    for (std::size_t i = 0; i < table.cells.size(); ++i) {
      const Summary_block* mine = table.cells[i][j];
      const Summary_block* theirs = table.cells[i][base];
      const Pair_comparison* found = nullptr;
      bool swapped = false;
      for (const File_comparison& comparison : comparisons) {
        for (const Split_group& group : comparison.groups) {
          for (const Pair_comparison& pair : group.pairs) {
            // The order of these conditions matters. Once a pair is found, Is_pair is not called
            // again, so a later match cannot overwrite `swapped`; and the null checks come before
            // the cells are dereferenced. A missing cell on either side leaves the row untested.
            if (found == nullptr && mine != nullptr && theirs != nullptr &&
                Is_pair(pair, comparison, table.data_files[i], *mine, *theirs,
                        &swapped)) {
              found = &pair;
              // The test is named after the group of the first pair found and stands for the whole
              // record.
              if (record.test.empty()) record.test = Verdict_test_name(group);
            }
          }
        }
      }
      if (found == nullptr) {
        ++row.untested;
        continue;
      }
      // The verdict is the pair's first against its second.
      const bool better = found->verdict == "lepszy";
      const bool worse = found->verdict == "gorszy";
      if (!better && !worse) {
        ++row.ties;
      } else if (better != swapped) {
        // The verdict is turned round when the base is the pair's first. A pair (base, learner)
        // with "gorszy" has better = false and swapped = true, which is a win for the learner;
        // "lepszy" there is a loss.
        ++row.wins;
      } else {
        ++row.losses;
      }
    }
    record.rows.push_back(row);
  }
  return record;
}

std::optional<std::size_t> Learner_column(const Rank_table& table,
                                          const std::string& name) {
  // The name must match exactly; if several columns bear it, the first is returned.
  const auto at = std::find(table.learners.begin(), table.learners.end(), name);
  if (at == table.learners.end()) return std::nullopt;
  return static_cast<std::size_t>(at - table.learners.begin());
}

// The Wilcoxon tests run whatever `post_hoc` says, since the report shows them in any case; the
// choice only decides whether the table's groups are replaced. `control` is not checked against
// the columns, so it should come from a lookup such as Learner_column.
Post_hoc_tests Run_post_hoc(Rank_table* table,
                            const std::vector<File_comparison>& comparisons,
                            Post_hoc post_hoc,
                            std::optional<std::size_t> control) {
  Post_hoc_tests tests;
  tests.wilcoxon = Wilcoxon_holm_pairs(*table);
  if (post_hoc == Post_hoc::kWilcoxonHolm) {
    table->groups = Wilcoxon_holm_groups(*table, tests.wilcoxon);
    table->post_hoc = post_hoc;
  }
  if (control) tests.control = Bonferroni_dunn_test(*table, *control);
  // Without a control the base falls back to column 0, and the flag lets the heading say which of
  // the two it is.
  tests.record = Win_tie_loss_record(*table, comparisons, control.value_or(0),
                                     control.has_value());
  return tests;
}

std::string Wilcoxon_holm_heading(const Rank_table& table) {
  return std::string("Post hoc, test Wilcoxona parami") + Data_files(table);
}

// The pair count is the number of p-values that Holm's adjustment covered, 10 for 5 learners.
std::string Wilcoxon_holm_basis(const Rank_table& table) {
  const std::size_t k = table.learners.size();
  return Format(
             "werdykt: test Wilcoxona, p skorygowane metoda Holma (par: %zu), "
             "poziom 0.05",
             k * (k - 1) / 2) +
         Signed_rank_reach(table.data_files.size(), k * (k - 1) / 2,
                           "plikach danych");
}

std::string Bonferroni_dunn_heading(const Rank_table& table,
                                    const Bonferroni_dunn& test) {
  return "Bonferroni-Dunn wobec " + table.learners[test.control] +
         " (kontrola)" + Data_files(table);
}

std::string Bonferroni_dunn_basis(const Rank_table& table) {
  // The subtraction is unsigned and needs at least one learner, which the presence of a control
  // column implies.
  return Format(
      "werdykt: test z srednich rang, p skorygowane metoda Bonferroniego "
      "(porownan: %zu), poziom 0.05",
      table.learners.size() - 1);
}

// Writes the formula with its numbers filled in: for 4 learners, 10 data files and q = 2.394 it
// reads 2.394 x sqrt(4 x 5 / (6 x 10)) = 1.382. `test` must come from the same table, or the
// factors would not give the printed result.
std::string Bonferroni_dunn_cd_line(const Rank_table& table,
                                    const Bonferroni_dunn& test) {
  const std::size_t k = table.learners.size();
  return Format(
      "Roznica krytyczna Bonferroni-Dunn (0.05): CD = %.3f x sqrt(%zu x %zu "
      "/ (6 x %zu)) = %.3f",
      test.q, k, k + 1, table.data_files.size(), test.cd);
}

std::string Record_heading(const Rank_table& table,
                           const Win_tie_loss& record) {
  return "Wygrane, remisy i przegrane wobec " + table.learners[record.base] +
         (record.base_is_control ? " (kontrola)"
                                 : " (pierwszy algorytm rang)") +
         Data_files(table);
}

std::string Record_basis(const Win_tie_loss& record) {
  // An empty test name means that no pair was found for any learner, so the line gives that reason
  // in place of a test.
  return std::string("werdykt na kazdym pliku danych jak w --compare: ") +
         (record.test.empty()
              ? std::string("brak porownan parami (pliki bez kompletnych "
                            "wierszy podzialow)")
              : record.test +
                    ", p skorygowane metoda Holma w grupie par pliku, "
                    "poziom 0.05");
}

std::vector<std::vector<std::string>> Wilcoxon_holm_lines(
    const Rank_table& table, const std::vector<Signed_rank_pair>& pairs) {
  std::vector<std::vector<std::string>> lines = {
      {"A", "B", "Roznica", "W", "p Wilcoxon", "p Holm", "A wobec B"}};
  for (const Signed_rank_pair& pair : pairs) {
    // A p-value not marked exact is tagged as coming from the normal approximation, except when no
    // difference entered the test and there was nothing to approximate.
    lines.push_back(
        {table.learners[pair.first], table.learners[pair.second],
         Difference(pair.mean_difference, table.measure),
         Format("%.1f", pair.test.statistic),
         P_value(pair.test.p) +
             (pair.test.exact || pair.test.used == 0 ? "" : " (norm.)"),
         P_value(pair.adjusted_p), pair.verdict});
  }
  return lines;
}

std::vector<std::vector<std::string>> Bonferroni_dunn_lines(
    const Rank_table& table, const Bonferroni_dunn& test) {
  std::vector<std::vector<std::string>> lines = {
      {"Algorytm", "Roznica rang", "z", "p", "p Bonferroni", "wobec kontroli"}};
  for (const Control_comparison& c : test.learners) {
    lines.push_back({table.learners[c.learner],
                     Format("%+.3f", c.rank_difference), Format("%.3f", c.z),
                     P_value(c.p), P_value(c.adjusted_p), c.verdict});
  }
  return lines;
}

std::vector<std::vector<std::string>> Record_lines(const Rank_table& table,
                                                   const Win_tie_loss& record) {
  std::vector<std::vector<std::string>> lines = {
      {"Algorytm", "Wygrane", "Remisy", "Przegrane", "Bez testu"}};
  for (const Record_row& row : record.rows) {
    lines.push_back({table.learners[row.learner], std::to_string(row.wins),
                     std::to_string(row.ties), std::to_string(row.losses),
                     std::to_string(row.untested)});
  }
  return lines;
}

std::string Post_hoc_text(const Rank_table& table,
                          const Post_hoc_tests& tests) {
  std::string text;
  // Each section begins with a blank line, which sets its heading off from the table before it.
  const auto section = [&text](const std::vector<std::string>& lines) {
    text += '\n';
    for (const std::string& line : lines) text += line + '\n';
  };
  section({Wilcoxon_holm_heading(table), Wilcoxon_holm_basis(table)});
  // One flag per column of the lines, true for the numeric ones; a column added to the lines needs
  // its flag here too.
  text += Aligned_text(Wilcoxon_holm_lines(table, tests.wilcoxon),
                       {false, false, true, true, true, true, false});
  if (tests.control) {
    section({Bonferroni_dunn_heading(table, *tests.control),
             Bonferroni_dunn_basis(table),
             Bonferroni_dunn_cd_line(table, *tests.control)});
    text += Aligned_text(Bonferroni_dunn_lines(table, *tests.control),
                         {false, true, true, true, true, false});
  }
  section({Record_heading(table, tests.record), Record_basis(tests.record)});
  text += Aligned_text(Record_lines(table, tests.record),
                       {false, true, true, true, true});
  // The legend names the unit of the difference column: percentage points for accuracy and the
  // other percentages, none for kappa.
  std::string what;
  if (table.measure == Measure::kAccuracy) {
    what = "dokladnosci A - B na plikach danych w punktach procentowych";
  } else if (table.measure == Measure::kKappa) {
    what = "miary kappa Cohena A - B na plikach danych";
  } else {
    what = std::string("miary ") + Measure_label(table.measure) +
           " A - B na plikach danych w punktach procentowych";
  }
  text +=
      "\nRoznica: srednia roznica " + what + "; W: mniejsza z dwoch sum rang";
  // The rank difference is explained only when the control's table, where that column stands, was
  // printed.
  if (tests.control) {
    text +=
        "; Roznica rang: srednia ranga algorytmu minus srednia ranga "
        "kontroli (mniejsza: lepszy)";
  }
  text +=
      "; wygrana i przegrana tylko z werdyktu porownania parami na pliku "
      "danych, bez testu: para bez takiego porownania (brak wierszy "
      "podzialow lub oceny w roznych plikach wynikowych).\n";
  return text;
}

}  // namespace qen
