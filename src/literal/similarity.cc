/*
 * Compares two examples attribute by attribute, taking one term each from Sim_function and folding
 * the terms into the form that `param` selects. Nominal values go through text equality or, with
 * `stat` set, through Distance, which finds the record and value indices and leaves the arithmetic
 * to Distance_of_declared; numeric values go through Normalised. The statistics must therefore be
 * counted before `stat` is used. Running sums are floats while each step is computed in double, so
 * the rounding depends on attribute order.
 */
#include "literal/similarity.h"

#include <cmath>

#include "core/text.h"
#include "literal/statistics.h"

namespace qen {

float Normalised(const TTAttribute& at, const std::string& value) {
  // Equal bounds would divide by zero. Values outside the bounds are not clamped: with bounds 10
  // and 20, 25 gives 1.5.
  if (at.max == at.min) return 0.0f;
  return F((Text_to_number(value) - static_cast<double>(at.min)) /
           (static_cast<double>(at.max) - static_cast<double>(at.min)));
}

float Distance_of_declared(const TExample_Base& EB, const TTStat& stat, long v1,
                           long v2) {
  const long class_number = Count_class_number(EB);
  if (class_number == 0) return 1.0f;  // nothing can have been counted
  // m1 and m2 are the totals of a value over all classes; an undeclared value (-1) keeps 0 and so
  // counts as never seen.
  long m1 = 0;
  long m2 = 0;
  if (v1 >= 0) {
    for (long n : stat.number[static_cast<std::size_t>(v1)]) m1 += n;
  }
  if (v2 >= 0) {
    for (long n : stat.number[static_cast<std::size_t>(v2)]) m2 += n;
  }
  float dif = 0.0f;
  for (long c = 0; c < class_number; ++c) {
    // Testing the totals first also keeps -1 from being used as an index below. Every class then
    // adds 1, so the result is K / K = 1.
    if (m1 == 0 || m2 == 0) {
      dif = F(static_cast<double>(dif) + 1.0);
    } else {
      const auto count = [&](long v) {
        return static_cast<double>(
            static_cast<float>(stat.number[static_cast<std::size_t>(v)]
                                          [static_cast<std::size_t>(c)]));
      };
      // Two classes with counts 3, 1 against 1, 3 give |0.75 - 0.25| twice, and 1.0 / 2 = 0.5.
      const double q1 = count(v1) / static_cast<double>(static_cast<float>(m1));
      const double q2 = count(v2) / static_cast<double>(static_cast<float>(m2));
      dif = F(static_cast<double>(dif) + std::fabs(q1 - q2));
    }
  }
  return F(static_cast<double>(dif) / static_cast<double>(class_number));
}

float Distance(const TExample_Base& EB, std::size_t k,
               const std::string& in_value, const std::string& cd_value) {
  if (in_value == kMissing || cd_value == kMissing) return 1.0f;
  // Delete_stat empties this index, so its size is checked before the lookup.
  const long r = k < EB.stat_of_attribute.size() ? EB.stat_of_attribute[k] : -1;
  if (r < 0) return 1.0f;  // no record: nothing was counted
  const TTStat& stat = EB.Head_stat[static_cast<std::size_t>(r)];
  return Distance_of_declared(EB, stat, Find_value(EB, stat, in_value),
                              Find_value(EB, stat, cd_value));
}

float Sim_function(const TExample_Base& EB, std::size_t k,
                   const std::string& in, const std::string& cd, int param,
                   int stat) {
  const TTAttribute& at = EB.attributes[k];
  // Two "?" are not a match, although their texts are equal.
  if (param == 2) return in == cd && in != kMissing ? 1.0f : 0.0f;
  if (at.Is_enum()) {
    if (stat != 0) return Distance(EB, k, in, cd);
    return in == cd && in != kMissing ? 0.0f : 1.0f;
  }
  if (in == kMissing || cd == kMissing) return 1.0f;
  const float c1 = Normalised(at, in);
  const float c2 = Normalised(at, cd);
  const double d = static_cast<double>(c1) - static_cast<double>(c2);
  return F(d * d);
}

float Similarity(const TExample_Base& EB, const TTExample_Group& examp_in,
                 const TTExample_Group& examp_cd, int param, int stat,
                 std::string& decision_in, std::string& decision_cd) {
  float sim = 0.0f;
  long number_omitt = 0;
  long sum_weight = 0;
  // The weighted forms reuse the plain terms: 3 takes the distance term of 1, 4 the match term of
  // 2.
  const int term_param = param == 1 || param == 3 ? 1 : 2;
  for (std::size_t k = 0; k < examp_in.values.size(); ++k) {
    const TTAttribute& at = EB.attributes[k];
    if (EB.is_decision[k] || at.Is_omitt()) {
      ++number_omitt;
      if (EB.is_decision[k]) {
        decision_in = examp_in.values[k];
        decision_cd = examp_cd.values[k];
      }
      continue;
    }
    const float term = Sim_function(EB, k, examp_in.values[k],
                                    examp_cd.values[k], term_param, stat);
    switch (param) {
      // A higher weight shrinks the distance: a term of 1 at weight 4 adds 0.25. The weight must
      // not be 0.
      case 3:
        sim = F(static_cast<double>(sim) +
                static_cast<double>(term) / static_cast<double>(at.weight));
        break;
      case 4:
        sim = F(static_cast<double>(sim) +
                static_cast<double>(term) * static_cast<double>(at.weight));
        // Mismatches count here too, so weights 3 and 1 with only the first matching give 3 / 4 =
        // 0.75.
        sum_weight += at.weight;
        break;
      default:
        sim = F(static_cast<double>(sim) + static_cast<double>(term));
        break;
    }
  }
  if (param == 1 || param == 3) {
    // A sum of 0.25 has root 0.5 and gives 2; a root of 0 has no reciprocal and takes the fixed
    // value.
    const double root = std::sqrt(static_cast<double>(sim));
    return root == 0.0 ? 10000.0f : F(1.0 / root);
  }
  const long compared =
      param == 2 ? EB.Number_attrib - number_omitt : sum_weight;
  if (compared == 0) return 1.0f;
  return F(static_cast<double>(sim) / static_cast<double>(compared));
}

}  // namespace qen
