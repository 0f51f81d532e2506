#include "fast/batch_kernel.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace qen {

bool Batch_lanes::Applies(const Similarity_plan& plan, const CD_columns& cd) {
  if (!plan.avx2 || plan.param != 1 || plan.steps.size() > kSteps ||
      plan.steps.empty() || !__builtin_cpu_supports("fma")) {
    return false;
  }
  for (const Similarity_plan::Step& step : plan.steps) {
    if (step.kind != Similarity_plan::Kind::kNumeric ||
        cd.missing[step.attribute] > 0) {
      return false;
    }
  }
  return true;
}

bool Batch_lanes::Missing(const Similarity_plan& plan, const Code* row) {
  for (const Similarity_plan::Step& step : plan.steps) {
    if (row[step.attribute] == kMissingCode) return true;
  }
  return false;
}

bool Batch_lanes::Prepare(const Similarity_plan& plan, const CD_columns& cd,
                          const Code* const* rows, std::size_t count,
                          const Value_codes& codes, bool wide) {
  count_ = 0;
  if (!plan.avx2 || plan.param != 1 || plan.steps.size() > kSteps ||
      count == 0 || !__builtin_cpu_supports("fma")) {
    return false;
  }
  const std::size_t steps = plan.steps.size();
  columns_.resize(steps);
  single_.resize(steps * count);
  value_.resize(steps * count);
  for (std::size_t s = 0; s < steps; ++s) {
    const Similarity_plan::Step& step = plan.steps[s];
    const std::size_t k = step.attribute;
    if (step.kind != Similarity_plan::Kind::kNumeric || cd.missing[k] > 0)
      return false;
    columns_[s] = cd.normalised[k].data();
    for (std::size_t q = 0; q < count; ++q) {
      const Code code = rows[q][k];
      if (code == kMissingCode) return false;
      single_[s * count + q] = codes.Normalised(k, code);
      value_[s * count + q] = static_cast<double>(single_[s * count + q]);
    }
  }
  count_ = count;
  wide_ = wide && __builtin_cpu_supports("avx512f");
  return true;
}

namespace {

using Found = Batch_lanes::Found;

// Examples of the batch screened together against one block of CD
// examples: each column vector loaded once serves all of them.
constexpr std::size_t kChunk = 4;

// Every kLook steps the screen looks whether every sum of the block is
// past its limit already (sums only grow, so a block past the limits after
// some steps is past them after all). A look costs a compare per sum
// vector and pays back only when all 128 sums of a block are past: on the
// generated 50,000 (16 numeric attributes, spread 60) looks before steps 6,
// 10 and 14 (or 8 and 12, or 4, 8 and 12) made Qen2 slower than none
// (4.4 to 4.7 s against 4.8 to 8 s, one core), so 16 attributes take none.
constexpr std::size_t kLook = 16;

// The exact sums of CD examples from j (their lanes of `exact`, kept by
// bit i of `kept` for example j + i) seen by query p: the least of them
// lowers the bound first (the others cannot lower it further), then each
// goes to `found` when it is not past the bound. Returns whether the bound
// moved.
inline bool Take(const float* exact, unsigned kept, std::size_t j,
                 Sum_lanes::Pruning& p, std::vector<Found>& found) {
  float least = std::numeric_limits<float>::infinity();
  for (unsigned rest = kept; rest != 0; rest &= rest - 1)
    least = std::min(least, exact[__builtin_ctz(rest)]);
  // A sum past the bound has a lower similarity than the top: See would
  // keep both, and none of the sums can go to `found`.
  if (!(least <= p.bound)) return false;
  const float before = p.bound;
  if (p.follow) p.See(least);
  for (; kept != 0; kept &= kept - 1) {
    const int i = __builtin_ctz(kept);
    if (exact[i] <= p.bound) {
      found.push_back(
          {static_cast<std::uint32_t>(j + static_cast<std::size_t>(i)),
           exact[i]});
    }
  }
  return !(p.bound == before);
}

// The exact sum of CD example j for one query, as the kernel works it out:
// each difference and square in double, rounded to a float, added in float
// in step order.
inline float Exact_one(const float* const* columns, std::size_t steps,
                       const double* value, std::size_t count, std::size_t j) {
  float acc = 0.0f;
  for (std::size_t s = 0; s < steps; ++s) {
    const double d = value[s * count] - static_cast<double>(columns[s][j]);
    acc += static_cast<float>(d * d);
  }
  return acc;
}

// The CD examples from..to-1 that no vector block covers, one by one.
inline void Tail(const float* const* columns, std::size_t steps,
                 const double* value, std::size_t count, std::size_t q0,
                 std::size_t queries, std::size_t from, std::size_t to,
                 Sum_lanes::Pruning* pruning, std::vector<Found>* found) {
  for (std::size_t j = from; j < to; ++j) {
    for (std::size_t c = 0; c < queries; ++c) {
      const float sum = Exact_one(columns, steps, value + q0 + c, count, j);
      Take(&sum, 1, j, pruning[q0 + c], found[q0 + c]);
    }
  }
}

// The screen's terms are the float squares of float differences, each
// added by a fused multiply-add, in step order, for at most kSteps of them:
// those of the kernel's tiled screen (Sum_lanes::Screen_tile), so
// Screen_limit's margin, derived in kernel.cc above Screen_block, holds
// here as well, for every partial sum too.

// Eight lanes (AVX2 with fused multiply-adds).
__attribute__((target("avx2,fma"), always_inline)) inline __m256 Exact8(
    const float* const* columns, std::size_t steps, const double* value,
    std::size_t count, std::size_t j) {
  __m256 acc = _mm256_setzero_ps();
  for (std::size_t s = 0; s < steps; ++s) {
    const __m256 c = _mm256_loadu_ps(columns[s] + j);
    const __m256d q = _mm256_set1_pd(value[s * count]);
    const __m256d low =
        _mm256_sub_pd(q, _mm256_cvtps_pd(_mm256_castps256_ps128(c)));
    const __m256d high =
        _mm256_sub_pd(q, _mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)));
    const __m256 term =
        _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(high, high)),
                        _mm256_cvtpd_ps(_mm256_mul_pd(low, low)));
    acc = _mm256_add_ps(acc, term);
  }
  return acc;
}

