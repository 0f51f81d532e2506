// What Qen3 and Qen4 need of the sums of one example against a range of
// the CD, without working out the similarity of every pair: the acceptable
// examples as a mask, the smallest sums, and the examples whose
// similarities reach a given one, all found from the sums of the standard
// forms.
//
// Why sums can stand in for similarities. Similarity_of_sum(s) is
// 1 / sqrt(s) for s > 0: the float widened to double (exact), its double
// root, 1 divided by it in double, and that rounded to a float. Each of
// these steps is correctly rounded and so monotone: a larger s never gives
// a larger similarity (an infinite sum gives 0). The order is not strict:
// two different sums, even far apart in ulps of the sum, can round to the
// same similarity, and a tie in similarity decides the vote and the
// records. So no step below compares two sums where the similarities
// decide; it compares a sum with a bracket worked out exactly from a
// similarity t: Largest_sum_reaching(t) is the largest float L with
// Similarity_of_sum(L) >= t, and by monotonicity a positive sum s reaches t
// (Similarity_of_sum(s) >= t) exactly when s <= L. A sum of 0 is apart: it
// gives 10000 while the positive sums below about 1e-8 give more, so it
// reaches t exactly when 10000 >= t. The highest similarity of a set of
// sums is therefore the larger of Similarity_of_sum(its smallest positive
// sum) and 10000 when it holds a 0; and the members of the set whose
// similarity equals the highest one, t, are those that reach t.
//
// The sums must not be NaN: the callers use these only where no compared
// normalised value is infinite or NaN, so every term is a number or +inf
// and so is every sum.
#ifndef QEN_ACCEPTANCE_KERNEL_H_
#define QEN_ACCEPTANCE_KERNEL_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "fast/encoding.h"
#include "fast/kernel.h"

namespace qen {

// The sums of a set: whether one is above 0 (an infinite one counts),
// the smallest such, and whether one is 0.
struct Sum_extremes {
  bool positive = false;
  float lowest = std::numeric_limits<float>::infinity();
  bool zero = false;
};

// For j < n: acceptable[j] = low[j] >= high[klass[j]], as 0 or 1 (the
// lower bound of each example's record against the High bound of its
// class; `classes` entries in `high`, every klass[j] below it). Adds the
// n sums to the extremes `all`, and those of the acceptable ones to
// `accepted`. Returns whether any is acceptable.
bool Mark_acceptable(bool avx2, const float* low, const Code* klass,
                     const float* high, std::size_t classes, const float* sums,
                     std::size_t n, char* acceptable, Sum_extremes* all,
                     Sum_extremes* accepted);

// The highest similarity of a set with these extremes (it holds a sum).
float Highest_similarity(const Sum_extremes& e);

// The sums whose similarity reaches t: 0 < s <= bound, and 0 when `zeros`.
struct Reaching {
  float bound;
  bool zeros;
};
Reaching Sums_reaching(float t);

// Appends first + j for every j < n whose sum reaches (as `reach` says),
// and whose acceptable[j] is set unless `acceptable` is null, in order.
void Collect_reaching(bool avx2, const float* sums, const char* acceptable,
                      std::size_t n, Reaching reach, std::size_t first,
                      std::vector<std::size_t>& out);

// The float screen of the weighted standard form (param 3, Qen4), whose
// terms are divided by the weights: prepared for one query, it tells the
// groups of eight CD examples whose exact sums are all past a bound, as
// Sum_lanes::Screen_tile does for the unweighted form (the margin is
// derived in acceptance_kernel.cc).
class Weighted_screen {
 public:
  // Whether the screen applies: the weighted form, on the AVX2 forms,
  // every compared attribute numeric or plain nominal, at most
  // kScreenedSteps of them.
  bool Prepare(const Similarity_plan& plan, const CD_columns& cd,
               const Code* query, const Value_codes& codes);
  // keep[g] for the g-th group of eight from begin: 0 only when the exact
  // sum of each of its examples is past `bound`; a last group of fewer
  // than eight is kept (0xFF).
  void Screen(std::size_t begin, std::size_t end, float bound,
              std::uint8_t* keep) const;

 private:
  struct Step {
    bool numeric;  // else plain nominal
    bool query_missing;
    bool column_missing;
    float query;       // normalised value of a numeric query
    Code code;         // code of a nominal query
    float reciprocal;  // 1 / weight, rounded to a float
    const float* normalised;
    const Code* codes;
  };
  std::vector<Step> steps_;
};

}  // namespace qen

#endif  // QEN_ACCEPTANCE_KERNEL_H_
