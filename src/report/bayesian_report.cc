/*
 * Adds the Bayesian results to comparisons and rank tables computed elsewhere, and renders them as
 * Polish text tables, CSV rows and notes. Per data file, Add_correlated_t stores the rope in each
 * group and a posterior in its pairs; the header and table functions print nothing for a group
 * without a rope, so it has to run before them. Across data files, Bayesian_ranks forms the
 * pairwise differences of a rank table and runs the signed-rank simulation. Its result holds
 * learner indices, so the text and CSV functions need the same table again. Convergence_notes
 * explains the values that the text tables mark with a tilde.
 */
#include "report/bayesian_report.h"

#include <algorithm>

#include "core/text.h"
#include "report/report.h"

namespace qen {
namespace {

// A probability with 3 decimals, "~" in front when it did not converge.
std::string Probability(double p, bool converged) {
  std::string text = converged ? "" : "~";
  return text += Format("%.3f", p);
}

// The sign is always printed, as it tells which learner leads. Kappa is at most 1, so two decimals
// would hide small differences: 0.0042 prints as +0.0042 instead of +0.00.
std::string Difference_text(double x, Measure measure) {
  return Format(measure == Measure::kKappa ? "%+.4f" : "%+.2f", x);
}

// The three probabilities as cells of a table.
void Add_probabilities(const Bayes_probabilities& p,
                       std::vector<std::string>* cells) {
  cells->push_back(Probability(p.a_better, p.converged));
  cells->push_back(Probability(p.equivalent, p.converged));
  cells->push_back(Probability(p.b_better, p.converged));
}

// Both text tables build their cells in this column order: two names, the difference, then the
// output of Add_probabilities. A new column has to be added there and in kRight as well.
const std::vector<std::string> kHeader = {
    "A", "B", "Roznica", "P(A lepszy)", "P(rownowazne)", "P(B lepszy)"};
const std::vector<bool> kRight = {false, false, true, true, true, true};

// The CSV's fields of the probabilities and the rope; empty without them.
void Add_csv_probabilities(const Bayes_probabilities* p, double rope,
                           std::vector<std::string>* fields) {
  // The 0.0 values only keep the list valid for a null `p`. The loop tests the pointer again so
  // that a pair without a test gets empty fields, not 0.0000, which would read as a real
  // probability. Four fields are added either way, which keeps the columns aligned.
  for (double value : {p ? p->a_better : 0.0, p ? p->equivalent : 0.0,
                       p ? p->b_better : 0.0}) {
    fields->push_back(p ? Format("%.4f", value) : std::string());
  }
  fields->push_back(p ? Format("%g", rope) : std::string());
}

}  // namespace

std::string Rope_text(double rope, Measure measure) {
  return Format("ROPE +-%g ", rope) +
         (measure == Measure::kAccuracy
              ? std::string("punktow procentowych")
              : std::string("punktow miary ") + Measure_label(measure));
}

void Add_correlated_t(std::vector<File_comparison>* comparisons, double rope) {
  for (File_comparison& comparison : *comparisons) {
    for (Split_group& group : comparison.groups) {
      // A group without pairs keeps its rope unset, and Correlated_t_header then returns an empty
      // string for it.
      if (group.pairs.empty()) continue;
      group.rope = rope;
      for (Pair_comparison& pair : group.pairs) {
        // Such pairs keep `bayes` empty. A single difference has no variance to estimate, so the
        // posterior would have 0 degrees of freedom.
        if (pair.mc_nemar || pair.differences.size() < 2) continue;
        pair.bayes = Correlated_t_test(pair.differences, pair.rho, rope);
      }
    }
  }
}

std::string Correlated_t_header(const Split_group& group) {
  if (!group.rope || group.pairs.empty()) return "";
  const std::string name =
      "skorelowany bayesowski test t (Corani i Benavoli 2015)";
  // The first pair speaks for the whole group, both for whether the test applies and for the rho
  // printed below.
  if (!group.pairs.front().bayes) {
    return name +
           ": brak dla leaving one out (kazdy podzial to jeden przypadek, "
           "roznice tylko -100, 0 i 100: rozklad Studenta ich nie opisuje)";
  }
  return name + ", " + Rope_text(*group.rope, group.measure) +
         Format(", rho = n_test / (n_test + n_train) = %.4f",
                group.pairs.front().rho);
}

// There are three outcomes: nothing for a group without a rope or pairs, the header line alone
// when the test does not apply, otherwise the header and a table with one row per pair.
std::string Correlated_t_text(const Split_group& group) {
  const std::string header = Correlated_t_header(group);
  if (header.empty()) return "";
  if (!group.pairs.front().bayes) return header + "\n";
  std::string text = header + "\n";
  std::vector<std::vector<std::string>> lines = {kHeader};
  for (const Pair_comparison& pair : group.pairs) {
    std::vector<std::string> cells = {
        Treatment_name(*pair.first), Treatment_name(*pair.second),
        Difference_text(pair.mean_difference, group.measure)};
    // Only the first pair was checked for a posterior, so the pairs of a group must all have one
    // or all lack one.
    Add_probabilities(pair.bayes->p, &cells);
    lines.push_back(std::move(cells));
  }
  return text + Aligned_text(lines, kRight);
}

Bayes_ranks Bayesian_ranks(const Rank_table& table, double rope) {
  Bayes_ranks bayes;
  bayes.rope = rope;
  bayes.measure = table.measure;
  bayes.draws = kSignedRankDraws;
  bayes.seed = kSignedRankSeed;
  std::vector<std::vector<double>> differences;
  const std::size_t k = table.learners.size();
  // Each unordered pair is taken once with a < b, so 3 learners give (0,1), (0,2), (1,2), and a
  // positive difference favours the learner with the lower index.
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t b = a + 1; b < k; ++b) {
      Bayes_rank_pair pair;
      pair.first = a;
      pair.second = b;
      std::vector<double> z = Column_differences(table, a, b);
      // The differences are scaled in place, so that the mean and the test both work in the unit
      // of the rope: 150 hundredths become 1.5 points, which lies outside a rope of 1.
      for (double& difference : z) {
        // The accuracy is ranked in hundredths; the rope is in points.
        if (table.measure == Measure::kAccuracy) difference /= 100;
        pair.mean_difference += difference;
      }
      // Without data files the mean stays 0 instead of becoming 0/0.
      if (!z.empty()) pair.mean_difference /= static_cast<double>(z.size());
      // The mean has to be complete before this line, as the move gives up the contents of `z`.
      // The two vectors grow together, so that entry i of both describes the same pair.
      differences.push_back(std::move(z));
      bayes.pairs.push_back(pair);
    }
  }
  const std::vector<Bayes_probabilities> p =
      Bayesian_signed_rank(differences, rope, bayes.draws, bayes.seed);
  // The results come back in the order of `differences`, so the index alone matches them to their
  // pairs. With fewer than two learners both are empty and nothing is assigned.
  for (std::size_t i = 0; i < p.size(); ++i) bayes.pairs[i].p = p[i];
  return bayes;
}

