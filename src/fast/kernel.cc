// Over 600 lines: every kernel keeps its scalar and its AVX2 form side by
// side, so that a reader can check that both round alike. The data the
// kernels read (the distance tables, the CD as columns) is in
// kernel_data.cc.
#include "fast/kernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "fast/lane_term.h"
#include "fast/table_kernel.h"

namespace qen {
namespace {

constexpr std::size_t kBlock = 256;

// A function with a scalar and an AVX2 form made from one body (`name_body`,
// inlined into both); the plain name, given `bool avx2` first, runs the AVX2
// form when it is set.
#define QEN_KERNEL_PARAMS(...) __VA_ARGS__
#define QEN_KERNEL_FORMS(name, params, args)                \
  __attribute__((target("avx2"))) void name##_avx2 params { \
    name##_body args;                                       \
  }                                                         \
  void name(bool avx2, QEN_KERNEL_PARAMS params) {          \
    if (avx2) {                                             \
      name##_avx2 args;                                     \
    } else {                                                \
      name##_body args;                                     \
    }                                                       \
  }

// Numeric distance term: 1 when either value is missing, else the square of
// the difference of the normalised values, in double, rounded to a float.
[[gnu::always_inline]] inline void Add_numeric_body(
    float* acc, const float* column, const Code* codes, std::size_t n,
    float query, double weight, bool divide) {
  const double q = query;
  if (!divide) {
    for (std::size_t j = 0; j < n; ++j) {
      const double d = q - static_cast<double>(column[j]);
      const float term =
          codes[j] == kMissingCode ? 1.0f : static_cast<float>(d * d);
      // The double sum of two floats rounds to the float sum.
      acc[j] += term;
    }
  } else {
    for (std::size_t j = 0; j < n; ++j) {
      const double d = q - static_cast<double>(column[j]);
      const float term =
          codes[j] == kMissingCode ? 1.0f : static_cast<float>(d * d);
      acc[j] = static_cast<float>(static_cast<double>(acc[j]) +
                                  static_cast<double>(term) / weight);
    }
  }
}
QEN_KERNEL_FORMS(Add_numeric,
                 (float* acc, const float* column, const Code* codes,
                  std::size_t n, float query, double weight, bool divide),
                 (acc, column, codes, n, query, weight, divide))

void Add_constant(float* acc, std::size_t n, float term, double weight,
                  bool divide) {
  for (std::size_t j = 0; j < n; ++j) {
    acc[j] = divide ? static_cast<float>(static_cast<double>(acc[j]) +
                                         static_cast<double>(term) / weight)
                    : acc[j] + term;
  }
}

}  // namespace

bool Avx2_forms(Kernel_form form) {
  return form == Kernel_form::kAvx2 && __builtin_cpu_supports("avx2");
}

Similarity_plan Similarity_plan::Make(const TExample_Base& EB, int param,
                                      int stat, bool avx2) {
  Similarity_plan plan;
  plan.param = param;
  plan.avx2 = avx2;
  long omitted = 0;
  long sum_weight = 0;
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    const TTAttribute& at = EB.attributes[k];
    if (EB.is_decision[k] || at.Is_omitt()) {
      ++omitted;
      continue;
    }
    Step step{k, Kind::kMatch, static_cast<double>(at.weight)};
    if (param == 1 || param == 3) {
      step.kind = !at.Is_enum() ? Kind::kNumeric
                  : stat != 0   ? Kind::kTable
                                : Kind::kNominal;
    }
    sum_weight += at.weight;
    plan.steps.push_back(step);
  }
  plan.denominator = param == 2
                         ? static_cast<double>(EB.Number_attrib - omitted)
                         : static_cast<double>(sum_weight);
  return plan;
}

void Similarity_plan::Refresh_weights(const TExample_Base& EB) {
  long sum_weight = 0;
  for (Step& step : steps) {
    step.weight = static_cast<double>(EB.attributes[step.attribute].weight);
    sum_weight += EB.attributes[step.attribute].weight;
  }
  if (param == 4) denominator = static_cast<double>(sum_weight);
}

namespace {

// acc[j] += w where column[j] is the query's code (the match term of the NN
// forms; the sums are whole numbers, so float adds are exact).
__attribute__((target("avx2"))) void Add_matches_avx2(float* acc,
                                                      const Code* column,
                                                      std::size_t n, Code q,
                                                      float w) {
  const __m256i code = _mm256_set1_epi32(q);
  const __m256 weight = _mm256_set1_ps(w);
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256 equal = _mm256_castsi256_ps(_mm256_cmpeq_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + j)),
        code));
    _mm256_storeu_ps(acc + j, _mm256_add_ps(_mm256_loadu_ps(acc + j),
                                            _mm256_and_ps(equal, weight)));
  }
  for (; j < n; ++j) {
    if (column[j] == q) acc[j] += w;
  }
}

void Add_matches(bool avx2, float* acc, const Code* column, std::size_t n,
                 Code q, float w) {
  if (avx2) {
    Add_matches_avx2(acc, column, n, q, w);
    return;
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (column[j] == q) acc[j] += w;
  }
}

// acc[j] += row[index[j]]: the table terms of a nominal attribute under
// value statistics. Each lane adds one float as the scalar loop does.
[[gnu::always_inline]] inline void Add_table_terms_body(
    float* __restrict acc, const float* __restrict row,
    const int* __restrict index, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) acc[j] += row[index[j]];
}

__attribute__((target("avx2"))) void Add_table_terms_avx2(
    float* __restrict acc, const float* __restrict row,
    const int* __restrict index, std::size_t n) {
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256 terms = _mm256_i32gather_ps(
        row, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + j)),
        4);
    _mm256_storeu_ps(acc + j, _mm256_add_ps(_mm256_loadu_ps(acc + j), terms));
  }
  Add_table_terms_body(acc + j, row, index + j, n - j);
}

void Add_table_terms(bool avx2, float* acc, const float* row, const int* index,
                     std::size_t n) {
  if (avx2) {
    Add_table_terms_avx2(acc, row, index, n);
  } else {
    Add_table_terms_body(acc, row, index, n);
  }
}

