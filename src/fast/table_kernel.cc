#include "fast/table_kernel.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "fast/parallel.h"

namespace qen {

bool Table_lanes::Prepare(const Similarity_plan& plan, const CD_columns& cd,
                          const Code* query, const Value_codes& codes,
                          const Distance_tables& tables) {
  steps_.clear();
  query_.clear();
  rows_.clear();
  if (!plan.avx2 || plan.param != 1 ||
      std::none_of(plan.steps.begin(), plan.steps.end(),
                   [](const Similarity_plan::Step& step) {
                     return step.kind == Similarity_plan::Kind::kTable;
                   })) {
    return false;
  }
  bool table = false;
  for (const Similarity_plan::Step& step : plan.steps) {
    const std::size_t k = step.attribute;
    const Code q = query[k];
    Step s{Kind::kNumeric, false, nullptr, nullptr, nullptr, 0};
    Query_step one{q == kMissingCode, q, 0.0};
    switch (step.kind) {
      case Similarity_plan::Kind::kNumeric:
        s.column_missing = cd.missing[k] > 0;
        s.normalised = cd.normalised[k].data();
        s.codes = cd.code[k].data();
        one.value = static_cast<double>(codes.Normalised(k, q));
        break;
      case Similarity_plan::Kind::kNominal:
        s.kind = Kind::kNominal;
        s.codes = cd.code[k].data();
        break;
      case Similarity_plan::Kind::kTable: {
        // The row of the query's index: "?" has its own row (every term
        // 1), and so has a value that is not declared.
        const float* row = tables.Row(k, tables.Index(codes, k, q));
        const std::size_t size = tables.Row_size(k);
        if (row == nullptr || size == 0) {
          steps_.clear();
          query_.clear();
          return false;
        }
        s.kind = size <= 8    ? Kind::kTable8
                 : size <= 16 ? Kind::kTable16
                              : Kind::kTableGather;
        s.index = cd.index[k].data();
        s.row = rows_.size();
        rows_.insert(rows_.end(), row, row + size);
        // A permute reads a whole register: the lanes past the row are
        // there, and never chosen (every index is below `size`).
        rows_.resize(s.row + std::max<std::size_t>(size <= 8 ? 8 : 16, size),
                     0.0f);
        table = true;
        break;
      }
      case Similarity_plan::Kind::kMatch:
        steps_.clear();
        query_.clear();
        return false;
    }
    steps_.push_back(s);
    query_.push_back(one);
  }
  if (!table) {
    steps_.clear();
    query_.clear();
  }
  return table;
}

void Table_cd::Clear() {
  size_ = 0;
  steps_ = 0;
  screened_.clear();
  held_.clear();
  bytes_.clear();
}

bool Table_cd::Pack(const Similarity_plan& plan, const CD_columns& cd,
                    const Distance_tables& tables, Thread_team* team) {
  Clear();
  if (!plan.avx2 || plan.param != 1 || plan.steps.size() > kScreenSteps)
    return false;
  const std::size_t n = cd.size() / 16 * 16;
  if (n == 0) return false;
  // The steps packed: tables of at most eight indices of which the CD
  // holds at most four, each held index given its place 0..3 among them.
  std::vector<std::uint32_t> screened;
  std::vector<std::array<std::int8_t, 8>> place_of;
  for (std::size_t s = 0; s < plan.steps.size(); ++s) {
    const Similarity_plan::Step& step = plan.steps[s];
    if (step.kind == Similarity_plan::Kind::kMatch) return false;
    if (step.kind != Similarity_plan::Kind::kTable) continue;
    const std::size_t size = tables.Row_size(step.attribute);
    if (size == 0 || tables.Row(step.attribute, 0) == nullptr) return false;
    if (size > 8) continue;
    const int* index = cd.index[step.attribute].data();
    unsigned seen = 0;
    for (std::size_t j = 0; j < n; ++j) {
      const int v = index[j];
      if (v < 0 || v >= 8) return false;  // none is: each is below size
      seen |= 1u << v;
    }
    if (std::popcount(seen) > 4) continue;
    std::array<std::int8_t, 8> place;
    place.fill(-1);
    std::array<std::int8_t, 4> held;
    held.fill(-1);
    std::int8_t next = 0;
    for (int v = 0; v < 8; ++v) {
      if ((seen >> v & 1u) == 0) continue;
      held[static_cast<std::size_t>(next)] = static_cast<std::int8_t>(v);
      place[static_cast<std::size_t>(v)] = next++;
    }
    screened.push_back(static_cast<std::uint32_t>(s));
    place_of.push_back(place);
    held_.push_back(held);
  }
  const std::size_t m = screened.size();
  if (m == 0) {
    Clear();
    return false;
  }
  const std::size_t groups = (m + 3) / 4;
  // A slot of the last four without a step holds place 0 of its slot,
  // whose term in every query's table is 0.
  bytes_.assign(n / 16 * groups * 64, 0);
  for (std::size_t b = 0; b < n / 16; ++b) {
    std::uint8_t* out = bytes_.data() + (b * groups + groups - 1) * 64;
    for (std::size_t e = 0; e < 16; ++e) {
      for (std::size_t slot = m - (groups - 1) * 4; slot < 4; ++slot)
        out[4 * e + slot] = static_cast<std::uint8_t>(4 * slot);
    }
  }
  // Pieces of blocks on the team.
  constexpr std::size_t kPiece = 256;
  const std::size_t blocks = n / 16;
  Run_tasks(n * m >= (std::size_t{1} << 20) ? team : nullptr,
            (blocks + kPiece - 1) / kPiece, [&](std::size_t piece, int) {
              const std::size_t first = piece * kPiece;
              const std::size_t last = std::min(blocks, first + kPiece);
              for (std::size_t i = 0; i < m; ++i) {
                const int* index =
                    cd.index[plan.steps[screened[i]].attribute].data();
                const std::array<std::int8_t, 8>& place = place_of[i];
                const std::size_t g = i / 4;
                const std::size_t slot = i % 4;
                for (std::size_t b = first; b < last; ++b) {
                  std::uint8_t* out =
                      bytes_.data() + (b * groups + g) * 64 + slot;
                  for (std::size_t e = 0; e < 16; ++e) {
                    out[4 * e] = static_cast<std::uint8_t>(
                        4 * slot +
                        static_cast<std::size_t>(
                            place[static_cast<std::size_t>(index[b * 16 + e])]));
                  }
                }
              }
            });
  screened_ = std::move(screened);
  steps_ = plan.steps.size();
  size_ = n;
  return true;
}

// The screen's rounding. A query's term t of a packed step (a float of its
// table row, at least 0 and finite) is screened as r(t) = floor(t * scale),
// scale a whole number of at most 2^28: t has 24 significant bits, so
// t * scale is exact in double and so is its floor, and r(t) <= t * scale.
// With top the largest term of the indices the CD holds (the others are
// never looked up, and screened as 0), scale = floor(q), q the double
// quotient 255 / top, at most (255 / top)(1 + 2^-53): so scale * top <
// 256, and r(t) <= r(top) fits a byte. A CD example's total of at most
// kScreenSteps such bytes is below 2^31.
bool Table_lanes::Prepare_screen(const Table_cd& cd) {
  scale_ = 0;
  const std::size_t m = cd.screened_.size();
  const std::size_t groups = (m + 3) / 4;
  screen_.assign(groups * 32, 0);
  exact_.assign(steps_.size() * 8, 0.0f);
  if (m == 0 || steps_.size() != cd.steps_) return false;
  float top = 0.0f;
  for (std::size_t i = 0; i < m; ++i) {
    const Step& step = steps_[cd.screened_[i]];
    if (step.kind != Kind::kTable8) return false;
    for (const std::int8_t v : cd.held_[i]) {
      if (v < 0) continue;
      const float t = rows_[step.row + static_cast<std::size_t>(v)];
      if (!(t >= 0.0f && t <= std::numeric_limits<float>::max())) return false;
      top = std::max(top, t);
    }
  }
  const double scale =
      top > 0.0f ? static_cast<double>(static_cast<std::uint32_t>(std::min(
                       255.0 / static_cast<double>(top), 0x1p28)))
                 : 1.0;
  if (scale < 1.0) return false;
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t s = cd.screened_[i];
    const float* row = rows_.data() + steps_[s].row;
    std::uint8_t* at = screen_.data() + i / 4 * 32 + (i % 4) * 4;
    float* exact = exact_.data() + 8 * s + (i % 2) * 4;
    for (std::size_t place = 0; place < 4; ++place) {
      const std::int8_t v = cd.held_[i][place];
      if (v < 0) continue;
      const float t = row[static_cast<std::size_t>(v)];
      // The product is at least 0 and below 256: its conversion is its
      // floor.
      const auto r = static_cast<std::uint8_t>(
          static_cast<unsigned>(static_cast<double>(t) * scale));
      at[place] = r;
      at[16 + place] = r;
      exact[place] = t;
    }
  }
  scale_ = scale;
  return true;
}

