// Each function has a scalar form and an AVX2 form that decide alike: they
// only compare floats (ordered comparisons, as the scalar operators) and
// take minima, so both give the same answers bit for bit.
#include "fast/acceptance_kernel.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "fast/kernel.h"
#include "fast/lane_term.h"

namespace qen {
namespace {

// The eight bytes 0 or 1 of the eight bits of a mask, lowest bit first.
constexpr std::array<std::uint64_t, 256> Byte_masks() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned m = 0; m < 256; ++m) {
    std::uint64_t bytes = 0;
    for (unsigned b = 0; b < 8; ++b) {
      if ((m >> b) & 1u) bytes |= std::uint64_t{1} << (8 * b);
    }
    table[m] = bytes;
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kByteMasks = Byte_masks();

void Mark_scalar(const float* low, const Code* klass, const float* high,
                 const float* sums, std::size_t n, char* acceptable,
                 Sum_extremes* all, Sum_extremes* accepted) {
  for (std::size_t j = 0; j < n; ++j) {
    const bool a = low[j] >= high[static_cast<std::size_t>(klass[j])];
    acceptable[j] = a;
    const float s = sums[j];
    if (s == 0.0f) {
      all->zero = true;
      if (a) accepted->zero = true;
    } else {
      all->positive = true;
      all->lowest = std::min(all->lowest, s);
      if (a) {
        accepted->positive = true;
        accepted->lowest = std::min(accepted->lowest, s);
      }
    }
  }
}

// The High bounds of eight classes: from a table of up to 16 classes by
// two permutations of its halves (a class below 8 takes the first, the
// others the second), else by a gather.
template <int kTable>
__attribute__((target("avx2"), always_inline)) inline __m256 High_of(
    const float* high, __m256i k, __m256 first, __m256 second) {
  if constexpr (kTable == 8) {
    return _mm256_permutevar8x32_ps(first, k);
  } else if constexpr (kTable == 16) {
    const __m256 upper =
        _mm256_castsi256_ps(_mm256_cmpgt_epi32(k, _mm256_set1_epi32(7)));
    return _mm256_blendv_ps(_mm256_permutevar8x32_ps(first, k),
                            _mm256_permutevar8x32_ps(second, k), upper);
  } else {
    return _mm256_i32gather_ps(high, k, 4);
  }
}

template <int kTable>
__attribute__((target("avx2"))) bool Mark_avx2(
    const float* low, const Code* klass, const float* high, const float* sums,
    std::size_t n, char* acceptable, Sum_extremes* all,
    Sum_extremes* accepted) {
  __m256 first = _mm256_setzero_ps();
  __m256 second = _mm256_setzero_ps();
  if constexpr (kTable == 8 || kTable == 16) first = _mm256_loadu_ps(high);
  if constexpr (kTable == 16) second = _mm256_loadu_ps(high + 8);
  const __m256 inf = _mm256_set1_ps(std::numeric_limits<float>::infinity());
  const __m256 zero = _mm256_setzero_ps();
  __m256 lowest = inf;
  __m256 lowest_accepted = inf;
  unsigned zeros = 0, zeros_accepted = 0, positives = 0, positives_accepted = 0;
  unsigned any = 0;
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256i k =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(klass + j));
    const __m256 taken =
        _mm256_cmp_ps(_mm256_loadu_ps(low + j),
                      High_of<kTable>(high, k, first, second), _CMP_GE_OQ);
    const unsigned t = static_cast<unsigned>(_mm256_movemask_ps(taken));
    std::memcpy(acceptable + j, &kByteMasks[t], 8);
    any |= t;
    const __m256 s = _mm256_loadu_ps(sums + j);
    const __m256 is_zero = _mm256_cmp_ps(s, zero, _CMP_EQ_OQ);
    // A 0 is left out of the minima: +inf in its lane.
    const __m256 positive = _mm256_blendv_ps(s, inf, is_zero);
    lowest = _mm256_min_ps(lowest, positive);
    lowest_accepted =
        _mm256_min_ps(lowest_accepted, _mm256_blendv_ps(inf, positive, taken));
    const unsigned z = static_cast<unsigned>(_mm256_movemask_ps(is_zero));
    zeros |= z;
    zeros_accepted |= z & t;
    positives |= ~z & 0xFFu;
    positives_accepted |= ~z & t;
  }
  float lanes[8];
  float lanes_accepted[8];
  _mm256_storeu_ps(lanes, lowest);
  _mm256_storeu_ps(lanes_accepted, lowest_accepted);
  for (int i = 0; i < 8; ++i) {
    all->lowest = std::min(all->lowest, lanes[i]);
    accepted->lowest = std::min(accepted->lowest, lanes_accepted[i]);
  }
  all->zero |= zeros != 0;
  accepted->zero |= zeros_accepted != 0;
  all->positive |= positives != 0;
  accepted->positive |= positives_accepted != 0;
  Mark_scalar(low + j, klass + j, high, sums + j, n - j, acceptable + j, all,
              accepted);
  for (std::size_t i = j; i < n; ++i) any |= acceptable[i] != 0;
  return any != 0;
}