// The sums of one block of at most kBlock CD examples, any form.
[[gnu::always_inline]] inline void Block_sums_body(
    const Similarity_plan& plan, const CD_columns& cd, const Code* query,
    const Value_codes& codes, const Distance_tables& tables, std::size_t start,
    std::size_t n, float* __restrict acc) {
  using Kind = Similarity_plan::Kind;
  const bool divide = plan.param == 3;
  std::fill(acc, acc + n, 0.0f);
  for (const Similarity_plan::Step& step : plan.steps) {
    const std::size_t k = step.attribute;
    const Code q = query[k];
    const Code* __restrict column = cd.code[k].data() + start;
    switch (step.kind) {
      case Kind::kNumeric:
        if (q == kMissingCode) {
          Add_constant(acc, n, 1.0f, step.weight, divide);
        } else {
          Add_numeric(plan.avx2, acc, cd.normalised[k].data() + start, column,
                      n, codes.Normalised(k, q), step.weight, divide);
        }
        break;
      case Kind::kNominal:
        if (q == kMissingCode) {
          Add_constant(acc, n, 1.0f, step.weight, divide);
        } else {
          if (divide) {
            for (std::size_t j = 0; j < n; ++j) {
              const float term = column[j] == q ? 0.0f : 1.0f;
              acc[j] =
                  static_cast<float>(static_cast<double>(acc[j]) +
                                     static_cast<double>(term) / step.weight);
            }
          } else {
            for (std::size_t j = 0; j < n; ++j) {
              acc[j] += static_cast<float>(column[j] != q);
            }
          }
        }
        break;
      case Kind::kTable: {
        const int a = tables.Index(codes, k, q);
        const float* __restrict row = tables.Row(k, a);
        const int* __restrict index = cd.index[k].data() + start;
        if (row == nullptr) {
          // Many values: each term worked out from the shares.
          for (std::size_t j = 0; j < n; ++j) {
            const float term = tables.Term(k, a, index[j]);
            acc[j] = divide ? static_cast<float>(static_cast<double>(acc[j]) +
                                                 static_cast<double>(term) /
                                                     step.weight)
                            : acc[j] + term;
          }
        } else if (divide) {
          for (std::size_t j = 0; j < n; ++j) {
            acc[j] = static_cast<float>(static_cast<double>(acc[j]) +
                                        static_cast<double>(row[index[j]]) /
                                            step.weight);
          }
        } else {
          Add_table_terms(plan.avx2, acc, row, index, n);
        }
        break;
      }
      case Kind::kMatch:
        if (q != kMissingCode) {
          Add_matches(plan.avx2, acc, column, n, q,
                      plan.param == 4 ? static_cast<float>(step.weight) : 1.0f);
        }
        break;
    }
  }
}
QEN_KERNEL_FORMS(Block_sums,
                 (const Similarity_plan& plan, const CD_columns& cd,
                  const Code* query, const Value_codes& codes,
                  const Distance_tables& tables, std::size_t start,
                  std::size_t n, float* __restrict acc),
                 (plan, cd, query, codes, tables, start, n, acc))

// Distance sums of the standard form, unweighted or weighted, whose steps
// are all numeric or plain nominal, eight CD examples at a time. Rounds as the
// scalar loops do: the term in double, rounded to a float, added in float.
// acc + term / weight for the weighted form, each lane in double and
// rounded to a float as Similarity rounds it.
__attribute__((target("avx2"))) inline __m256 Add_divided(__m256 acc,
                                                          __m256 term,
                                                          double weight) {
  const __m256d w = _mm256_set1_pd(weight);
  const __m256d low = _mm256_add_pd(
      _mm256_cvtps_pd(_mm256_castps256_ps128(acc)),
      _mm256_div_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(term)), w));
  const __m256d high = _mm256_add_pd(
      _mm256_cvtps_pd(_mm256_extractf128_ps(acc, 1)),
      _mm256_div_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(term, 1)), w));
  return _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
}

}  // namespace

// A screen before the exact sums of the unweighted form, for eight CD
// examples at a time: the terms and the sums in float alone, which costs a
// third of the exact terms (the difference and the square in double).
//
// How far the screen may be off. With u = 2^-24 and q, c floats, the exact
// term is T = fl32(fl64(fl64(q - c)^2)), each double operation within 2^-53
// relative (no double underflows here), the float rounding within u
// relative or 2^-150 absolute below the normal range; the screen's term is
// A = fl32(fl32(q - c)^2), a float difference being exact when it is
// subnormal. So T >= A (1 - 2^-21) - 2^-148. The exact sum of n terms,
// s_k = fl32(s_{k-1} + T_k), is at least (sum of T)(1 - u)^(n-1) - n 2^-150,
// and the screen's sum at most (sum of A)(1 + u)^(n-1) + n 2^-150, so for n
// <= 1024 the exact sum is at least S' (1 - 2^-12) - 2^-130, S' being the
// screen's, and so is each exact partial sum against the screen's partial
// sum over the same terms ("?" and nominal terms are exact in both). A
// group is passed over when every lane's screened sum is past
// (bound + 2^-130) (1 + 2^-11), rounded up: every exact sum is then past the
// bound. A term that overflows in the screen overflows past 2^126 exactly,
// so the screen runs only for bounds below 2^100.
namespace {

// The float of x rounded up: the float nearest x, or the next one above
// it where that is below x (as std::nextafter towards infinity, without
// the call).
float Rounded_up(double x) {
  const float rounded = static_cast<float>(x);
  if (!(static_cast<double>(rounded) < x)) return rounded;
  if (rounded == 0.0f) return 0x1p-149f;
  std::uint32_t bits;
  std::memcpy(&bits, &rounded, sizeof bits);
  bits = rounded > 0.0f ? bits + 1 : bits - 1;
  float up;
  std::memcpy(&up, &bits, sizeof up);
  return up;
}

}  // namespace

float Screen_limit(float bound) {
  if (!(bound < 0x1p100f)) return std::numeric_limits<float>::infinity();
  return Rounded_up((static_cast<double>(bound) + 0x1p-130) * (1.0 + 0x1p-11));
}

