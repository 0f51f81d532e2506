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
                          const Value_codes& codes, bool wide,
                          const Batch_grid* grid) {
  count_ = 0;
  grid_ = nullptr;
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
  grid_ = nullptr;
  if (grid != nullptr && grid->on() && wide_ && grid->steps() == steps) {
    const std::size_t words = grid->words();
    grid_words_.assign(words * count, 0);
    grid_norms_.assign(count, 0);
    grid_columns_.resize(words);
    bool on = true;
    for (std::size_t w = 0; w < words; ++w) {
      grid_columns_[w] = grid->word(w);
      for (std::size_t q = 0; q < count; ++q) {
        const std::int32_t low = grid->Place(2 * w, single_[2 * w * count + q]);
        const std::int32_t high =
            2 * w + 1 < steps
                ? grid->Place(2 * w + 1, single_[(2 * w + 1) * count + q])
                : 0;
        on = on && low >= 0 && high >= 0;
        grid_words_[w * count + q] =
            static_cast<std::uint32_t>(2 * low) |
            (static_cast<std::uint32_t>(2 * high) << 16);
        grid_norms_[q] += std::int64_t{low} * low + std::int64_t{high} * high;
      }
    }
    if (on) grid_ = grid;
  }
  return true;
}

// The grid: with g grid units a normalised unit (scale_), a value x of a
// step whose least value is lo lies at A = round(y), y = fl(fl(x - lo) g)
// (x and lo floats, the operations in double), |y - (x - lo) g| <= 2^-51
// (m + 1/4) <= 2^-36 for the largest grid value m < 2^14, and A is taken
// only for y in [-1/4, m + 1/4], so |A - (x - lo) g| <= 1/2 + 2^-36. For
// a query and a CD example the exact difference d = x_q - x_c of a step is
// ((x_q - lo) - (x_c - lo)), so the grid difference is within 1 + 2^-35
// of g d and, over n steps, the grid difference vector within e = sqrt(n)
// (1 + 2^-35) of g times the exact one (error_ rounds it up). With I the
// integer squared length of the grid difference vector, cn + qn - 2 c . q
// (the sums of squares of the example's and the query's grid values and
// their dot product: exact, as every word holds two values of at most m,
// and 2 w m^2 < 2^30 for w words, so neither cn, qn nor 2 c . q, nor any
// partial sum from -cn up to 2 c . q - cn, leaves 32 bits; the doubled
// query values 2 m < 2^15 fit their 16), the exact difference vector is at
// least (sqrt(I) - e) / g long. The kernel's exact sum E of the terms
// fl32(fl64(fl64(x_q - x_c)^2)) added in float is at least D^2 (1 -
// 2^-53)^3 (1 - 2^-24)^n - n 2^-150 >= D^2 (1 - 2^-12) - 2^-130 for n <=
// 1024, D^2 the sum of the d^2. So where sqrt(I) > g r + e, r = sqrt((bound
// + 2^-130) / (1 - 2^-12)), E > bound: the example may be passed over.
// Threshold works L = (g r + e)^2 out in double and rounds it up by 2^-40,
// far above the few roundings of 2^-53 on the way; I is an integer, so I >
// floor(L) is I > L, and the example is kept when 2 c . q - cn >= qn -
// floor(L).
bool Batch_grid::Reset(const Similarity_plan& plan, const Code* const* rows,
                       std::size_t count, const Value_codes& codes) {
  on_ = false;
  attribute_.clear();
  lo_.clear();
  words_.clear();
  norms_.clear();
  rows_.clear();
  const std::size_t steps = plan.steps.size();
  if (!plan.avx2 || plan.param != 1 || steps == 0 ||
      steps > Batch_lanes::kSteps || !__builtin_cpu_supports("fma") ||
      !__builtin_cpu_supports("avx512f") ||
      !__builtin_cpu_supports("avx512vnni")) {
    return false;
  }
  std::vector<double> hi(steps, -std::numeric_limits<double>::infinity());
  lo_.assign(steps, std::numeric_limits<double>::infinity());
  for (const Similarity_plan::Step& step : plan.steps) {
    if (step.kind != Similarity_plan::Kind::kNumeric) return false;
    attribute_.push_back(step.attribute);
  }
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t s = 0; s < steps; ++s) {
      const Code code = rows[i][attribute_[s]];
      // An example with "?" is never screened (Batch_lanes::Prepare).
      if (code == kMissingCode) continue;
      const float value = codes.Normalised(attribute_[s], code);
      if (!std::isfinite(value)) return false;
      lo_[s] = std::min(lo_[s], static_cast<double>(value));
      hi[s] = std::max(hi[s], static_cast<double>(value));
    }
  }
  double width = 0;
  for (std::size_t s = 0; s < steps; ++s) {
    if (hi[s] >= lo_[s]) {
      width = std::max(width, hi[s] - lo_[s]);
    } else {
      lo_[s] = 0;  // no value: nothing goes on the grid there
    }
  }
  const std::size_t words = (steps + 1) / 2;
  std::int64_t most = 1;
  while (most < 16383 && std::int64_t{2} * static_cast<std::int64_t>(words) *
                                 (most + 1) * (most + 1) <
                             (std::int64_t{1} << 30)) {
    ++most;
  }
  if (!(width > 0)) return false;
  scale_ = static_cast<double>(most) / width;
  if (!std::isfinite(scale_)) return false;
  most_ = static_cast<std::int32_t>(most);
  error_ = std::sqrt(static_cast<double>(steps)) * (1.0 + 0x1p-30);
  words_.assign(words, {});
  on_ = true;
  return true;
}