// Why a screen total I above the limit proves the exact sum F past the
// bound b. The kernel adds the n terms of a CD example in float, from 0,
// in step order (Block below); every term is at least 0, so each rounded
// partial sum is at least (1 - u) times the exact sum of its two operands
// (u = 2^-24; the first addition, to 0, is exact), and so
// F >= (1 - u)^(n-1) R >= (1 - (n-1) u) R, R the real sum of the terms.
// The packed steps' terms are part of R, the others at least 0, and each
// rounded one is at most scale times its term: R >= I / scale. So
// F >= (1 - (n-1) u) I / scale, which is above b once
// I > D = b * scale / (1 - (n-1) u). The limit is floor(D'), D' the
// double quotient times (1 + 2^-40): 1 - (n-1) u is exact in double (n is
// at most kScreenSteps), the product and the quotient are rounded by at
// most 2^-53 each, so D' >= D, and a whole I above floor(D') is above D.
// A bound that is not a number at least 0, or a D' of kNever or more (no
// total reaches it), screens nothing out.
std::int32_t Table_lanes::Screen_limit(float bound, double scale,
                                       std::size_t steps) {
  constexpr std::int32_t kNever = std::numeric_limits<std::int32_t>::max();
  if (!(bound >= 0.0f) || !(scale > 0.0) || steps == 0 ||
      steps > kScreenSteps) {
    return kNever;
  }
  const double shrink = 1.0 - static_cast<double>(steps - 1) * 0x1p-24;
  const double d =
      static_cast<double>(bound) * scale / shrink * (1.0 + 0x1p-40);
  if (!(d < static_cast<double>(kNever))) return kNever;
  return static_cast<std::int32_t>(d);
}