namespace {

// Whether every lane of the eight CD examples from j is screened out.
__attribute__((target("avx2"), always_inline)) inline bool Screened_out(
    const Lane_step* steps, std::size_t count, std::size_t j, __m256 limit) {
  const __m256 ones = _mm256_set1_ps(1.0f);
  __m256 acc = _mm256_setzero_ps();
  for (std::size_t s = 0; s < count; ++s) {
    if ((s & 3) == 3 &&
        _mm256_movemask_ps(_mm256_cmp_ps(acc, limit, _CMP_GT_OQ)) == 0xFF) {
      return true;
    }
    const Lane_step& step = steps[s];
    acc = _mm256_add_ps(acc, Lane_term(step, step.single, j, ones));
  }
  return _mm256_movemask_ps(_mm256_cmp_ps(acc, limit, _CMP_GT_OQ)) == 0xFF;
}

// The screen of Screened_out for T queries at once, over the CD examples
// j..j+8V-1: each column vector loaded once serves the T queries' sums,
// all the steps through. keep[t * stride + v] gets the lanes of query t
// whose screened sum is not past its limit. kMissing: some query of the T
// holds "?" at some step. A difference of 1 stands for the term of "?"
// (1 * 1 is 1, exactly).
//
// The terms are those of Screened_out, but each numeric one is added by a
// fused multiply-add, s' = fl32(s' + D^2), D = fl32(q - c): one rounding
// instead of two. Screen_limit's margin holds all the same. With d = q - c
// exactly and u = 2^-24, |D| <= |d| (1 + u) (exact when subnormal), and
// the exact term T = fl32(fl64(fl64(d)^2)) >= d^2 (1 - 2^-53)^3 (1 - u) -
// 2^-150 >= D^2 (1 - 2^-22) - 2^-150. Each fused step rounds up by at most
// u relative or 2^-150 absolute, so the screen's sum of n terms is at most
// (sum of D^2 and of the exact terms) (1 + u)^n + n 2^-150 (1 + u)^n, and
// the exact sum at least (sum of T) (1 - u)^(n-1) - n 2^-150; for n <=
// 1024, (1 + u)^1024 and (1 - u)^-1023 being below 1 + 2^-13, the exact
// sum is again at least S' (1 - 2^-12) - 2^-130, S' the screen's, and so
// is each partial sum, which is all that Screen_limit needs ("?" and
// nominal terms are exact in both).
template <int T, int V, bool kMissing>
__attribute__((target("avx2,fma"), always_inline)) inline void Screen_block(
    const Lane_step* const* steps, std::size_t count, std::size_t j,
    const __m256* limit, std::uint8_t* keep, std::size_t stride) {
  const __m256 ones = _mm256_set1_ps(1.0f);
  __m256 acc[T][V];
  for (int t = 0; t < T; ++t) {
    for (int v = 0; v < V; ++v) acc[t][v] = _mm256_setzero_ps();
  }
  for (std::size_t s = 0; s < count; ++s) {
    const Lane_step& shared = steps[0][s];  // the column is every query's
    if (shared.numeric) {
      __m256 c[V];
      __m256 gone[V];
      for (int v = 0; v < V; ++v) {
        c[v] = _mm256_loadu_ps(shared.normalised + j + 8 * v);
        if (shared.column_missing) {
          gone[v] = _mm256_castsi256_ps(_mm256_cmpeq_epi32(
              _mm256_loadu_si256(
                  reinterpret_cast<const __m256i*>(shared.codes + j + 8 * v)),
              _mm256_setzero_si256()));
        }
      }
      for (int t = 0; t < T; ++t) {
        const Lane_step& step = steps[t][s];
        const __m256 q = _mm256_set1_ps(step.single);
        for (int v = 0; v < V; ++v) {
          __m256 d = _mm256_sub_ps(q, c[v]);
          if (shared.column_missing) d = _mm256_blendv_ps(d, ones, gone[v]);
          if (kMissing && step.query_missing) d = ones;
          acc[t][v] = _mm256_fmadd_ps(d, d, acc[t][v]);
        }
      }
    } else {
      __m256i codes[V];
      for (int v = 0; v < V; ++v) {
        codes[v] = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(shared.codes + j + 8 * v));
      }
      for (int t = 0; t < T; ++t) {
        const Lane_step& step = steps[t][s];
        const __m256i code = _mm256_set1_epi32(step.code);
        for (int v = 0; v < V; ++v) {
          __m256 term = _mm256_andnot_ps(
              _mm256_castsi256_ps(_mm256_cmpeq_epi32(codes[v], code)), ones);
          if (kMissing && step.query_missing) term = ones;
          acc[t][v] = _mm256_add_ps(acc[t][v], term);
        }
      }
    }
  }
  for (int t = 0; t < T; ++t) {
    for (int v = 0; v < V; ++v) {
      // Not past the limit, as Screened_out: a NaN sum stays.
      keep[t * stride + v] = static_cast<std::uint8_t>(
          _mm256_movemask_ps(_mm256_cmp_ps(acc[t][v], limit[t], _CMP_NGT_UQ)));
    }
  }
}

template <int T, bool kMissing>
__attribute__((target("avx2,fma"))) void Screen_rows(
    const Lane_step* const* steps, std::size_t count, std::size_t begin,
    std::size_t end, const float* limits, std::uint8_t* keep,
    std::size_t stride) {
  __m256 limit[T];
  for (int t = 0; t < T; ++t) limit[t] = _mm256_set1_ps(limits[t]);
  std::size_t j = begin;
  std::size_t g = 0;
  for (; j + 16 <= end; j += 16, g += 2) {
    Screen_block<T, 2, kMissing>(steps, count, j, limit, keep + g, stride);
  }
  for (; j + 8 <= end; j += 8, ++g) {
    Screen_block<T, 1, kMissing>(steps, count, j, limit, keep + g, stride);
  }
  if (j < end) {
    for (int t = 0; t < T; ++t) keep[t * stride + g] = 0xFF;
  }
}

template <bool kMissing>
void Screen_rows_of(int tile, const Lane_step* const* steps, std::size_t count,
                    std::size_t begin, std::size_t end, const float* limits,
                    std::uint8_t* keep, std::size_t stride) {
  switch (tile) {
    case 1:
      Screen_rows<1, kMissing>(steps, count, begin, end, limits, keep, stride);
      break;
    case 2:
      Screen_rows<2, kMissing>(steps, count, begin, end, limits, keep, stride);
      break;
    case 3:
      Screen_rows<3, kMissing>(steps, count, begin, end, limits, keep, stride);
      break;
    default:
      Screen_rows<4, kMissing>(steps, count, begin, end, limits, keep, stride);
      break;
  }
}

// Queries per register tile of Screen_tile: four queries' sums of sixteen
// examples, eight registers, beside the two column vectors.
constexpr std::size_t kScreenTile = 4;

