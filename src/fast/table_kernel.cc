#include "fast/table_kernel.h"

#include <immintrin.h>

#include <algorithm>
#include <limits>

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
                             std::vector<std::uint8_t>* packed) {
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
  for (std::size_t from = begin; from < blocked; from += kSpan) {
    const std::size_t to = std::min(blocked, from + kSpan);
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
                          const Distance_tables& tables) {
  if (lanes_.size() < count) lanes_.resize(count);
  of_.resize(count);
  ends_.resize(count);
  out_.resize(count);
  for (std::size_t q = 0; q < count; ++q) {
    if (!lanes_[q].Prepare(plan, cd, queries[q], codes, tables)) return false;
    of_[q] = &lanes_[q];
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
                          pruning, &packed_);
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