void Collect_scalar(const float* sums, const char* acceptable, std::size_t n,
                    Reaching reach, std::size_t first,
                    std::vector<std::size_t>& out) {
  for (std::size_t j = 0; j < n; ++j) {
    if (acceptable != nullptr && !acceptable[j]) continue;
    const float s = sums[j];
    if (s == 0.0f ? reach.zeros : s <= reach.bound) out.push_back(first + j);
  }
}

__attribute__((target("avx2"))) void Collect_avx2(
    const float* sums, const char* acceptable, std::size_t n, Reaching reach,
    std::size_t first, std::vector<std::size_t>& out) {
  const __m256 bound = _mm256_set1_ps(reach.bound);
  const __m256 zero = _mm256_setzero_ps();
  const unsigned zeros_too = reach.zeros ? 0xFFu : 0u;
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m256 s = _mm256_loadu_ps(sums + j);
    const unsigned z = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_cmp_ps(s, zero, _CMP_EQ_OQ)));
    const unsigned within = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_cmp_ps(s, bound, _CMP_LE_OQ)));
    unsigned m = (within & ~z) | (z & zeros_too);
    if (acceptable != nullptr && m != 0) {
      std::uint64_t bytes;
      std::memcpy(&bytes, acceptable + j, 8);
      unsigned taken = 0;
      for (unsigned b = 0; b < 8; ++b) {
        taken |= static_cast<unsigned>((bytes >> (8 * b)) & 1u) << b;
      }
      m &= taken;
    }
    while (m != 0) {
      out.push_back(first + j + static_cast<std::size_t>(__builtin_ctz(m)));
      m &= m - 1;
    }
  }
  Collect_scalar(sums + j, acceptable == nullptr ? nullptr : acceptable + j,
                 n - j, reach, first + j, out);
}

// The margin of Weighted_screen. With u = 2^-24, q and c floats, d = q - c
// exactly and w a weight (1 to 100), the exact sum rounds each double
// operation (the difference, its square, the quotient, the sum) within
// 2^-53 relative and each float result within u relative or 2^-150
// absolute: s_k = fl32(fl64(s_{k-1} + fl64(T_k / w))), T_k =
// fl32(fl64(fl64(d)^2)) >= d^2 (1 - 2^-51) (1 - u) - 2^-150, so s_n >= (sum
// of d^2 / w) (1 - u)^n (1 - 2^-50)^n - n 2^-149. The screen's term is
// fl32(fl32(D^2) r) with D = fl32(q - c), |D| <= |d| (1 + u) (exact when
// subnormal), r = fl32(1 / w) <= (1 / w) (1 + u): at most (d^2 / w)
// (1 + u)^5 + 2^-148; its sum of n terms at most (sum of d^2 / w)
// (1 + u)^(n+4) + n 2^-147. "?" and nominal terms (1 or 0 for d^2) are
// bounded alike. For n <= 1024, (2n + 5) u < 2^-12, so the exact sum is at
// least S' (1 - 2^-12) - 2^-130, S' the screen's, and so is each exact
// partial sum against the screen's over the same terms: what Screen_limit
// needs. A term that overflows in the screen is past 2^128 / 100 exactly,
// beyond the bounds below 2^100 for which Screen_limit screens at all.
}  // namespace

bool Weighted_screen::Prepare(const Similarity_plan& plan, const CD_columns& cd,
                              const Code* query, const Value_codes& codes) {
  using Kind = Similarity_plan::Kind;
  steps_.clear();
  if (!plan.avx2 || plan.param != 3 || plan.steps.size() > kScreenedSteps) {
    return false;
  }
  for (const Similarity_plan::Step& step : plan.steps) {
    if (step.kind != Kind::kNumeric && step.kind != Kind::kNominal) {
      steps_.clear();
      return false;
    }
    const std::size_t k = step.attribute;
    const Code q = query[k];
    steps_.push_back(Step{step.kind == Kind::kNumeric, q == kMissingCode,
                          cd.missing[k] > 0, codes.Normalised(k, q), q,
                          static_cast<float>(1.0 / step.weight),
                          cd.normalised[k].data(), cd.code[k].data()});
  }
  return !steps_.empty();
}