// The screen of Screen_block for numeric steps without "?", by the squares
// expanded: the sum of (q - c)^2 over the steps is C + Q - 2 q.c, C the
// example's sum of c^2 (its norm N_j in Packed_rows, worked out once for
// the CD), Q the query's sum of q^2. Each step is then one fused
// multiply-add of the column vector by -2q into each accumulator, which
// starts at N_j, and the screened value is compared with the query's
// threshold less Q: half the work of a difference and its square.
//
// How far it may be off. With n <= kExpandedSteps steps and u = 2^-24, let
// S = sum of (q_s - c_s)^2 exactly, C and Q exactly; m_s = -2 q_s is
// exact. N_j, the double sum of the c^2 rounded to a float, is within
// 2^-23 C + 2^-150 of C. The accumulator a_s = fl32(a_{s-1} + m_s c_s)
// rounds once per step, by at most u times |a_{s-1} + m_s c_s| or 2^-150
// below the normal range, and every such value is at most (1 + u)^n times
// N_j + sum |m_s c_s| <= (2C + Q)(1 + 2u), under 2.0001 (C + Q) (2 |q c|
// <= q^2 + c^2). So a_n is within 2u C + 2.0001 n u (C + Q) + (n + 2)
// 2^-150 <= (2n + 2.1) u (C + Q) + (n + 2) 2^-150 of C - 2 q.c, and
// eps = (2n + 4) u (max N_j + Q) + 2^-120 covers it for every example of
// the range (C <= N_j (1 + 2^-22) + 2^-148). Where a_n > thr with thr >=
// L + eps - Q, L = Screen_limit(bound), S >= a_n + Q - eps > L. The exact
// sum E of the kernel (terms T >= d^2 (1 - 2^-53)^3 (1 - u) - 2^-150,
// added with (1 - u)^(n-1)) is at least S (1 - 2^-13) - 2^-139, and L >=
// (bound + 2^-130)(1 + 2^-11), so E > bound: the lane may go. thr is
// worked out in double (L + eps - Q, each operation within 2^-53 of
// L + eps + Q, far less than the 2 u (max N_j + Q) of slack in eps) and
// rounded up to a float. Where max N_j + Q is not below 2^96 (no
// accumulator may overflow, and m_s stays exact) or L is infinite, thr is
// infinite and every lane stays. Q is the double sum of the q^2
// (Sum_lanes::squares_), within 2^-47 Q of Q: that too is inside the
// slack.
constexpr std::size_t kExpandedSteps = 64;

template <int T, int V>
__attribute__((target("avx2,fma"), always_inline)) inline void Expanded_block(
    const float* group, std::size_t count, const float* factors,
    const __m256* limit, std::uint8_t* keep, std::size_t stride) {
  // group: V groups of eight of Packed_rows, (count + 1) * 8 floats each.
  const std::size_t size = (count + 1) * 8;
  __m256 acc[T][V];
  for (int v = 0; v < V; ++v) {
    const __m256 norm = _mm256_loadu_ps(group + v * size + count * 8);
    for (int t = 0; t < T; ++t) acc[t][v] = norm;
  }
  for (std::size_t s = 0; s < count; ++s) {
    __m256 c[V];
    for (int v = 0; v < V; ++v) c[v] = _mm256_loadu_ps(group + v * size + s * 8);
    for (int t = 0; t < T; ++t) {
      const __m256 m = _mm256_broadcast_ss(factors + s * T + t);
      for (int v = 0; v < V; ++v) acc[t][v] = _mm256_fmadd_ps(c[v], m, acc[t][v]);
    }
  }
  for (int t = 0; t < T; ++t) {
    for (int v = 0; v < V; ++v) {
      keep[t * stride + v] = static_cast<std::uint8_t>(
          _mm256_movemask_ps(_mm256_cmp_ps(acc[t][v], limit[t], _CMP_NGT_UQ)));
    }
  }
}

template <int T>
__attribute__((target("avx2,fma"))) void Expanded_rows(
    const Lane_step* const* steps, const Packed_rows& packed,
    std::size_t begin, std::size_t end, const float* thresholds,
    std::uint8_t* keep, std::size_t stride) {
  const std::size_t count = packed.steps;
  float factors[kExpandedSteps * T];
  for (std::size_t s = 0; s < count; ++s) {
    for (int t = 0; t < T; ++t) factors[s * T + t] = -2.0f * steps[t][s].single;
  }
  __m256 limit[T];
  for (int t = 0; t < T; ++t) limit[t] = _mm256_set1_ps(thresholds[t]);
  const std::size_t size = (count + 1) * 8;
  const float* group = packed.values.data() + begin / 8 * size;
  std::size_t j = begin;
  std::size_t g = 0;
  for (; j + 24 <= end; j += 24, g += 3, group += 3 * size) {
    Expanded_block<T, 3>(group, count, factors, limit, keep + g, stride);
  }
  for (; j + 16 <= end; j += 16, g += 2, group += 2 * size) {
    Expanded_block<T, 2>(group, count, factors, limit, keep + g, stride);
  }
  for (; j + 8 <= end; j += 8, ++g, group += size) {
    Expanded_block<T, 1>(group, count, factors, limit, keep + g, stride);
  }
  if (j < end) {
    for (int t = 0; t < T; ++t) keep[t * stride + g] = 0xFF;
  }
}

void Expanded_rows_of(int tile, const Lane_step* const* steps,
                      const Packed_rows& packed, std::size_t begin,
                      std::size_t end, const float* thresholds,
                      std::uint8_t* keep, std::size_t stride) {
  switch (tile) {
    case 1:
      Expanded_rows<1>(steps, packed, begin, end, thresholds, keep, stride);
      break;
    case 2:
      Expanded_rows<2>(steps, packed, begin, end, thresholds, keep, stride);
      break;
    case 3:
      Expanded_rows<3>(steps, packed, begin, end, thresholds, keep, stride);
      break;
    default:
      Expanded_rows<4>(steps, packed, begin, end, thresholds, keep, stride);
      break;
  }
}

// The threshold of Expanded_rows for a query of squares `squares` (Q, in
// double) over examples whose largest norm is `largest` (see above).
float Expanded_threshold(float bound, double squares, float largest,
                         std::size_t count) {
  const float limit = Screen_limit(bound);
  const double scale = squares + static_cast<double>(largest);
  if (!(scale < 0x1p96) || std::isinf(limit)) {
    return std::numeric_limits<float>::infinity();
  }
  const double eps =
      static_cast<double>(2 * count + 4) * 0x1p-24 * scale + 0x1p-120;
  return Rounded_up(static_cast<double>(limit) + eps - squares);
}

