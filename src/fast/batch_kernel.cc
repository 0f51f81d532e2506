#include "fast/batch_kernel.h"

#include <immintrin.h>

#include <cmath>
#include <limits>

namespace qen {

bool Batch_lanes::Prepare(const Similarity_plan& plan, const CD_columns& cd,
                          const Code* const* rows, std::size_t count,
                          const Value_codes& codes) {
  count_ = 0;
  if (!plan.avx2 || plan.param != 1 || plan.steps.size() > kSteps ||
      count == 0) {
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
  return true;
}

namespace {

// Examples of the batch screened together against a group of eight CD
// examples (their sums are held in registers).
constexpr std::size_t kChunk = 4;

// The exact sums of the eight CD examples from j for one query, as the
// kernel works them out: each difference and square in double, rounded to
// a float, added in float in step order.
__attribute__((target("avx2"))) inline __m256 Exact_sums(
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

// Queries q0..q0+C-1 of the batch against the CD examples from..to-1.
// The screen's terms are the float squares of float differences added in
// float, those of the kernel's own screen, for at most kSteps of them, so
// Screen_limit's margin (derived in kernel.cc) holds here as well.
template <int C>
__attribute__((target("avx2"))) void Chunk_sums(
    const float* const* columns, std::size_t steps, const float* single,
    const double* value, std::size_t count, std::size_t q0, std::size_t from,
    std::size_t to, float* sums, std::size_t stride,
    Sum_lanes::Pruning* pruning) {
  float screened[C];
  __m256 limit[C];
  for (int c = 0; c < C; ++c) {
    screened[c] = pruning[q0 + c].bound;
    limit[c] = _mm256_set1_ps(Screen_limit(screened[c]));
  }
  const __m256 infinity =
      _mm256_set1_ps(std::numeric_limits<float>::infinity());
  std::size_t j = from;
  for (; j + 8 <= to; j += 8) {
    __m256 acc[C];
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) acc[c] = _mm256_setzero_ps();
    for (std::size_t s = 0; s < steps; ++s) {
      if ((s & 3) == 3) {
        int past = 0xFF;
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) {
          past &=
              _mm256_movemask_ps(_mm256_cmp_ps(acc[c], limit[c], _CMP_GT_OQ));
        }
        if (past == 0xFF) break;
      }
      const __m256 column = _mm256_loadu_ps(columns[s] + j);
      const float* q = single + s * count + q0;
#pragma GCC unroll 4
      for (int c = 0; c < C; ++c) {
        const __m256 d = _mm256_sub_ps(_mm256_broadcast_ss(q + c), column);
        acc[c] = _mm256_add_ps(acc[c], _mm256_mul_ps(d, d));
      }
    }
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) {
      float* out = sums + (q0 + c) * stride + (j - from);
      if (_mm256_movemask_ps(_mm256_cmp_ps(acc[c], limit[c], _CMP_GT_OQ)) ==
          0xFF) {
        _mm256_storeu_ps(out, infinity);
        continue;
      }
      const __m256 exact = Exact_sums(columns, steps, value + q0 + c, count, j);
      _mm256_storeu_ps(out, exact);
      Sum_lanes::Pruning& p = pruning[q0 + c];
      if (!p.follow) continue;
      float lanes[8];
      _mm256_storeu_ps(lanes, exact);
      for (const float lane : lanes) p.See(lane);
      if (!(p.bound == screened[c])) {
        screened[c] = p.bound;
        limit[c] = _mm256_set1_ps(Screen_limit(screened[c]));
      }
    }
  }
  for (; j < to; ++j) {
    for (int c = 0; c < C; ++c) {
      float acc = 0.0f;
      for (std::size_t s = 0; s < steps; ++s) {
        const double d =
            value[s * count + q0 + c] - static_cast<double>(columns[s][j]);
        acc += static_cast<float>(d * d);
      }
      sums[(q0 + c) * stride + (j - from)] = acc;
      if (pruning[q0 + c].follow) pruning[q0 + c].See(acc);
    }
  }
}

}  // namespace

void Batch_lanes::Pruned_sums(std::size_t from, std::size_t to, float* sums,
                              std::size_t stride,
                              Sum_lanes::Pruning* pruning) const {
  const std::size_t steps = columns_.size();
  std::size_t q = 0;
  for (; q + kChunk <= count_; q += kChunk) {
    Chunk_sums<kChunk>(columns_.data(), steps, single_.data(), value_.data(),
                       count_, q, from, to, sums, stride, pruning);
  }
  for (; q < count_; ++q) {
    Chunk_sums<1>(columns_.data(), steps, single_.data(), value_.data(), count_,
                  q, from, to, sums, stride, pruning);
  }
}

}  // namespace qen