namespace {

using Kind = Table_lanes::Kind;
using Step = Table_lanes::Step;
using Query_step = Table_lanes::Query_step;

// The table indices of the sixteen CD examples from j: from the column,
// or from the span's bytes (`packed`, the sixteen of step s).
template <bool kPacked>
__attribute__((target("avx2"), always_inline)) inline void Indices(
    const Step& step, std::size_t j, const std::uint8_t* packed, std::size_t s,
    __m256i& i0, __m256i& i1) {
  if (kPacked) {
    const std::uint8_t* at = packed + 16 * s;
    i0 = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
    i1 = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 8)));
  } else {
    i0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step.index + j));
    i1 = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(step.index + j + 8));
  }
}

// The sums of the sixteen CD examples from j for T queries, into out[t]
// (sixteen floats each). Every lane adds its terms in step order, in
// float, as Block_sums does: a table term is the row's float itself (a
// permute or a gather moves it unchanged), a numeric term the float of the
// double square of the double difference (1 for "?"), a nominal one 0 or
// 1.
//
// With `bounds`, every eighth step the partial sums are compared with the
// queries' bounds, and when every lane of every query is past its bound
// the block is given up (true, nothing written). A partial sum is a lower
// bound of the lane's exact sum: every term is at least 0 (table terms are
// sums of absolute differences, divided by the number of classes, or 1;
// numeric ones squares, or 1), and float addition is monotone, so
// fl(s + t) >= fl(s + 0) = s for t >= 0. So a lane past its bound there
// ends past it, and none of the lanes of a block given up can reach the
// similarity of its query's bound.
template <int T, bool kPacked>
__attribute__((target("avx2"))) bool Block(const Step* steps, std::size_t count,
                                           const Query_step* const* query,
                                           const float* const* rows,
                                           std::size_t j, const float* bounds,
                                           float* const* out,
                                           const std::uint8_t* packed) {
  const __m256 ones = _mm256_set1_ps(1.0f);
  __m256 acc[T][2];
  __m256 limit[T];
  for (int t = 0; t < T; ++t) {
    acc[t][0] = _mm256_setzero_ps();
    acc[t][1] = _mm256_setzero_ps();
    limit[t] = _mm256_set1_ps(
        bounds != nullptr ? bounds[t] : std::numeric_limits<float>::infinity());
  }
  for (std::size_t s = 0; s < count; ++s) {
    if (bounds != nullptr && (s & 7) == 7) {
      int past = 0xFF;
      for (int t = 0; t < T; ++t) {
        past &=
            _mm256_movemask_ps(_mm256_cmp_ps(acc[t][0], limit[t], _CMP_GT_OQ));
        past &=
            _mm256_movemask_ps(_mm256_cmp_ps(acc[t][1], limit[t], _CMP_GT_OQ));
      }
      if (past == 0xFF) return true;
    }
    const Step& step = steps[s];
    switch (step.kind) {
      case Kind::kTable8: {
        __m256i i0;
        __m256i i1;
        Indices<kPacked>(step, j, packed, s, i0, i1);
        for (int t = 0; t < T; ++t) {
          const __m256 r = _mm256_loadu_ps(rows[t] + step.row);
          acc[t][0] = _mm256_add_ps(acc[t][0], _mm256_permutevar8x32_ps(r, i0));
          acc[t][1] = _mm256_add_ps(acc[t][1], _mm256_permutevar8x32_ps(r, i1));
        }
        break;
      }
      case Kind::kTable16: {
        // A permute takes the low three bits of each index: the low half
        // of the row for indices below 8, the high half for the others.
        __m256i i0;
        __m256i i1;
        Indices<kPacked>(step, j, packed, s, i0, i1);
        const __m256i seven = _mm256_set1_epi32(7);
        const __m256 h0 = _mm256_castsi256_ps(_mm256_cmpgt_epi32(i0, seven));
        const __m256 h1 = _mm256_castsi256_ps(_mm256_cmpgt_epi32(i1, seven));
        for (int t = 0; t < T; ++t) {
          const float* r = rows[t] + step.row;
          const __m256 low = _mm256_loadu_ps(r);
          const __m256 high = _mm256_loadu_ps(r + 8);
          acc[t][0] = _mm256_add_ps(
              acc[t][0],
              _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, i0),
                               _mm256_permutevar8x32_ps(high, i0), h0));
          acc[t][1] = _mm256_add_ps(
              acc[t][1],
              _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, i1),
                               _mm256_permutevar8x32_ps(high, i1), h1));
        }
        break;
      }
      case Kind::kTableGather: {
        const __m256i i0 = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(step.index + j));
        const __m256i i1 = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(step.index + j + 8));
        for (int t = 0; t < T; ++t) {
          const float* r = rows[t] + step.row;
          acc[t][0] = _mm256_add_ps(acc[t][0], _mm256_i32gather_ps(r, i0, 4));
          acc[t][1] = _mm256_add_ps(acc[t][1], _mm256_i32gather_ps(r, i1, 4));
        }
        break;
      }
      case Kind::kNumeric: {
        const __m256 c0 = _mm256_loadu_ps(step.normalised + j);
        const __m256 c1 = _mm256_loadu_ps(step.normalised + j + 8);
        const __m256d c00 = _mm256_cvtps_pd(_mm256_castps256_ps128(c0));
        const __m256d c01 = _mm256_cvtps_pd(_mm256_extractf128_ps(c0, 1));
        const __m256d c10 = _mm256_cvtps_pd(_mm256_castps256_ps128(c1));
        const __m256d c11 = _mm256_cvtps_pd(_mm256_extractf128_ps(c1, 1));
        __m256 m0 = _mm256_setzero_ps();
        __m256 m1 = _mm256_setzero_ps();
        if (step.column_missing) {
          m0 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(
              _mm256_loadu_si256(
                  reinterpret_cast<const __m256i*>(step.codes + j)),
              _mm256_setzero_si256()));
          m1 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(
              _mm256_loadu_si256(
                  reinterpret_cast<const __m256i*>(step.codes + j + 8)),
              _mm256_setzero_si256()));
        }
        for (int t = 0; t < T; ++t) {
          const Query_step& q = query[t][s];
          if (q.missing) {
            acc[t][0] = _mm256_add_ps(acc[t][0], ones);
            acc[t][1] = _mm256_add_ps(acc[t][1], ones);
            continue;
          }
          const __m256d v = _mm256_set1_pd(q.value);
          const __m256d d00 = _mm256_sub_pd(v, c00);
          const __m256d d01 = _mm256_sub_pd(v, c01);
          const __m256d d10 = _mm256_sub_pd(v, c10);
          const __m256d d11 = _mm256_sub_pd(v, c11);
          __m256 term0 =
              _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(d01, d01)),
                              _mm256_cvtpd_ps(_mm256_mul_pd(d00, d00)));
          __m256 term1 =
              _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(d11, d11)),
                              _mm256_cvtpd_ps(_mm256_mul_pd(d10, d10)));
          if (step.column_missing) {
            term0 = _mm256_blendv_ps(term0, ones, m0);
            term1 = _mm256_blendv_ps(term1, ones, m1);
          }
          acc[t][0] = _mm256_add_ps(acc[t][0], term0);
          acc[t][1] = _mm256_add_ps(acc[t][1], term1);
        }
        break;
      }
      case Kind::kNominal: {
        const __m256i k0 = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(step.codes + j));
        const __m256i k1 = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(step.codes + j + 8));
        for (int t = 0; t < T; ++t) {
          const Query_step& q = query[t][s];
          if (q.missing) {
            acc[t][0] = _mm256_add_ps(acc[t][0], ones);
            acc[t][1] = _mm256_add_ps(acc[t][1], ones);
            continue;
          }
          const __m256i code = _mm256_set1_epi32(q.code);
          acc[t][0] = _mm256_add_ps(
              acc[t][0],
              _mm256_andnot_ps(
                  _mm256_castsi256_ps(_mm256_cmpeq_epi32(k0, code)), ones));
          acc[t][1] = _mm256_add_ps(
              acc[t][1],
              _mm256_andnot_ps(
                  _mm256_castsi256_ps(_mm256_cmpeq_epi32(k1, code)), ones));
        }
        break;
      }
    }
  }
  for (int t = 0; t < T; ++t) {
    _mm256_storeu_ps(out[t], acc[t][0]);
    _mm256_storeu_ps(out[t] + 8, acc[t][1]);
  }
  return false;
}