// Wide_find's exact sums of the sixteen examples of a packed group for the
// query whose values in double are value[0], value[stride], ...: the
// kernel's arithmetic, lane by lane (the difference and the square in
// double, the term rounded to a float, added in float in step order).
__attribute__((target("avx2,fma"), always_inline)) inline void Wide_exact(
    const float* group, std::size_t steps, const double* value,
    std::size_t stride, float* exact) {
  for (std::size_t half = 0; half < 16; half += 8) {
    __m256 acc = _mm256_setzero_ps();
    for (std::size_t s = 0; s < steps; ++s) {
      const __m256 c = _mm256_loadu_ps(group + s * 16 + half);
      const __m256d q = _mm256_set1_pd(value[s * stride]);
      const __m256d low =
          _mm256_sub_pd(q, _mm256_cvtps_pd(_mm256_castps256_ps128(c)));
      const __m256d high =
          _mm256_sub_pd(q, _mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)));
      acc = _mm256_add_ps(
          acc, _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(high, high)),
                               _mm256_cvtpd_ps(_mm256_mul_pd(low, low))));
    }
    _mm256_storeu_ps(exact + half, acc);
  }
}

// The expanded screen of Expanded_block on sixteen lanes, for the C
// queries of Wide_find against V groups of sixteen from `group` (the first
// example j): the same fused multiply-adds from the same norms in the same
// step order, so the threshold of Expanded_threshold (derived above
// kExpandedSteps, lane by lane) holds as it stands. The lanes kept go
// straight to their exact sums, and a bound lowered by them raises its
// threshold for the next groups at once.
template <int C, int V>
__attribute__((target("avx2,fma,avx512f"), always_inline)) inline void
Wide_block(const float* group, std::size_t steps, std::size_t j,
           std::size_t size, const float* factors,
           const Wide_query* const* queries, float largest, __m512* limit,
           Sum_lanes::Pruning* const* pruning,
           std::vector<Wide_hit>* const* hits) {
  const std::size_t stride = (steps + 1) * 16;
  __m512 acc[C][V];
  for (int v = 0; v < V; ++v) {
    const __m512 norm = _mm512_loadu_ps(group + v * stride + steps * 16);
    for (int c = 0; c < C; ++c) acc[c][v] = norm;
  }
  for (std::size_t s = 0; s < steps; ++s) {
    __m512 column[V];
    for (int v = 0; v < V; ++v)
      column[v] = _mm512_loadu_ps(group + v * stride + s * 16);
    for (int c = 0; c < C; ++c) {
      const __m512 m = _mm512_set1_ps(factors[s * C + c]);
      for (int v = 0; v < V; ++v)
        acc[c][v] = _mm512_fmadd_ps(column[v], m, acc[c][v]);
    }
  }
  for (int v = 0; v < V; ++v) {
    const std::size_t at = j + 16 * static_cast<std::size_t>(v);
    // The lanes past the last example hold no example.
    const unsigned valid = at + 16 <= size
                               ? 0xFFFFu
                               : (at >= size ? 0u : (1u << (size - at)) - 1u);
    for (int c = 0; c < C; ++c) {
      // Not past the threshold (a NaN stays).
      const unsigned kept = valid & static_cast<unsigned>(_mm512_cmp_ps_mask(
                                        acc[c][v], limit[c], _CMP_NGT_UQ));
      if (kept == 0) continue;
      float exact[16];
      Wide_exact(group + v * stride, steps, queries[c]->value.data(), 1, exact);
      if (Take_hits(exact, kept, at, *pruning[c], *hits[c])) {
        limit[c] = _mm512_set1_ps(Expanded_threshold(
            pruning[c]->bound, queries[c]->squares, largest, steps));
      }
    }
  }
}

template <int C>
__attribute__((target("avx2,fma,avx512f"))) void Wide_rows(
    const Packed_wide& packed, const Wide_query* const* queries,
    std::size_t begin, std::size_t end, Sum_lanes::Pruning* const* pruning,
    std::vector<Wide_hit>* const* hits) {
  const std::size_t steps = packed.steps;
  float factors[kExpandedSteps * C];
  for (std::size_t s = 0; s < steps; ++s) {
    for (int c = 0; c < C; ++c) factors[s * C + c] = queries[c]->factors[s];
  }
  __m512 limit[C];
  for (int c = 0; c < C; ++c) {
    limit[c] = _mm512_set1_ps(Expanded_threshold(
        pruning[c]->bound, queries[c]->squares, packed.largest, steps));
  }
  const std::size_t stride = (steps + 1) * 16;
  std::size_t g = begin / 16;
  const std::size_t last = std::min((end + 15) / 16, (packed.size + 15) / 16);
  for (; g + 2 <= last; g += 2) {
    Wide_block<C, 2>(packed.values.data() + g * stride, steps, g * 16,
                     packed.size, factors, queries, packed.largest, limit,
                     pruning, hits);
  }
  for (; g < last; ++g) {
    Wide_block<C, 1>(packed.values.data() + g * stride, steps, g * 16,
                     packed.size, factors, queries, packed.largest, limit,
                     pruning, hits);
  }
}