// Queries q0..q0+C-1 against the V vectors of CD examples from j.
template <int C, int V>
__attribute__((target("avx2,fma"), always_inline)) inline void Block8(
    const float* const* columns, std::size_t steps, const float* single,
    const double* value, std::size_t count, std::size_t q0, std::size_t j,
    float* screened, __m256* limit, Sum_lanes::Pruning* pruning,
    std::vector<Found>* found) {
  __m256 acc[C][V];
  for (int c = 0; c < C; ++c) {
    for (int v = 0; v < V; ++v) acc[c][v] = _mm256_setzero_ps();
  }
  std::size_t s = 0;
  for (std::size_t look = kLook;; look += kLook) {
    const std::size_t until = std::min(look, steps);
    for (; s < until; ++s) {
      __m256 column[V];
      for (int v = 0; v < V; ++v)
        column[v] = _mm256_loadu_ps(columns[s] + j + 8 * v);
      const float* q = single + s * count + q0;
      for (int c = 0; c < C; ++c) {
        const __m256 query = _mm256_broadcast_ss(q + c);
        for (int v = 0; v < V; ++v) {
          const __m256 d = _mm256_sub_ps(query, column[v]);
          acc[c][v] = _mm256_fmadd_ps(d, d, acc[c][v]);
        }
      }
    }
    if (s == steps) break;
    int past = 0xFF;
    for (int c = 0; c < C; ++c) {
      for (int v = 0; v < V; ++v) {
        past &=
            _mm256_movemask_ps(_mm256_cmp_ps(acc[c][v], limit[c], _CMP_GT_OQ));
      }
    }
    if (past == 0xFF) return;
  }
  for (int c = 0; c < C; ++c) {
    for (int v = 0; v < V; ++v) {
      // Not past the limit (a NaN sum stays).
      const unsigned kept = static_cast<unsigned>(
          _mm256_movemask_ps(_mm256_cmp_ps(acc[c][v], limit[c], _CMP_NGT_UQ)));
      if (kept == 0) continue;
      const std::size_t at = j + 8 * static_cast<std::size_t>(v);
      float exact[8];
      _mm256_storeu_ps(exact,
                       Exact8(columns, steps, value + q0 + c, count, at));
      if (Take(exact, kept, at, pruning[q0 + c], found[q0 + c])) {
        screened[c] = pruning[q0 + c].bound;
        limit[c] = _mm256_set1_ps(Screen_limit(screened[c]));
      }
    }
  }
}

template <int C>
__attribute__((target("avx2,fma"))) void Find8(
    const float* const* columns, std::size_t steps, const float* single,
    const double* value, std::size_t count, std::size_t q0, std::size_t from,
    std::size_t to, Sum_lanes::Pruning* pruning, std::vector<Found>* found) {
  float screened[C];
  __m256 limit[C];
  for (int c = 0; c < C; ++c) {
    screened[c] = pruning[q0 + c].bound;
    limit[c] = _mm256_set1_ps(Screen_limit(screened[c]));
  }
  std::size_t j = from;
  for (; j + 16 <= to; j += 16) {
    Block8<C, 2>(columns, steps, single, value, count, q0, j, screened, limit,
                 pruning, found);
  }
  for (; j + 8 <= to; j += 8) {
    Block8<C, 1>(columns, steps, single, value, count, q0, j, screened, limit,
                 pruning, found);
  }
  Tail(columns, steps, value, count, q0, C, j, to, pruning, found);
}