// Sees the sixteen sums of a block as seeing each of them would: the
// highest similarity of positive sums belongs to the smallest of them
// (Similarity_of_sum falls as the sum grows), and a sum of 0 has its own,
// 10000, so seeing those two sums leaves the same top, and so the same
// bound. A NaN, which compares with nothing, is seen lane by lane.
void See_block(const float* sums, Sum_lanes::Pruning& pruning) {
  float lowest = std::numeric_limits<float>::infinity();
  bool positive = false;
  bool zero = false;
  for (int i = 0; i < 16; ++i) {
    const float v = sums[i];
    if (v != v) {
      for (int k = 0; k < 16; ++k) pruning.See(sums[k]);
      return;
    }
    if (v == 0.0f) {
      zero = true;
    } else {
      positive = true;
      lowest = std::min(lowest, v);
    }
  }
  if (zero) pruning.See(0.0f);
  if (positive) pruning.See(lowest);
}

// The blocks of sixteen from `from` to `to` (a multiple of sixteen past
// `from`) for T queries; out[t] is the sum of example `begin`.
template <int T, bool kPacked = false>
void Blocks(const Table_lanes::Step* steps, std::size_t count,
            const Query_step* const* query, const float* const* rows,
            std::size_t begin, std::size_t from, std::size_t to,
            float* const* out, Sum_lanes::Pruning* pruning,
            const std::uint8_t* packed = nullptr) {
  float bounds[T];
  float* at[T];
  for (std::size_t j = from; j < to; j += 16) {
    for (int t = 0; t < T; ++t) {
      at[t] = out[t] + (j - begin);
      if (pruning != nullptr) bounds[t] = pruning[t].bound;
    }
    if (Block<T, kPacked>(steps, count, query, rows, j,
                          pruning != nullptr ? bounds : nullptr, at,
                          kPacked ? packed + (j - from) * count : nullptr)) {
      for (int t = 0; t < T; ++t) {
        std::fill(at[t], at[t] + 16, std::numeric_limits<float>::infinity());
      }
      continue;
    }
    if (pruning == nullptr) continue;
    for (int t = 0; t < T; ++t) {
      if (!pruning[t].follow) continue;
      See_block(at[t], pruning[t]);
    }
  }
}