__attribute__((target("avx2"))) void Sums_avx2(
    const Lane_step* steps, std::size_t count, std::size_t begin,
    std::size_t end, float* sums, Sum_lanes::Pruning* pruning, bool divide,
    const std::uint8_t* keep = nullptr) {
  const __m256 ones = _mm256_set1_ps(1.0f);
  const bool screen = pruning != nullptr && !divide && count <= kScreenedSteps;
  float screened_bound = std::numeric_limits<float>::quiet_NaN();
  __m256 limit = _mm256_set1_ps(std::numeric_limits<float>::infinity());
  std::size_t j = begin;
  for (; j + 8 <= end; j += 8) {
    if (keep != nullptr && keep[(j - begin) / 8] == 0) {
      _mm256_storeu_ps(sums + (j - begin),
                       _mm256_set1_ps(std::numeric_limits<float>::infinity()));
      continue;
    }
    if (screen) {
      if (!(pruning->bound == screened_bound)) {
        screened_bound = pruning->bound;
        limit = _mm256_set1_ps(Screen_limit(screened_bound));
      }
      if (Screened_out(steps, count, j, limit)) {
        _mm256_storeu_ps(
            sums + (j - begin),
            _mm256_set1_ps(std::numeric_limits<float>::infinity()));
        continue;
      }
    }
    __m256 acc = _mm256_setzero_ps();
    bool pruned = false;
    for (std::size_t s = 0; s < count; ++s) {
      if (pruning != nullptr && (s & 3) == 3) {
        // Sums only grow: once every lane is past the bound, none of them
        // can reach the highest similarity.
        const __m256 past =
            _mm256_cmp_ps(acc, _mm256_set1_ps(pruning->bound), _CMP_GT_OQ);
        if (_mm256_movemask_ps(past) == 0xFF) {
          pruned = true;
          break;
        }
      }
      const Lane_step& step = steps[s];
      if (step.query_missing) {
        acc = divide ? Add_divided(acc, ones, step.weight)
                     : _mm256_add_ps(acc, ones);
        continue;
      }
      __m256 term;
      if (step.numeric) {
        const __m256 c = _mm256_loadu_ps(step.normalised + j);
        const __m256d q = _mm256_set1_pd(step.query);
        const __m256d low =
            _mm256_sub_pd(q, _mm256_cvtps_pd(_mm256_castps256_ps128(c)));
        const __m256d high =
            _mm256_sub_pd(q, _mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)));
        term = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(high, high)),
                               _mm256_cvtpd_ps(_mm256_mul_pd(low, low)));
        if (step.column_missing) {
          const __m256i codes = _mm256_loadu_si256(
              reinterpret_cast<const __m256i*>(step.codes + j));
          const __m256 missing = _mm256_castsi256_ps(
              _mm256_cmpeq_epi32(codes, _mm256_setzero_si256()));
          term = _mm256_blendv_ps(term, ones, missing);
        }
      } else {
        const __m256i codes = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(step.codes + j));
        const __m256 equal = _mm256_castsi256_ps(
            _mm256_cmpeq_epi32(codes, _mm256_set1_epi32(step.code)));
        term = _mm256_andnot_ps(equal, ones);
      }
      acc = divide ? Add_divided(acc, term, step.weight)
                   : _mm256_add_ps(acc, term);
    }
    if (pruned) {
      _mm256_storeu_ps(sums + (j - begin),
                       _mm256_set1_ps(std::numeric_limits<float>::infinity()));
      continue;
    }
    _mm256_storeu_ps(sums + (j - begin), acc);
    if (pruning != nullptr && pruning->follow) {
      float lanes[8];
      _mm256_storeu_ps(lanes, acc);
      for (float lane : lanes) pruning->See(lane);
    }
  }
  for (; j < end; ++j) {
    float acc = 0.0f;
    for (std::size_t s = 0; s < count; ++s) {
      const Lane_step& step = steps[s];
      float term;
      if (step.query_missing) {
        term = 1.0f;
      } else if (step.numeric) {
        const double d = step.query - static_cast<double>(step.normalised[j]);
        term = step.codes[j] == kMissingCode ? 1.0f : static_cast<float>(d * d);
      } else {
        term = step.codes[j] == step.code ? 0.0f : 1.0f;
      }
      acc = divide ? static_cast<float>(static_cast<double>(acc) +
                                        static_cast<double>(term) / step.weight)
                   : acc + term;
    }
    sums[j - begin] = acc;
    if (pruning != nullptr && pruning->follow) pruning->See(acc);
  }
}

__attribute__((target("avx2"))) float Smallest_avx2(const float* values,
                                                    std::size_t n) {
  __m256 low = _mm256_set1_ps(values[0]);
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8)
    low = _mm256_min_ps(low, _mm256_loadu_ps(values + j));
  float lanes[8];
  _mm256_storeu_ps(lanes, low);
  float result = lanes[0];
  for (float lane : lanes) result = std::min(result, lane);
  for (; j < n; ++j) result = std::min(result, values[j]);
  return result;
}

__attribute__((target("avx2,popcnt"))) void Count_avx2(
    const float* sums, const Code* classes, std::size_t n, float low,
    float high, bool zeros, Code own, std::size_t* inside,
    std::size_t* agreeing) {
  const __m256 lo = _mm256_set1_ps(low);
  const __m256 hi = _mm256_set1_ps(high);
  const __m256 zero_mask =
      zeros ? _mm256_castsi256_ps(_mm256_set1_epi32(-1)) : _mm256_setzero_ps();
  const __m256i mine = _mm256_set1_epi32(own);
  std::size_t in = 0;
  std::size_t agree = 0;
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256 s = _mm256_loadu_ps(sums + j);
    const __m256 between = _mm256_and_ps(_mm256_cmp_ps(s, lo, _CMP_GE_OQ),
                                         _mm256_cmp_ps(s, hi, _CMP_LE_OQ));
    const __m256 is_zero = _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_EQ_OQ);
    const __m256 votes = _mm256_blendv_ps(between, zero_mask, is_zero);
    const __m256 same = _mm256_castsi256_ps(_mm256_cmpeq_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(classes + j)),
        mine));
    in += static_cast<std::size_t>(
        __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(votes))));
    agree += static_cast<std::size_t>(__builtin_popcount(
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_and_ps(votes, same)))));
  }
  for (; j < n; ++j) {
    const bool votes =
        sums[j] == 0.0f ? zeros : (sums[j] >= low && sums[j] <= high);
    in += votes;
    agree += votes && classes[j] == own;
  }
  *inside = in;
  *agreeing = agree;
}

}  // namespace

float Largest(const float* values, std::size_t n) {
  float result = values[0];
  for (std::size_t j = 1; j < n; ++j) result = std::max(result, values[j]);
  return result;
}

float Smallest(bool avx2, const float* values, std::size_t n) {
  if (avx2) return Smallest_avx2(values, n);
  float result = values[0];
  for (std::size_t j = 1; j < n; ++j) result = std::min(result, values[j]);
  return result;
}

void Count_in_interval(bool avx2, const float* sums, const Code* classes,
                       std::size_t n, float low, float high, bool zeros,
                       Code own, std::size_t* inside, std::size_t* agreeing) {
  if (avx2) {
    Count_avx2(sums, classes, n, low, high, zeros, own, inside, agreeing);
    return;
  }
  std::size_t in = 0;
  std::size_t agree = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const bool votes =
        sums[j] == 0.0f ? zeros : (sums[j] >= low && sums[j] <= high);
    in += votes;
    agree += votes && classes[j] == own;
  }
  *inside = in;
  *agreeing = agree;
}