std::string Bayesian_ranks_header(const Rank_table& table,
                                  const Bayes_ranks& bayes) {
  // Draws and seed are taken from `bayes`, which holds the values passed to the simulation, so the
  // line states what was really run. The cast is needed because std::uint64_t is not unsigned long
  // long on every platform, while %llu demands that type.
  return "Bayesowski test znakowanych rang (Benavoli i in. 2017): " +
         Format(
             "%zu plikow danych, proces Dirichleta s = %g z "
             "pseudoobserwacja w %g, ",
             table.data_files.size(), kPriorStrength, kPriorObservation) +
         Rope_text(bayes.rope, bayes.measure) +
         Format(", %ld losowan Monte Carlo, ziarno %llu", bayes.draws,
                static_cast<unsigned long long>(bayes.seed));
}

std::string Bayesian_ranks_text(const Rank_table& table,
                                const Bayes_ranks& bayes) {
  std::string text = "\n";
  text += Bayesian_ranks_header(table, bayes) + "\n";
  std::vector<std::vector<std::string>> lines = {kHeader};
  for (const Bayes_rank_pair& pair : bayes.pairs) {
    std::vector<std::string> cells = {
        table.learners[pair.first], table.learners[pair.second],
        Difference_text(pair.mean_difference, bayes.measure)};
    Add_probabilities(pair.p, &cells);
    lines.push_back(std::move(cells));
  }
  return text + Aligned_text(lines, kRight) + kSignedRankNote + "\n";
}