// The sums of the sixteen CD examples of a packed block (Table_cd) for one
// query, where every step is packed, into out[0..16): as Block adds them,
// each lane its terms in step order in float, a term the float of the
// query's row (`exact`, Table_lanes::exact_) that a permute picks by the
// low three bits of the step's byte (4 s + p: p, or 4 + p).
__attribute__((target("avx2"))) void Packed_sums(const float* exact,
                                                 std::size_t steps,
                                                 const std::uint8_t* block,
                                                 float* out) {
  __m256 acc0 = _mm256_setzero_ps();
  __m256 acc1 = _mm256_setzero_ps();
  for (std::size_t i = 0; i < steps; ++i) {
    const std::uint8_t* four = block + i / 4 * 64;
    const int shift = static_cast<int>(8 * (i % 4));
    const __m256i v0 = _mm256_srli_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(four)), shift);
    const __m256i v1 = _mm256_srli_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(four + 32)),
        shift);
    const __m256 row = _mm256_loadu_ps(exact + 8 * i);
    acc0 = _mm256_add_ps(acc0, _mm256_permutevar8x32_ps(row, v0));
    acc1 = _mm256_add_ps(acc1, _mm256_permutevar8x32_ps(row, v1));
  }
  _mm256_storeu_ps(out, acc0);
  _mm256_storeu_ps(out + 8, acc1);
}