std::int32_t Batch_grid::Place(std::size_t s, float value) const {
  const double y = (static_cast<double>(value) - lo_[s]) * scale_;
  if (!(y >= -0.25 && y <= static_cast<double>(most_) + 0.25)) return -1;
  return static_cast<std::int32_t>(std::nearbyint(y));
}

bool Batch_grid::Follow(const CD_columns& cd) {
  if (!on_) return false;
  const std::size_t n = cd.size();
  if (n < size()) {
    on_ = false;
    return false;
  }
  const std::size_t steps = attribute_.size();
  for (std::size_t j = size(); j < n; ++j) {
    std::int32_t norm = 0;
    for (std::size_t w = 0; w < words_.size(); ++w) {
      const std::int32_t low =
          Place(2 * w, cd.normalised[attribute_[2 * w]][j]);
      const std::int32_t high =
          2 * w + 1 < steps
              ? Place(2 * w + 1, cd.normalised[attribute_[2 * w + 1]][j])
              : 0;
      if (low < 0 || high < 0) {
        on_ = false;
        return false;
      }
      words_[w].push_back(static_cast<std::uint32_t>(low) |
                          (static_cast<std::uint32_t>(high) << 16));
      norm += low * low + high * high;
    }
    norms_.push_back(-norm);
    for (std::size_t s = 0; s < steps; ++s)
      rows_.push_back(cd.normalised[attribute_[s]][j]);
  }
  return true;
}