bool Sum_lanes::Prepare(const Similarity_plan& plan, const CD_columns& cd,
                        const Code* query, const Value_codes& codes) {
  using Kind = Similarity_plan::Kind;
  steps_.clear();
  divide_ = plan.param == 3;
  query_missing_ = false;
  squares_ = 0.0;
  if (!plan.avx2 || (plan.param != 1 && plan.param != 3)) return false;
  for (const Similarity_plan::Step& step : plan.steps) {
    const std::size_t k = step.attribute;
    // Distance-table and match steps take the scalar loop (a gather from
    // the tables is no faster).
    if (step.kind == Kind::kMatch || step.kind == Kind::kTable) {
      steps_.clear();
      return false;
    }
    const Code q = query[k];
    steps_.push_back(Lane_step{
        step.kind == Kind::kNumeric, q == kMissingCode, cd.missing[k] > 0,
        static_cast<double>(codes.Normalised(k, q)), q, cd.normalised[k].data(),
        cd.code[k].data(), step.weight, codes.Normalised(k, q)});
    query_missing_ |= q == kMissingCode;
    const double single = codes.Normalised(k, q);
    squares_ += single * single;
  }
  return true;
}

void Sum_lanes::Sums(std::size_t begin, std::size_t end, float* sums) const {
  Sums_avx2(steps_.data(), steps_.size(), begin, end, sums, nullptr, divide_);
}

void Sum_lanes::Pruned_sums(std::size_t begin, std::size_t end, float* sums,
                            Pruning& pruning) const {
  Sums_avx2(steps_.data(), steps_.size(), begin, end, sums, &pruning, divide_);
}

bool Sum_lanes::Screens() const {
  // The tile adds its terms by fused multiply-adds, which the processor
  // may lack (Avx2_forms asks it the same way).
  return !steps_.empty() && !divide_ && steps_.size() <= kScreenedSteps &&
         __builtin_cpu_supports("fma");
}

void Sum_lanes::Screen_tile(const Sum_lanes* const* lanes, const float* bounds,
                            std::size_t count, std::size_t begin,
                            std::size_t end, std::uint8_t* keep,
                            std::size_t stride, const Packed_rows* packed) {
  // The expanded form over the packed rows from a whole group of eight,
  // for the tile's queries without "?" (the packed rows hold no "?" and
  // every step is numeric).
  const bool expanded = packed != nullptr && !packed->empty() &&
                        begin % 8 == 0 && count > 0 &&
                        lanes[0]->steps_.size() == packed->steps;
  for (std::size_t first = 0; first < count; first += kScreenTile) {
    const std::size_t tile = std::min(kScreenTile, count - first);
    const Lane_step* steps[kScreenTile];
    float limits[kScreenTile];
    bool missing = false;
    for (std::size_t t = 0; t < tile; ++t) {
      const Sum_lanes& query = *lanes[first + t];
      steps[t] = query.steps_.data();
      missing |= query.query_missing_;
    }
    const std::size_t count_steps = lanes[first]->steps_.size();
    std::uint8_t* rows = keep + first * stride;
    if (expanded && !missing) {
      for (std::size_t t = 0; t < tile; ++t) {
        limits[t] = Expanded_threshold(bounds[first + t],
                                       lanes[first + t]->squares_,
                                       packed->largest, count_steps);
      }
      Expanded_rows_of(static_cast<int>(tile), steps, *packed, begin, end,
                       limits, rows, stride);
      continue;
    }
    for (std::size_t t = 0; t < tile; ++t) {
      limits[t] = Screen_limit(bounds[first + t]);
    }
    if (missing) {
      Screen_rows_of<true>(static_cast<int>(tile), steps, count_steps, begin,
                           end, limits, rows, stride);
    } else {
      Screen_rows_of<false>(static_cast<int>(tile), steps, count_steps, begin,
                            end, limits, rows, stride);
    }
  }
}

void Sum_lanes::Kept_sums(std::size_t begin, std::size_t end,
                          const std::uint8_t* keep, float* sums) const {
  Sums_avx2(steps_.data(), steps_.size(), begin, end, sums, nullptr, divide_,
            keep);
}

void Sum_lanes::Pruning::See(float sum) {
  const float similarity = Similarity_of_sum(sum);
  if (similarity <= top) return;
  top = similarity;
  bound = Largest_sum_reaching(top);
}

float Largest_sum_reaching(float similarity) {
  float s =
      static_cast<float>(1.0 / (static_cast<double>(similarity) * similarity));
  while (s > 0 && Similarity_of_sum(s) < similarity)
    s = std::nextafter(s, 0.0f);
  for (;;) {
    const float next =
        std::nextafter(s, std::numeric_limits<float>::infinity());
    if (Similarity_of_sum(next) < similarity) break;
    s = next;
  }
  return s;
}

void Packed_rows::Make(const Similarity_plan& plan, const CD_columns& cd) {
  steps = plan.steps.size();
  values = {};
  largest = 0.0f;
  if (steps == 0 || steps > kExpandedSteps || cd.size() == 0) return;
  for (const Similarity_plan::Step& step : plan.steps) {
    if (step.kind != Similarity_plan::Kind::kNumeric ||
        cd.missing[step.attribute] > 0) {
      return;
    }
  }
  const std::size_t size = (steps + 1) * 8;
  values.assign((cd.size() + 7) / 8 * size, 0.0f);
  for (std::size_t j = 0; j < cd.size(); ++j) {
    float* group = values.data() + j / 8 * size + j % 8;
    double sum = 0.0;
    for (std::size_t s = 0; s < steps; ++s) {
      const float c = cd.normalised[plan.steps[s].attribute][j];
      group[s * 8] = c;
      sum += static_cast<double>(c) * c;
    }
    group[steps * 8] = static_cast<float>(sum);
    largest = std::max(largest, group[steps * 8]);
  }
}