// Whether the screen's kernel runs here: it adds the looked-up bytes by
// the AVX-VNNI dot product. The flag is bit 4 of EAX in CPUID leaf 7,
// subleaf 1, asked directly (not every compiler knows its name); the
// instructions use the AVX state, which the AVX2 check finds the system
// saving. Asked once: CPUID leaves a virtual machine for its host.
bool Screen_runs() {
  static const bool runs = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __builtin_cpu_supports("avx2") &&
           __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) != 0 &&
           (eax & (1u << 4)) != 0;
  }();
  return runs;
}

// Whether all sixteen totals `low` and `high` are past `limit`.
__attribute__((target("avx2"), always_inline)) inline bool Past(
    __m256i low, __m256i high, std::int32_t limit) {
  const __m256i l = _mm256_set1_epi32(limit);
  return _mm256_movemask_ps(_mm256_castsi256_ps(
             _mm256_and_si256(_mm256_cmpgt_epi32(low, l),
                              _mm256_cmpgt_epi32(high, l)))) == 0xFF;
}

// The blocks of sixteen from `from` to `to` (multiples of sixteen, within
// the packed CD `bytes` of `fours` fours a block) for T queries, each with
// its screen (screen[t], of scale[t]) and pruning: a block's screen totals
// of all T queries at once, per four steps, query and eight examples a
// shuffle and a dot product that adds four bytes to a 32-bit total; then,
// for each query, a block none of whose totals is within the limit of its
// bound (Table_lanes::Screen_limit) has its sums set to infinity, and the
// others are worked out exactly (from the packed bytes where every step
// is packed, exact[t] not null, else Block) and seen.
template <int T>
__attribute__((target("avx2,avxvnni"))) void Screened_blocks(
    const Step* steps, std::size_t count, const Query_step* const* query,
    const float* const* rows, const std::uint8_t* const* screen,
    const double* scale, const float* const* exact, const std::uint8_t* bytes,
    std::size_t fours, std::size_t begin, std::size_t from, std::size_t to,
    float* const* out, Sum_lanes::Pruning* pruning) {
  const __m256i ones = _mm256_set1_epi8(1);
  std::int32_t limit[T];
  float limited[T];
  const std::uint8_t* table_of[T];
  for (int t = 0; t < T; ++t) {
    table_of[t] = screen[t];
    limited[t] = pruning[t].bound;
    limit[t] = Table_lanes::Screen_limit(limited[t], scale[t], count);
  }
  for (std::size_t j = from; j < to; j += 16) {
    const std::uint8_t* block = bytes + j / 16 * fours * 64;
    __m256i low[T];
    __m256i high[T];
    for (int t = 0; t < T; ++t) {
      low[t] = _mm256_setzero_si256();
      high[t] = _mm256_setzero_si256();
    }
    bool all_past = false;
    for (std::size_t g0 = 0; g0 < fours; g0 += 8) {
      const std::size_t g1 = std::min(fours, g0 + 8);
      for (std::size_t g = g0; g < g1; ++g) {
        const __m256i i0 = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(block + 64 * g));
        const __m256i i1 = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(block + 64 * g + 32));
        for (int t = 0; t < T; ++t) {
          const __m256i table = _mm256_loadu_si256(
              reinterpret_cast<const __m256i*>(table_of[t] + 32 * g));
          low[t] = _mm256_dpbusd_avx_epi32(
              low[t], _mm256_shuffle_epi8(table, i0), ones);
          high[t] = _mm256_dpbusd_avx_epi32(
              high[t], _mm256_shuffle_epi8(table, i1), ones);
        }
      }
      if (g1 == fours) break;
      // The totals so far are lower bounds of the whole ones too (every
      // rounded term is at least 0): a block past for all T queries
      // already is past.
      all_past = true;
      for (int t = 0; t < T && all_past; ++t)
        all_past = Past(low[t], high[t], limit[t]);
      if (all_past) break;
    }
    for (int t = 0; t < T; ++t) {
      float* at = out[t] + (j - begin);
      Sum_lanes::Pruning& p = pruning[t];
      if (p.bound != limited[t]) {
        limited[t] = p.bound;
        limit[t] = Table_lanes::Screen_limit(limited[t], scale[t], count);
      }
      if (all_past || Past(low[t], high[t], limit[t])) {
        std::fill(at, at + 16, std::numeric_limits<float>::infinity());
        continue;
      }
      if (exact[t] != nullptr) {
        Packed_sums(exact[t], count, block, at);
      } else if (Block<1, false>(steps, count, query + t, rows + t, j,
                                 &p.bound, &at, nullptr)) {
        std::fill(at, at + 16, std::numeric_limits<float>::infinity());
        continue;
      }
      if (p.follow) See_block(at, p);
    }
  }
}