std::int32_t Batch_grid::Threshold(float bound, std::int64_t qn) const {
  constexpr std::int32_t kAll = std::numeric_limits<std::int32_t>::min();
  if (!(bound < 0x1p100f)) return kAll;
  const double radius =
      std::sqrt((static_cast<double>(bound) + 0x1p-130) / (1.0 - 0x1p-12));
  const double reach = scale_ * radius + error_;
  const double limit = reach * reach * (1.0 + 0x1p-40);
  if (!(limit < 0x1p31)) return kAll;
  const std::int64_t t = qn - static_cast<std::int64_t>(limit);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      t, kAll, std::numeric_limits<std::int32_t>::max()));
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
      Take_hits(&sum, 1, j, pruning[q0 + c], found[q0 + c]);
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
      if (Take_hits(exact, kept, at, pruning[q0 + c], found[q0 + c])) {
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
      if (Take_hits(exact, kept, at, pruning[q0 + c], found[q0 + c])) {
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

// Against the grid (Batch_grid): the grid words of a block of CD examples
// multiplied with a query's doubled ones by integer dot products (two
// steps a word), exact, from minus the examples' sums of squares, each word
// vector loaded once for C queries; a lane below the query's threshold
// (Batch_grid::Threshold) may be passed over, the others get their exact
// sums from the grid's copy of the CD example (one cache line, where the
// columns would take one a step).
struct Grid_view {
  const Batch_grid* grid;
  const std::uint32_t* const* words;  // the CD's, per word
  std::size_t word_count;
  const std::uint32_t* query_words;  // [word * count + q], doubled
  const std::int64_t* query_norms;
  std::size_t count;
  std::size_t steps;
  const double* value;
};

// The lanes of queries q0..q0+C-1 against the V vectors of CD examples from
// j that the grid cannot pass over, into kept[c * V + v]; whether any is.
// Nothing of it is held in vector registers across a call (which would
// keep every accumulator in memory). W: the words, where the compiler
// unrolls them (0: g.word_count, a loop).
template <int C, int V, int W>
__attribute__((target("avx2,fma,avx512f,avx512vnni"),
               always_inline)) inline bool
Grid_screen(const Grid_view& g, std::size_t q0, std::size_t j,
            const std::int32_t* limit, std::uint16_t* kept) {
  __m512i acc[C][V];
  for (int v = 0; v < V; ++v) {
    const __m512i start = _mm512_loadu_si512(g.grid->norms() + j + 16 * v);
    for (int c = 0; c < C; ++c) acc[c][v] = start;
  }
  const std::uint32_t* const* words = g.words;
  const std::size_t word_count = W > 0 ? W : g.word_count;
  const std::size_t count = g.count;
  const std::uint32_t* q = g.query_words + q0;
  for (std::size_t w = 0; w < word_count; ++w, q += count) {
    const std::uint32_t* at = words[w] + j;
    __m512i column[V];
    for (int v = 0; v < V; ++v) column[v] = _mm512_loadu_si512(at + 16 * v);
    for (int c = 0; c < C; ++c) {
      const __m512i query = _mm512_set1_epi32(static_cast<int>(q[c]));
      for (int v = 0; v < V; ++v)
        acc[c][v] = _mm512_dpwssd_epi32(acc[c][v], column[v], query);
    }
  }
  __mmask16 any = 0;
  for (int c = 0; c < C; ++c) {
    const __m512i least = _mm512_set1_epi32(limit[c]);
    for (int v = 0; v < V; ++v) {
      const __mmask16 mask = _mm512_cmpge_epi32_mask(acc[c][v], least);
      kept[c * V + v] = mask;
      any = _kor_mask16(any, mask);
    }
  }
  return any != 0;
}

// The exact sums of the lanes Grid_screen kept, taken in order.
template <int C, int V>
__attribute__((noinline)) void Grid_keep(const Grid_view& g, std::size_t q0,
                                         std::size_t j,
                                         const std::uint16_t* kept,
                                         std::int32_t* limit,
                                         Sum_lanes::Pruning* pruning,
                                         std::vector<Found>* found) {
  for (int c = 0; c < C; ++c) {
    for (int v = 0; v < V; ++v) {
      const unsigned mask = kept[c * V + v];
      if (mask == 0) continue;
      const std::size_t at = j + 16 * static_cast<std::size_t>(v);
      float exact[16];
      for (unsigned rest = mask; rest != 0; rest &= rest - 1) {
        const int i = __builtin_ctz(rest);
        exact[i] = g.grid->Exact(at + static_cast<std::size_t>(i),
                                 g.value + q0 + c, g.count);
      }
      if (Take_hits(exact, mask, at, pruning[q0 + c], found[q0 + c])) {
        limit[c] =
            g.grid->Threshold(pruning[q0 + c].bound, g.query_norms[q0 + c]);
      }
    }
  }
}

template <int C, int W>
__attribute__((target("avx2,fma,avx512f,avx512vnni"))) void Find_grid(
    const Grid_view& g, std::size_t q0, std::size_t from, std::size_t to,
    Sum_lanes::Pruning* pruning, std::vector<Found>* found) {
  std::int32_t limit[C];
  for (int c = 0; c < C; ++c) {
    limit[c] = g.grid->Threshold(pruning[q0 + c].bound, g.query_norms[q0 + c]);
  }
  std::uint16_t kept[C * 2];
  std::size_t j = from;
  for (; j + 32 <= to; j += 32) {
    if (Grid_screen<C, 2, W>(g, q0, j, limit, kept))
      Grid_keep<C, 2>(g, q0, j, kept, limit, pruning, found);
  }
  for (; j + 16 <= to; j += 16) {
    if (Grid_screen<C, 1, W>(g, q0, j, limit, kept))
      Grid_keep<C, 1>(g, q0, j, kept, limit, pruning, found);
  }
  for (; j < to; ++j) {
    for (int c = 0; c < C; ++c) {
      const float sum = g.grid->Exact(j, g.value + q0 + c, g.count);
      Take_hits(&sum, 1, j, pruning[q0 + c], found[q0 + c]);
    }
  }
}

}  // namespace

void Batch_lanes::Within(float* sums, std::size_t from, std::size_t to) const {
  // The CD would hold example r's normalised values, those of single_.
  const std::size_t steps = columns_.size();
  for (std::size_t q = std::max<std::size_t>(from, 1); q < std::min(to, count_);
       ++q) {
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
  if (grid_ != nullptr && to <= grid_->size()) {
    const Grid_view g{grid_,
                      grid_columns_.data(),
                      grid_columns_.size(),
                      grid_words_.data(),
                      grid_norms_.data(),
                      count_,
                      steps,
                      value_.data()};
    const auto tiles = [&]<int W>() {
      for (std::size_t start = from; start < to; start += kTile) {
        const std::size_t end = std::min(to, start + kTile);
        std::size_t q = 0;
        for (; q + kChunk <= count_; q += kChunk)
          Find_grid<kChunk, W>(g, q, start, end, pruning, found);
        for (; q < count_; ++q)
          Find_grid<1, W>(g, q, start, end, pruning, found);
      }
    };
    // Up to 16 attributes the words are unrolled: Qen2 on the generated
    // 100,000 (16 attributes), one core, took 16.7 s with the loop, 12.5 s
    // unrolled (load 76).
    switch (g.word_count) {
      case 1:
        tiles.template operator()<1>();
        break;
      case 2:
        tiles.template operator()<2>();
        break;
      case 3:
        tiles.template operator()<3>();
        break;
      case 4:
        tiles.template operator()<4>();
        break;
      case 5:
        tiles.template operator()<5>();
        break;
      case 6:
        tiles.template operator()<6>();
        break;
      case 7:
        tiles.template operator()<7>();
        break;
      case 8:
        tiles.template operator()<8>();
        break;
      default:
        tiles.template operator()<0>();
        break;
    }
    return;
  }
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