__attribute__((target("avx2"))) void Weighted_screen::Screen(
    std::size_t begin, std::size_t end, float bound, std::uint8_t* keep) const {
  const __m256 limit = _mm256_set1_ps(Screen_limit(bound));
  const __m256 ones = _mm256_set1_ps(1.0f);
  const std::size_t count = steps_.size();
  std::size_t j = begin;
  std::size_t g = 0;
  // Four groups at a time, so that their sums do not wait for each other:
  // the four leave off together once each is past the limit. A group past
  // it stays past it (its terms are at least 0, and float addition is
  // monotone), so each byte of `keep` is the one group by group gives.
  constexpr std::size_t kGroups = 4;
  for (; j + 8 * kGroups <= end; j += 8 * kGroups, g += kGroups) {
    __m256 acc[kGroups];
    for (std::size_t k = 0; k < kGroups; ++k) acc[k] = _mm256_setzero_ps();
    bool out = false;
    for (std::size_t s = 0; s < count; ++s) {
      if ((s & 3) == 3) {
        int past = 0xFF;
        for (std::size_t k = 0; k < kGroups; ++k) {
          past &= _mm256_movemask_ps(_mm256_cmp_ps(acc[k], limit, _CMP_GT_OQ));
        }
        if (past == 0xFF) {
          out = true;
          break;
        }
      }
      const Step& step = steps_[s];
      const __m256 reciprocal = _mm256_set1_ps(step.reciprocal);
      for (std::size_t k = 0; k < kGroups; ++k) {
        const __m256 term = Lane_term(step, step.query, j + 8 * k, ones);
        acc[k] = _mm256_add_ps(acc[k], _mm256_mul_ps(term, reciprocal));
      }
    }
    for (std::size_t k = 0; k < kGroups; ++k) {
      keep[g + k] = out ? 0
                        : static_cast<std::uint8_t>(_mm256_movemask_ps(
                              _mm256_cmp_ps(acc[k], limit, _CMP_NGT_UQ)));
    }
  }
  for (; j + 8 <= end; j += 8, ++g) {
    __m256 acc = _mm256_setzero_ps();
    bool out = false;
    for (std::size_t s = 0; s < count; ++s) {
      if ((s & 3) == 3 &&
          _mm256_movemask_ps(_mm256_cmp_ps(acc, limit, _CMP_GT_OQ)) == 0xFF) {
        out = true;
        break;
      }
      const Step& step = steps_[s];
      const __m256 term = Lane_term(step, step.query, j, ones);
      acc = _mm256_add_ps(acc,
                          _mm256_mul_ps(term, _mm256_set1_ps(step.reciprocal)));
    }
    // Not past the limit: kept (a NaN sum too).
    keep[g] = out ? 0
                  : static_cast<std::uint8_t>(_mm256_movemask_ps(
                        _mm256_cmp_ps(acc, limit, _CMP_NGT_UQ)));
  }
  if (j < end) keep[g] = 0xFF;
}

bool Mark_acceptable(bool avx2, const float* low, const Code* klass,
                     const float* high, std::size_t classes, const float* sums,
                     std::size_t n, char* acceptable, Sum_extremes* all,
                     Sum_extremes* accepted) {
  if (avx2) {
    if (classes <= 8) {
      return Mark_avx2<8>(low, klass, high, sums, n, acceptable, all, accepted);
    }
    if (classes <= 16) {
      return Mark_avx2<16>(low, klass, high, sums, n, acceptable, all,
                           accepted);
    }
    return Mark_avx2<0>(low, klass, high, sums, n, acceptable, all, accepted);
  }
  Mark_scalar(low, klass, high, sums, n, acceptable, all, accepted);
  for (std::size_t j = 0; j < n; ++j) {
    if (acceptable[j]) return true;
  }
  return false;
}

float Highest_similarity(const Sum_extremes& e) {
  float highest = -std::numeric_limits<float>::infinity();
  if (e.positive) highest = Similarity_of_sum(e.lowest);
  if (e.zero) highest = std::max(highest, 10000.0f);
  return highest;
}

Reaching Sums_reaching(float t) {
  // Every sum, +inf included, gives a similarity of at least 0.
  if (!(t > 0.0f)) {
    return {std::numeric_limits<float>::infinity(), true};
  }
  return {Largest_sum_reaching(t), 10000.0f >= t};
}

void Collect_reaching(bool avx2, const float* sums, const char* acceptable,
                      std::size_t n, Reaching reach, std::size_t first,
                      std::vector<std::size_t>& out) {
  if (avx2) {
    Collect_avx2(sums, acceptable, n, reach, first, out);
  } else {
    Collect_scalar(sums, acceptable, n, reach, first, out);
  }
}

}  // namespace qen