// The table indices of the `length` CD examples from `from` (a multiple
// of sixteen) as bytes, block by block and step by step within a block:
// into[(block * count + step) * 16 + i]. Every index of a row of at most
// sixteen terms is below 16, so the saturating packs keep it as it is.
__attribute__((target("avx2"))) void Pack_span(const Step* steps,
                                               std::size_t count,
                                               std::size_t from,
                                               std::size_t length,
                                               std::uint8_t* into) {
  for (std::size_t s = 0; s < count; ++s) {
    if (steps[s].kind != Kind::kTable8 && steps[s].kind != Kind::kTable16)
      continue;
    const int* index = steps[s].index + from;
    for (std::size_t b = 0; b < length / 16; ++b) {
      const __m256i a =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + 16 * b));
      const __m256i c = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(index + 16 * b + 8));
      // 16 bits each, as a0-3 c0-3 | a4-7 c4-7, then in order.
      const __m256i words =
          _mm256_permute4x64_epi64(_mm256_packus_epi32(a, c), 0xD8);
      const __m128i bytes = _mm_packus_epi16(
          _mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(into + (b * count + s) * 16),
                       bytes);
    }
  }
}

}  // namespace

void Table_lanes::Group_sums(const Table_lanes* const* lanes, std::size_t count,
                             std::size_t begin, const std::size_t* ends,
                             float* const* out, Sum_lanes::Pruning* pruning,
                             std::vector<std::uint8_t>* packed,
                             const Table_cd* screened) {
  if (count == 0) return;
  std::size_t common = std::numeric_limits<std::size_t>::max();
  for (std::size_t q = 0; q < count; ++q)
    common = std::min(common, std::max(ends[q], begin));
  const std::size_t blocked = begin + (common - begin) / 16 * 16;
  const Step* steps = lanes[0]->steps_.data();
  const std::size_t n_steps = lanes[0]->steps_.size();
  // The examples every query needs, a span at a time: the span's columns
  // stay in the cache while the queries, four at a time, go through it.
  constexpr std::size_t kSpan = 256;
  bool pack = packed != nullptr && count >= 4;
  for (std::size_t s = 0; s < n_steps && pack; ++s)
    pack = steps[s].kind != Kind::kTableGather;
  const bool screen = screened != nullptr && pruning != nullptr &&
                      begin % 16 == 0 && blocked <= screened->size() &&
                      n_steps == screened->steps_ && Screen_runs();
  if (screen) pack = false;
  const std::size_t fours =
      screen ? (screened->screened_.size() + 3) / 4 : std::size_t{0};
  const bool all_packed = screen && screened->screened_.size() == n_steps;
  // The screen's span: blocks of packed bytes that stay in the first
  // level's cache (16 KB) while the tiles of queries go through them.
  const std::size_t span =
      screen ? std::max<std::size_t>(1, 16384 / (fours * 64)) * 16 : kSpan;
  for (std::size_t from = begin; from < blocked; from += span) {
    const std::size_t to = std::min(blocked, from + span);
    if (screen) {
      for (std::size_t first = 0; first < count; first += 4) {
        const std::size_t tile = std::min<std::size_t>(4, count - first);
        const Query_step* query[4];
        const float* rows[4];
        const std::uint8_t* tables[4];
        double scale[4];
        const float* exact[4];
        for (std::size_t t = 0; t < tile; ++t) {
          const Table_lanes& lane = *lanes[first + t];
          query[t] = lane.query_.data();
          rows[t] = lane.rows_.data();
          tables[t] = lane.screen_.data();
          scale[t] = lane.scale_;
          exact[t] = all_packed && lane.screens() ? lane.exact_.data() : nullptr;
        }
        const std::uint8_t* bytes = screened->bytes_.data();
        Sum_lanes::Pruning* p = pruning + first;
        float* const* o = out + first;
        switch (tile) {
#define QEN_SCREENED(T)                                                    \
  case T:                                                                  \
    Screened_blocks<T>(steps, n_steps, query, rows, tables, scale, exact, \
                       bytes, fours, begin, from, to, o, p);               \
    break;
          QEN_SCREENED(1)
          QEN_SCREENED(2)
          QEN_SCREENED(3)
          QEN_SCREENED(4)
#undef QEN_SCREENED
        }
      }
      continue;
    }
    if (pack) {
      packed->resize((to - from) * n_steps);
      Pack_span(steps, n_steps, from, to - from, packed->data());
    }
    for (std::size_t first = 0; first < count; first += 4) {
      const std::size_t tile = std::min<std::size_t>(4, count - first);
      const Query_step* query[4];
      const float* rows[4];
      for (std::size_t t = 0; t < tile; ++t) {
        query[t] = lanes[first + t]->query_.data();
        rows[t] = lanes[first + t]->rows_.data();
      }
      Sum_lanes::Pruning* p = pruning != nullptr ? pruning + first : nullptr;
      float* const* o = out + first;
      switch (tile) {
        case 1:
          Blocks<1>(steps, n_steps, query, rows, begin, from, to, o, p);
          break;
        case 2:
          Blocks<2>(steps, n_steps, query, rows, begin, from, to, o, p);
          break;
        case 3:
          Blocks<3>(steps, n_steps, query, rows, begin, from, to, o, p);
          break;
        default:
          if (pack) {
            Blocks<4, true>(steps, n_steps, query, rows, begin, from, to, o, p,
                            packed->data());
          } else {
            Blocks<4>(steps, n_steps, query, rows, begin, from, to, o, p);
          }
          break;
      }
    }
  }
  // Each query's own rest: blocks of sixteen, then one example at a time.
  for (std::size_t q = 0; q < count; ++q) {
    const Table_lanes& lane = *lanes[q];
    const Query_step* query = lane.query_.data();
    const float* rows = lane.rows_.data();
    Sum_lanes::Pruning* p = pruning != nullptr ? pruning + q : nullptr;
    const std::size_t end = std::max(ends[q], begin);
    const std::size_t last = blocked + (end - blocked) / 16 * 16;
    float* const* o = out + q;
    Blocks<1>(steps, n_steps, &query, &rows, begin, blocked, last, o, p);
    for (std::size_t j = last; j < end; ++j) {
      float acc = 0.0f;
      for (std::size_t s = 0; s < n_steps; ++s) {
        const Step& step = steps[s];
        const Query_step& one = query[s];
        float term;
        switch (step.kind) {
          case Kind::kNumeric:
            if (one.missing || step.codes[j] == kMissingCode) {
              term = 1.0f;
            } else {
              const double d =
                  one.value - static_cast<double>(step.normalised[j]);
              term = static_cast<float>(d * d);
            }
            break;
          case Kind::kNominal:
            term = one.missing || step.codes[j] != one.code ? 1.0f : 0.0f;
            break;
          default:
            term = rows[step.row + static_cast<std::size_t>(step.index[j])];
            break;
        }
        acc += term;
      }
      out[q][j - begin] = acc;
      if (p != nullptr && p->follow) p->See(acc);
    }
  }
}