// Sixteen lanes (AVX-512F, which has AVX2 and fused multiply-adds too).
template <int C, int V>
__attribute__((target("avx2,fma,avx512f"), always_inline)) inline void Block16(
    const float* const* columns, std::size_t steps, const float* single,
    const double* value, std::size_t count, std::size_t q0, std::size_t j,
    float* screened, __m512* limit, Sum_lanes::Pruning* pruning,
    std::vector<Found>* found) {
  __m512 acc[C][V];
  for (int c = 0; c < C; ++c) {
    for (int v = 0; v < V; ++v) acc[c][v] = _mm512_setzero_ps();
  }
  std::size_t s = 0;
  for (std::size_t look = kLook;; look += kLook) {
    const std::size_t until = std::min(look, steps);
    for (; s < until; ++s) {
      __m512 column[V];
      for (int v = 0; v < V; ++v)
        column[v] = _mm512_loadu_ps(columns[s] + j + 16 * v);
      const float* q = single + s * count + q0;
      for (int c = 0; c < C; ++c) {
        const __m512 query = _mm512_set1_ps(q[c]);
        for (int v = 0; v < V; ++v) {
          const __m512 d = _mm512_sub_ps(query, column[v]);
          acc[c][v] = _mm512_fmadd_ps(d, d, acc[c][v]);
        }
      }
    }
    if (s == steps) break;
    // The masks of the sums past their limits, and-ed pairwise, so that
    // the compares need not wait for each other.
    __mmask16 past[C * V];
    for (int c = 0; c < C; ++c) {
      for (int v = 0; v < V; ++v)
        past[c * V + v] = _mm512_cmp_ps_mask(acc[c][v], limit[c], _CMP_GT_OQ);
    }
    for (int width = 1; width < C * V; width *= 2) {
      for (int i = 0; i + width < C * V; i += 2 * width)
        past[i] = _kand_mask16(past[i], past[i + width]);
    }
    if (past[0] == 0xFFFF) return;
  }
  for (int c = 0; c < C; ++c) {
    for (int v = 0; v < V; ++v) {
      const unsigned kept = static_cast<unsigned>(
          _mm512_cmp_ps_mask(acc[c][v], limit[c], _CMP_NGT_UQ));
      if (kept == 0) continue;
      const std::size_t at = j + 16 * static_cast<std::size_t>(v);
      float exact[16];
      _mm256_storeu_ps(exact,
                       Exact8(columns, steps, value + q0 + c, count, at));
      _mm256_storeu_ps(exact + 8,
                       Exact8(columns, steps, value + q0 + c, count, at + 8));
      if (Take(exact, kept, at, pruning[q0 + c], found[q0 + c])) {
        screened[c] = pruning[q0 + c].bound;
        limit[c] = _mm512_set1_ps(Screen_limit(screened[c]));
      }
    }
  }
}

template <int C>
__attribute__((target("avx2,fma,avx512f"))) void Find16(
    const float* const* columns, std::size_t steps, const float* single,
    const double* value, std::size_t count, std::size_t q0, std::size_t from,
    std::size_t to, Sum_lanes::Pruning* pruning, std::vector<Found>* found) {
  float screened[C];
  __m512 limit[C];
  for (int c = 0; c < C; ++c) {
    screened[c] = pruning[q0 + c].bound;
    limit[c] = _mm512_set1_ps(Screen_limit(screened[c]));
  }
  std::size_t j = from;
  for (; j + 32 <= to; j += 32) {
    Block16<C, 2>(columns, steps, single, value, count, q0, j, screened, limit,
                  pruning, found);
  }
  for (; j + 16 <= to; j += 16) {
    Block16<C, 1>(columns, steps, single, value, count, q0, j, screened, limit,
                  pruning, found);
  }
  Tail(columns, steps, value, count, q0, C, j, to, pruning, found);
}

}  // namespace

void Batch_lanes::Within(float* sums) const {
  // The CD would hold example r's normalised values, those of single_.
  const std::size_t steps = columns_.size();
  for (std::size_t q = 1; q < count_; ++q) {
    for (std::size_t r = 0; r < q; ++r) {
      float acc = 0.0f;
      for (std::size_t s = 0; s < steps; ++s) {
        const double d = value_[s * count_ + q] -
                         static_cast<double>(single_[s * count_ + r]);
        acc += static_cast<float>(d * d);
      }
      sums[q * count_ + r] = acc;
    }
  }
}

void Batch_lanes::Find(std::size_t from, std::size_t to,
                       Sum_lanes::Pruning* pruning,
                       std::vector<Found>* found) const {
  const std::size_t steps = columns_.size();
  const float* const* columns = columns_.data();
  for (std::size_t start = from; start < to; start += kTile) {
    const std::size_t end = std::min(to, start + kTile);
    std::size_t q = 0;
    for (; q + kChunk <= count_; q += kChunk) {
      if (wide_) {
        Find16<kChunk>(columns, steps, single_.data(), value_.data(), count_, q,
                       start, end, pruning, found);
      } else {
        Find8<kChunk>(columns, steps, single_.data(), value_.data(), count_, q,
                      start, end, pruning, found);
      }
    }
    for (; q < count_; ++q) {
      if (wide_) {
        Find16<1>(columns, steps, single_.data(), value_.data(), count_, q,
                  start, end, pruning, found);
      } else {
        Find8<1>(columns, steps, single_.data(), value_.data(), count_, q,
                 start, end, pruning, found);
      }
    }
  }
}

}  // namespace qen