// The rows per data file come first, then those over all data files, recognisable by their empty
// first field. Every row has the 12 fields of the header, with fields left empty where a test was
// not run.
std::string Comparisons_csv_text(
    const std::vector<File_comparison>& comparisons, const Rank_table* table,
    const Bayes_ranks* ranks, const std::vector<Signed_rank_pair>& wilcoxon) {
  std::string text =
      Csv_row({"plik_danych", "metoda", "a", "b", "roznica", "p", "p_holm",
               "werdykt", "p_a_lepszy", "p_rownowazne", "p_b_lepszy", "rope"});
  for (const File_comparison& comparison : comparisons) {
    for (const Split_group& group : comparison.groups) {
      for (const Pair_comparison& pair : group.pairs) {
        std::vector<std::string> fields = {comparison.label,
                                           group.method,
                                           Treatment_name(*pair.first),
                                           Treatment_name(*pair.second),
                                           Format("%.4f", pair.mean_difference),
                                           Format("%.6g", pair.p),
                                           Format("%.6g", pair.adjusted_p),
                                           pair.verdict};
        // The 0 for a missing rope is not printed when the pair has no posterior, since a null
        // pointer empties the rope field too.
        Add_csv_probabilities(pair.bayes ? &pair.bayes->p : nullptr,
                              group.rope.value_or(0), &fields);
        text += Csv_row(fields);
      }
    }
  }
  if (table != nullptr && ranks != nullptr) {
    for (const Bayes_rank_pair& pair : ranks->pairs) {
      std::vector<std::string> fields = {
          "", table->method, table->learners[pair.first],
          table->learners[pair.second], Format("%.4f", pair.mean_difference)};
      // The Wilcoxon results are searched by learner indices, so their order and completeness do
      // not matter. The indices must be in the same order, though: (1,0) does not match (0,1).
      const auto test = std::find_if(
          wilcoxon.begin(), wilcoxon.end(), [&pair](const Signed_rank_pair& w) {
            return w.first == pair.first && w.second == pair.second;
          });
      if (test != wilcoxon.end()) {
        fields.push_back(Format("%.6g", test->test.p));
        fields.push_back(Format("%.6g", test->adjusted_p));
        fields.push_back(test->verdict);
      } else {
        // Three empty fields stand for p, p_holm and werdykt; without them the probabilities would
        // slide into those columns.
        fields.insert(fields.end(), 3, "");
      }
      Add_csv_probabilities(&pair.p, ranks->rope, &fields);
      text += Csv_row(fields);
    }
  }
  return text;
}

std::vector<std::string> Convergence_notes(
    const std::vector<File_comparison>& comparisons, const Rank_table* table) {
  std::vector<std::string> notes;
  // The iteration limit is plain text here, so a change of the limit has to be repeated in this
  // string.
  const std::string cut =
      " nie osiagnelo zbieznosci w limicie iteracji (10000); wartosc "
      "przyblizona, oznaczona ~";
  for (const File_comparison& comparison : comparisons) {
    for (const Split_group& group : comparison.groups) {
      for (const Pair_comparison& pair : group.pairs) {
        const std::string where = comparison.label + ", " + group.method +
                                  ", " + Treatment_name(*pair.first) +
                                  " wobec " + Treatment_name(*pair.second) +
                                  ": ";
        // `mc_nemar` tells which of the two tests belongs to the pair, so only the flag of that
        // test is read.
        if (pair.mc_nemar && !pair.mc.converged) {
          notes.push_back(where +
                          "obliczenie p testu McNemara (chi2, niekompletna "
                          "funkcja "
                          "gamma)" +
                          cut);
        }
        if (!pair.mc_nemar && !pair.t.converged) {
          notes.push_back(
              where + "obliczenie p testu t (niekompletna funkcja beta)" + cut);
        }
        // This check is independent of the one before, so a pair can yield two notes, one for its
        // t-test and one for its posterior.
        if (pair.bayes && !pair.bayes->p.converged) {
          notes.push_back(where +
                          "obliczenie rozkladu Studenta skorelowanego "
                          "bayesowskiego "
                          "testu t (niekompletna funkcja beta)" +
                          cut);
        }
      }
    }
  }
  // Only the Friedman and Iman-Davenport values are checked here. The signed-rank simulation has
  // no iteration that could fail to converge, so it needs no note.
  if (table != nullptr) {
    if (!table->friedman.chi_square_converged) {
      notes.push_back(
          "rangi: obliczenie p testu Friedmana (chi2, niekompletna funkcja "
          "gamma)" +
          cut);
    }
    if (!table->friedman.f_converged) {
      notes.push_back(
          "rangi: obliczenie p testu Imana-Davenporta (F, niekompletna "
          "funkcja beta)" +
          cut);
    }
  }
  return notes;
}

}  // namespace qen