void Packed_wide::Make(const Similarity_plan& plan, const CD_columns& cd) {
  steps = plan.steps.size();
  size = cd.size();
  values = {};
  largest = 0.0f;
  if (steps == 0 || steps > kExpandedSteps || size == 0) return;
  for (const Similarity_plan::Step& step : plan.steps) {
    if (step.kind != Similarity_plan::Kind::kNumeric ||
        cd.missing[step.attribute] > 0) {
      return;
    }
  }
  const std::size_t group_size = (steps + 1) * kLanes;
  values.assign((size + kLanes - 1) / kLanes * group_size, 0.0f);
  for (std::size_t i = 0; i < size; ++i) {
    float* group = values.data() + i / kLanes * group_size + i % kLanes;
    double sum = 0.0;
    for (std::size_t s = 0; s < steps; ++s) {
      const float c = cd.normalised[plan.steps[s].attribute][i];
      group[s * kLanes] = c;
      sum += static_cast<double>(c) * c;
    }
    group[steps * kLanes] = static_cast<float>(sum);
    largest = std::max(largest, group[steps * kLanes]);
  }
}

void Packed_wide::Gather(const Packed_wide& from,
                         const std::vector<std::uint32_t>& order) {
  steps = from.steps;
  size = order.size();
  largest = 0.0f;
  if (from.empty() || size == 0) {
    values.clear();
    return;
  }
  const std::size_t group_size = (steps + 1) * kLanes;
  // The storage of the last gathering is used again (every search within
  // a subset gathers its own examples).
  values.resize((size + kLanes - 1) / kLanes * group_size);
  std::fill(values.end() - static_cast<std::ptrdiff_t>(group_size),
            values.end(), 0.0f);
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t j = order[i];
    const float* in = from.values.data() + j / kLanes * group_size + j % kLanes;
    float* out = values.data() + i / kLanes * group_size + i % kLanes;
    for (std::size_t s = 0; s <= steps; ++s) out[s * kLanes] = in[s * kLanes];
    largest = std::max(largest, out[steps * kLanes]);
  }
}

bool Wide_query::Prepare(const Similarity_plan& plan, const Code* row,
                         const Value_codes& codes) {
  const std::size_t steps = plan.steps.size();
  factors.resize(steps);
  value.resize(steps);
  squares = 0.0;
  for (std::size_t s = 0; s < steps; ++s) {
    const Similarity_plan::Step& step = plan.steps[s];
    const Code code = row[step.attribute];
    if (step.kind != Similarity_plan::Kind::kNumeric || code == kMissingCode)
      return false;
    // As Sum_lanes::Prepare: the float query, its double, its square.
    const float q = codes.Normalised(step.attribute, code);
    factors[s] = -2.0f * q;
    value[s] = static_cast<double>(q);
    squares += static_cast<double>(q) * static_cast<double>(q);
  }
  return true;
}

bool Wide_forms() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma");
}

void Wide_find(const Packed_wide& packed, const Wide_query* const* queries,
               std::size_t count, std::size_t begin, std::size_t end,
               Sum_lanes::Pruning* const* pruning,
               std::vector<Wide_hit>* const* hits) {
  if (packed.empty() || begin >= end) return;
  switch (count) {
    case 0:
      break;
    case 1:
      Wide_rows<1>(packed, queries, begin, end, pruning, hits);
      break;
    case 2:
      Wide_rows<2>(packed, queries, begin, end, pruning, hits);
      break;
    case 3:
      Wide_rows<3>(packed, queries, begin, end, pruning, hits);
      break;
    case 4:
      Wide_rows<4>(packed, queries, begin, end, pruning, hits);
      break;
    case 5:
      Wide_rows<5>(packed, queries, begin, end, pruning, hits);
      break;
    case 6:
      Wide_rows<6>(packed, queries, begin, end, pruning, hits);
      break;
    case 7:
      Wide_rows<7>(packed, queries, begin, end, pruning, hits);
      break;
    default:
      Wide_rows<8>(packed, queries, begin, end, pruning, hits);
      break;
  }
}

void Distance_sums(const Similarity_plan& plan, const CD_columns& cd,
                   const Code* query, const Value_codes& codes,
                   const Distance_tables& tables, std::size_t begin,
                   std::size_t end, float* sums, Sum_lanes& lanes) {
  if (lanes.Prepare(plan, cd, query, codes)) {
    lanes.Sums(begin, end, sums);
    return;
  }
  if (Table_sums(plan, cd, query, codes, tables, begin, end, sums, nullptr)) {
    return;
  }
  for (std::size_t start = begin; start < end; start += kBlock) {
    Block_sums(plan.avx2, plan, cd, query, codes, tables, start,
               std::min(kBlock, end - start), sums + (start - begin));
  }
}

[[gnu::always_inline]] inline void Similarities_of_sums_body(float* values,
                                                             std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    const double root = std::sqrt(static_cast<double>(values[j]));
    values[j] = root == 0.0 ? 10000.0f : static_cast<float>(1.0 / root);
  }
}
QEN_KERNEL_FORMS(Similarities_of_sums, (float* values, std::size_t n),
                 (values, n))

void Similarities(const Similarity_plan& plan, const CD_columns& cd,
                  const Code* query, const Value_codes& codes,
                  const Distance_tables& tables, std::size_t begin,
                  std::size_t end, float* out, Sum_lanes& lanes) {
  if (plan.param == 1 || plan.param == 3) {
    if (lanes.Prepare(plan, cd, query, codes)) {
      lanes.Sums(begin, end, out);
      Similarities_of_sums(plan.avx2, out, end - begin);
      return;
    }
  }
  if (plan.param == 1) {
    Distance_sums(plan, cd, query, codes, tables, begin, end, out, lanes);
    Similarities_of_sums(plan.avx2, out, end - begin);
    return;
  }
  float acc[kBlock];
  for (std::size_t start = begin; start < end; start += kBlock) {
    const std::size_t n = std::min(kBlock, end - start);
    Block_sums(plan.avx2, plan, cd, query, codes, tables, start, n, acc);
    float* result = out + (start - begin);
    if (plan.param == 3) {
      for (std::size_t j = 0; j < n; ++j) result[j] = Similarity_of_sum(acc[j]);
    } else if (plan.denominator == 0) {
      std::fill(result, result + n, 1.0f);
    } else {
      for (std::size_t j = 0; j < n; ++j) {
        result[j] =
            static_cast<float>(static_cast<double>(acc[j]) / plan.denominator);
      }
    }
  }
}

}  // namespace qen

#undef QEN_KERNEL_FORMS
#undef QEN_KERNEL_PARAMS