bool Table_group::Prepare(const Similarity_plan& plan, const CD_columns& cd,
                          const Code* const* queries, std::size_t count,
                          const Value_codes& codes,
                          const Distance_tables& tables,
                          const Table_cd* screened) {
  screened_ = nullptr;
  if (lanes_.size() < count) lanes_.resize(count);
  of_.resize(count);
  ends_.resize(count);
  out_.resize(count);
  for (std::size_t q = 0; q < count; ++q) {
    if (!lanes_[q].Prepare(plan, cd, queries[q], codes, tables)) return false;
    of_[q] = &lanes_[q];
  }
  // A query whose screen does not apply keeps a screen of 0s, which proves
  // nothing (Screen_limit of scale 0 is 65535), and so has all its sums
  // worked out.
  if (screened != nullptr && screened->packed()) {
    for (std::size_t q = 0; q < count; ++q) lanes_[q].Prepare_screen(*screened);
    screened_ = screened;
  }
  return true;
}

void Table_group::Sums(std::size_t start, const std::size_t* ends, float* sums,
                       std::size_t stride, Sum_lanes::Pruning* pruning) {
  const std::size_t count = of_.size();
  for (std::size_t q = 0; q < count; ++q) {
    ends_[q] = std::max(ends[q], start);
    out_[q] = sums + q * stride;
  }
  Table_lanes::Group_sums(of_.data(), count, start, ends_.data(), out_.data(),
                          pruning, &packed_, screened_);
}

bool Table_sums(const Similarity_plan& plan, const CD_columns& cd,
                const Code* query, const Value_codes& codes,
                const Distance_tables& tables, std::size_t begin,
                std::size_t end, float* sums, Sum_lanes::Pruning* pruning) {
  // Below a few blocks the preparation (the query's rows copied, the
  // lanes' buffers) costs more than the kernel's block sums.
  constexpr std::size_t kFewest = 64;
  if (end - begin < kFewest) return false;
  Table_lanes lanes;
  if (!lanes.Prepare(plan, cd, query, codes, tables)) return false;
  lanes.Sums(begin, end, sums, pruning);
  return true;
}

}  // namespace qen
