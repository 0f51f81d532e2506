// Counting the terms of a similarity by bits. Why a count gives the same
// float as the term-by-term kernel (kernel.cc):
//
// - Standard form, param 1, value statistics off, every compared attribute
//   nominal: each term is the float 0 or 1 (1 where the query holds "?",
//   else 1 exactly where the two codes differ; the codes are the interned
//   value texts, so equal codes are equal texts, and a CD example's "?" is
//   code 0, which differs from every code of a query without "?"). The
//   kernel adds them in float in attribute order; every partial sum is a
//   whole number at most the number of compared attributes, below 2^24
//   (Pack refuses more), and whole numbers below 2^24 are floats whose sums
//   are exact in any order. So the kernel's sum is the count of the terms
//   of 1, as a float.
// - NN form, param 2: each term is the float 1 where the query's code is
//   not "?" and equals the CD example's, else 0; by the same argument the
//   kernel's sum is the count of matches, and the similarity it returns is
//   float(double(count) / denominator), which value_of_ holds per count.
//
// A count is: the query's attributes whose term is the same for every CD
// example (its "?", and codes above every code of the CD's column: those
// differ from every CD example), plus the differing ones among the rest.
// Each column's codes are written as `width` bit planes, bit b of plane p
// of a group holding bit p of the code of the group's attribute b; a
// query's code differs from a CD example's exactly where some plane's bits
// differ, so the differing attributes of a group are the OR over its
// planes of query XOR example, masked to the attributes counted.
#include "fast/bit_kernel.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "fast/parallel.h"

namespace qen {
namespace {

// The fewest codes packed on the team.
constexpr std::size_t kParallelPack = std::size_t{1} << 20;

// Whole numbers of terms up to this are exact in float (see above).
constexpr std::size_t kExactCount = std::size_t{1} << 24;

// The cost of a pair, in operations: about two per word and three per
// group by bits; by terms, about half an operation per compared attribute
// in the standard form (Sum_lanes: eight lanes, four operations a step)
// and one in the NN form (Block_sums: a pass over the block's sums per
// step, and a division per pair). Bits are used where they cost no more.
bool Bits_pay(int param, std::size_t words, std::size_t groups,
              std::size_t steps) {
  const std::size_t bits = 2 * words + 3 * groups;
  return param == 1 ? 2 * bits <= steps : bits <= steps;
}

// Word w of CD example j: the examples are held four to a block, word by
// word, so that one 256-bit load holds a word of four examples.
inline std::size_t Word_at(std::size_t j, std::size_t w, std::size_t words) {
  return (j >> 2) * 4 * words + w * 4 + (j & 3);
}

// Narrow, where no group has more than sixteen attributes: sixteen
// examples to a block, so that one 256-bit load holds a word of sixteen
// examples, example e of the block in the 16 bits from 16e. Word w of CD
// example j is bits 16 (j mod 4) up of this word:
inline std::size_t Narrow_at(std::size_t j, std::size_t w,
                             std::size_t words) {
  return (j >> 4) * 4 * words + w * 4 + ((j >> 2) & 3);
}
constexpr std::size_t kNarrow = 16;

// The count of queries[q] and CD example j, one pair at a time (the form
// without AVX2; __builtin_popcountll is a portable count there).
void Values_plain(const std::uint64_t* bits, std::size_t words,
                  const std::size_t* offset, const std::size_t* width,
                  std::size_t groups, bool narrow,
                  const Bit_query* const* queries, std::size_t count,
                  std::size_t begin, std::size_t end, const float* value_of,
                  bool matches, bool counts, float* values,
                  std::size_t stride) {
  for (std::size_t q = 0; q < count; ++q) {
    const Bit_query& query = *queries[q];
    const std::uint64_t* in = query.words.data();
    for (std::size_t j = begin; j < end; ++j) {
      unsigned differ = 0;
      for (std::size_t g = 0; g < groups; ++g) {
        std::uint64_t d = 0;
        for (std::size_t p = 0; p < width[g]; ++p) {
          const std::size_t w = offset[g] + p;
          const std::uint64_t word =
              narrow ? bits[Narrow_at(j, w, words)] >> (16 * (j & 3)) & 0xFFFFu
                     : bits[Word_at(j, w, words)];
          d |= in[w] ^ word;
        }
        differ +=
            static_cast<unsigned>(__builtin_popcountll(d & query.mask[g]));
      }
      const unsigned n =
          matches ? query.active - differ : query.constant + differ;
      values[q * stride + (j - begin)] =
          counts ? static_cast<float>(n) : value_of[n];
    }
  }
}

// The differing attributes of one query and the four CD examples of the
// block at `cd`, as byte counts (each at most 8 per group; at most 31
// groups, Pack refuses more): the OR over each group's planes of
// query XOR example, masked, counted by nibbles.
template <std::size_t W>
__attribute__((target("avx2"), always_inline)) inline __m256i Block_bytes(
    const std::uint64_t* __restrict cd, const __m256i* in, const __m256i* mask,
    const std::size_t* width, std::size_t groups) {
  const __m256i nibbles = _mm256_set1_epi8(0x0f);
  const __m256i table =
      _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                       2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  __m256i bytes = _mm256_setzero_si256();
  std::size_t w = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t planes = W != 0 ? W : width[g];
    __m256i d = _mm256_setzero_si256();
    for (std::size_t p = 0; p < planes; ++p, ++w) {
      d = _mm256_or_si256(
          d, _mm256_xor_si256(
                 in[w], _mm256_loadu_si256(
                            reinterpret_cast<const __m256i*>(cd + 4 * w))));
    }
    d = _mm256_and_si256(d, mask[g]);
    const __m256i low = _mm256_and_si256(d, nibbles);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(d, 4), nibbles);
    bytes = _mm256_add_epi8(bytes,
                            _mm256_add_epi8(_mm256_shuffle_epi8(table, low),
                                            _mm256_shuffle_epi8(table, high)));
  }
  return bytes;
}

// Up to this many words and groups the query's vectors stay on the stack.
constexpr std::size_t kVectorWords = 64;

// The AVX2 form: eight CD examples at a time per query, the counts of the
// two blocks of four summed from their bytes and put in example order.
template <std::size_t W>
__attribute__((target("avx2"))) void Values_avx2(
    const std::uint64_t* bits, std::size_t words, const std::size_t* width,
    std::size_t groups, const Bit_query* const* queries, std::size_t count,
    std::size_t begin, std::size_t end, const float* value_of, bool matches,
    bool counts, float* values, std::size_t stride) {
  __m256i in[kVectorWords];
  __m256i mask[kVectorWords];
  const std::size_t first = begin & ~std::size_t{7};
  const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  for (std::size_t q = 0; q < count; ++q) {
    const Bit_query& query = *queries[q];
    for (std::size_t w = 0; w < words; ++w)
      in[w] = _mm256_set1_epi64x(static_cast<long long>(query.words[w]));
    for (std::size_t g = 0; g < groups; ++g)
      mask[g] = _mm256_set1_epi64x(static_cast<long long>(query.mask[g]));
    const __m256i base = _mm256_set1_epi32(
        static_cast<int>(matches ? query.active : query.constant));
    float* out = values + q * stride;
    for (std::size_t j = first; j < end; j += 8) {
      const std::uint64_t* cd = bits + (j >> 2) * 4 * words;
      const __m256i a = _mm256_sad_epu8(
          Block_bytes<W>(cd, in, mask, width, groups), _mm256_setzero_si256());
      const __m256i b = _mm256_sad_epu8(
          Block_bytes<W>(cd + 4 * words, in, mask, width, groups),
          _mm256_setzero_si256());
      const __m256i differ = _mm256_permutevar8x32_epi32(
          _mm256_or_si256(a, _mm256_slli_epi64(b, 32)), order);
      const __m256i n = matches ? _mm256_sub_epi32(base, differ)
                                : _mm256_add_epi32(base, differ);
      // value_of[c] is the float c in the standard form.
      const __m256 v = matches && !counts ? _mm256_i32gather_ps(value_of, n, 4)
                                          : _mm256_cvtepi32_ps(n);
      if (j >= begin && j + 8 <= end) {
        _mm256_storeu_ps(out + (j - begin), v);
      } else {
        float lanes[8];
        _mm256_storeu_ps(lanes, v);
        for (std::size_t i = 0; i < 8; ++i) {
          if (j + i >= begin && j + i < end) out[j + i - begin] = lanes[i];
        }
      }
    }
  }
}

// The narrow form (Narrow_at): sixteen CD examples at a time per query, a
// group's differing attributes of each in its 16 bits, counted by bytes
// and the two bytes of each example added.
template <std::size_t W>
__attribute__((target("avx2"))) void Values_narrow(
    const std::uint64_t* bits, std::size_t words, const std::size_t* width,
    std::size_t groups, const Bit_query* const* queries, std::size_t count,
    std::size_t begin, std::size_t end, const float* value_of, bool matches,
    bool counts, float* values, std::size_t stride) {
  __m256i in[kVectorWords];
  __m256i mask[kVectorWords];
  const std::size_t first = begin & ~(kNarrow - 1);
  const __m256i ones = _mm256_set1_epi8(1);
  for (std::size_t q = 0; q < count; ++q) {
    const Bit_query& query = *queries[q];
    for (std::size_t w = 0; w < words; ++w)
      in[w] = _mm256_set1_epi16(static_cast<short>(query.words[w]));
    for (std::size_t g = 0; g < groups; ++g)
      mask[g] = _mm256_set1_epi16(static_cast<short>(query.mask[g]));
    const __m256i base = _mm256_set1_epi32(
        static_cast<int>(matches ? query.active : query.constant));
    float* out = values + q * stride;
    for (std::size_t j = first; j < end; j += kNarrow) {
      const std::uint64_t* cd = bits + (j >> 4) * 4 * words;
      const __m256i differ = _mm256_maddubs_epi16(
          Block_bytes<W>(cd, in, mask, width, groups), ones);
      float lanes[kNarrow];
      for (int h = 0; h < 2; ++h) {
        const __m256i d = _mm256_cvtepu16_epi32(
            h == 0 ? _mm256_castsi256_si128(differ)
                   : _mm256_extracti128_si256(differ, 1));
        const __m256i n =
            matches ? _mm256_sub_epi32(base, d) : _mm256_add_epi32(base, d);
        // value_of[c] is the float c in the standard form.
        const __m256 v = matches && !counts
                             ? _mm256_i32gather_ps(value_of, n, 4)
                             : _mm256_cvtepi32_ps(n);
        _mm256_storeu_ps(lanes + 8 * h, v);
      }
      if (j >= begin && j + kNarrow <= end) {
        std::copy(lanes, lanes + kNarrow, out + (j - begin));
      } else {
        for (std::size_t i = 0; i < kNarrow; ++i) {
          if (j + i >= begin && j + i < end) out[j + i - begin] = lanes[i];
        }
      }
    }
  }
}

// Bit_cd::Tops in the narrow form: each query's matches of sixteen CD
// examples at a time (as Values_narrow counts them) kept as 16-bit counts,
// their largest found as they come; then the examples of the largest
// count, within begin..end-1, counted with their classes.
template <std::size_t W>
__attribute__((target("avx2"))) void Tops_narrow(
    const std::uint64_t* bits, std::size_t words, const std::size_t* width,
    std::size_t groups, const Bit_query* const* queries, std::size_t count,
    std::size_t begin, std::size_t end, const Code* classes, const Code* own,
    Bit_cd::Top* tops) {
  __m256i in[kVectorWords];
  __m256i mask[kVectorWords];
  const std::size_t first = begin & ~(kNarrow - 1);
  const std::size_t blocks = (end - first + kNarrow - 1) / kNarrow;
  std::vector<std::uint16_t> held(blocks * kNarrow);
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                         12, 13, 14, 15);
  for (std::size_t q = 0; q < count; ++q) {
    const Bit_query& query = *queries[q];
    for (std::size_t w = 0; w < words; ++w)
      in[w] = _mm256_set1_epi16(static_cast<short>(query.words[w]));
    for (std::size_t g = 0; g < groups; ++g)
      mask[g] = _mm256_set1_epi16(static_cast<short>(query.mask[g]));
    const __m256i active = _mm256_set1_epi16(static_cast<short>(query.active));
    __m256i top = _mm256_setzero_si256();
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::size_t j = first + b * kNarrow;
      const std::uint64_t* cd = bits + (j >> 4) * 4 * words;
      __m256i n = _mm256_sub_epi16(
          active, _mm256_maddubs_epi16(
                      Block_bytes<W>(cd, in, mask, width, groups), ones));
      if (j < begin || j + kNarrow > end) {
        // The lanes outside the range count 0 matches, which is no more
        // than any count within it, and are left out of the votes below.
        const __m256i from = _mm256_set1_epi16(
            static_cast<short>(j < begin ? begin - j : 0));
        const __m256i to = _mm256_set1_epi16(static_cast<short>(
            std::min<std::size_t>(end - j, kNarrow)));
        const __m256i inside =
            _mm256_andnot_si256(_mm256_cmpgt_epi16(from, lane),
                                _mm256_cmpgt_epi16(to, lane));
        n = _mm256_and_si256(n, inside);
      }
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(held.data() + b * kNarrow), n);
      top = _mm256_max_epu16(top, n);
    }
    alignas(32) std::uint16_t lanes[kNarrow];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), top);
    const std::uint16_t highest = *std::max_element(lanes, lanes + kNarrow);
    const __m256i at = _mm256_set1_epi16(static_cast<short>(highest));
    std::size_t voters = 0;
    std::size_t agreeing = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
      unsigned equal = static_cast<unsigned>(
          _mm256_movemask_epi8(_mm256_cmpeq_epi16(
              _mm256_loadu_si256(
                  reinterpret_cast<const __m256i*>(held.data() + b * kNarrow)),
              at)));
      while (equal != 0) {
        const std::size_t e = static_cast<std::size_t>(std::countr_zero(equal)) / 2;
        equal &= ~(3u << (2 * e));
        const std::size_t j = first + b * kNarrow + e;
        if (j < begin || j >= end) continue;
        ++voters;
        agreeing += classes[j] == own[q];
      }
    }
    tops[q] = Bit_cd::Top{highest, voters, agreeing};
  }
}

__attribute__((target("avx2"))) float Largest_avx2(const float* values,
                                                   std::size_t n) {
  __m256 high = _mm256_set1_ps(values[0]);
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8)
    high = _mm256_max_ps(high, _mm256_loadu_ps(values + j));
  float lanes[8];
  _mm256_storeu_ps(lanes, high);
  float result = lanes[0];
  for (const float lane : lanes) result = std::max(result, lane);
  for (; j < n; ++j) result = std::max(result, values[j]);
  return result;
}

}  // namespace

float Largest_value(bool avx2, const float* values, std::size_t n) {
  if (avx2) return Largest_avx2(values, n);
  return Largest(values, n);
}

bool Bit_cd::Counts(const Similarity_plan& plan) {
  if (plan.steps.empty()) return false;
  if (plan.param == 2) return plan.denominator != 0;
  if (plan.param != 1) return false;
  for (const Similarity_plan::Step& step : plan.steps) {
    if (step.kind != Similarity_plan::Kind::kNominal) return false;
  }
  return true;
}

void Bit_cd::Clear() {
  packed_ = false;
  size_ = 0;
  bits_.clear();
}

bool Bit_cd::Pack(const Similarity_plan& plan, const CD_columns& cd,
                  Thread_team* team) {
  Clear();
  if (!Counts(plan) || plan.steps.size() >= kExactCount) return false;
  const std::size_t n = cd.size();
  const std::size_t attributes = cd.code.size();
  width_.assign(attributes, 0);
  compared_.assign(attributes, 0);
  std::vector<std::pair<std::size_t, std::size_t>> by_width;
  for (const Similarity_plan::Step& step : plan.steps) {
    const std::size_t k = step.attribute;
    const Code* column = cd.code[k].data();
    Code top = 0;
    for (std::size_t j = 0; j < n; ++j) top = std::max(top, column[j]);
    compared_[k] = 1;
    width_[k] = static_cast<std::size_t>(
        std::bit_width(static_cast<std::uint32_t>(top)));
    if (width_[k] > 0) by_width.emplace_back(width_[k], k);
  }
  std::stable_sort(
      by_width.begin(), by_width.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  // Groups of at most 64 attributes of neighbouring widths, each as wide
  // as its widest: the cheapest cut of the attributes sorted by width
  // (a group costs two operations a plane and three more, as Bits_pay
  // counts), so that a few wide columns do not widen all the others.
  const std::size_t m = by_width.size();
  std::vector<std::size_t> cost(m + 1, 0);
  std::vector<std::size_t> cut(m + 1, 0);
  for (std::size_t i = 1; i <= m; ++i) {
    cost[i] = std::numeric_limits<std::size_t>::max();
    for (std::size_t j = i > 64 ? i - 64 : 0; j < i; ++j) {
      const std::size_t c = cost[j] + 2 * by_width[i - 1].first + 3;
      if (c < cost[i]) {
        cost[i] = c;
        cut[i] = j;
      }
    }
  }
  std::vector<std::size_t> ends;
  for (std::size_t i = m; i > 0; i = cut[i]) ends.push_back(i);
  std::reverse(ends.begin(), ends.end());
  groups_.clear();
  words_ = 0;
  std::size_t from = 0;
  for (const std::size_t last : ends) {
    Group g;
    g.offset = words_;
    g.width = by_width[last - 1].first;
    for (std::size_t b = from; b < last; ++b)
      g.attributes.push_back(by_width[b].second);
    words_ += g.width;
    groups_.push_back(std::move(g));
    from = last;
  }
  if (!Bits_pay(plan.param, words_, groups_.size(), plan.steps.size()) ||
      words_ > kVectorWords || groups_.size() > 31) {
    return false;
  }
  offset_.clear();
  group_width_.clear();
  for (const Group& g : groups_) {
    offset_.push_back(g.offset);
    group_width_.push_back(g.width);
  }
  narrow_ = std::all_of(groups_.begin(), groups_.end(), [](const Group& g) {
    return g.attributes.size() <= kNarrow;
  });
  // Whole blocks of eight examples (the AVX2 form reads two blocks of
  // four at a time), or of sixteen when narrow; the examples past n are
  // all 0 and never counted.
  bits_.assign(narrow_ ? (n + kNarrow - 1) / kNarrow * kNarrow * words_ / 4
                       : (n + 7) / 8 * 8 * words_,
               0);
  // Pieces of examples on the team, a block at a time, so that the
  // block's words stay in the cache while every column adds its bits.
  constexpr std::size_t kPackBlock = 256;
  constexpr std::size_t kPackPiece = 16 * kPackBlock;
  Run_tasks(n * plan.steps.size() >= kParallelPack ? team : nullptr,
            (n + kPackPiece - 1) / kPackPiece, [&](std::size_t piece, int) {
              const std::size_t last = std::min(n, (piece + 1) * kPackPiece);
              for (std::size_t first = piece * kPackPiece; first < last;
                   first += kPackBlock) {
                Pack_block(first, std::min(last, first + kPackBlock), cd);
              }
            });
  param_ = plan.param;
  steps_ = plan.steps.size();
  value_of_.resize(steps_ + 1);
  for (std::size_t c = 0; c <= steps_; ++c) {
    const float sum = static_cast<float>(c);
    value_of_[c] =
        param_ == 1
            ? sum
            : static_cast<float>(static_cast<double>(sum) / plan.denominator);
  }
  // Distinct counts give distinct values, in the same order (m / d and
  // m' / d differ by a share of at least 1 / m' > 2^-24 of m' / d, which
  // their float roundings keep unless m' is near 2^24): checked here, so
  // that a vote may be taken on the counts (see Values).
  increasing_ = true;
  for (std::size_t c = 1; c <= steps_; ++c) {
    if (!(value_of_[c - 1] < value_of_[c])) increasing_ = false;
  }
  even_ = 0;
  if (!groups_.empty()) {
    even_ = groups_[0].width;
    for (const Group& g : groups_) {
      if (g.width != even_) even_ = 0;
    }
  }
  size_ = n;
  packed_ = true;
  return true;
}

void Bit_cd::Pack_block(std::size_t first, std::size_t last,
                        const CD_columns& cd) {
  for (const Group& g : groups_) {
    for (std::size_t b = 0; b < g.attributes.size(); ++b) {
      const Code* column = cd.code[g.attributes[b]].data();
      for (std::size_t j = first; j < last; ++j) {
        const std::uint64_t code = static_cast<std::uint32_t>(column[j]);
        std::uint64_t* out =
            bits_.data() + (narrow_ ? Narrow_at(j, g.offset, words_)
                                    : Word_at(j, g.offset, words_));
        const std::size_t at = narrow_ ? b + 16 * (j & 3) : b;
        for (std::size_t p = 0; p < g.width; ++p)
          out[4 * p] |= ((code >> p) & 1u) << at;
      }
    }
  }
}

void Bit_cd::Prepare(const Code* row, Bit_query& query) const {
  query.words.assign(words_, 0);
  query.mask.assign(groups_.size(), 0);
  query.constant = 0;
  for (std::size_t k = 0; k < compared_.size(); ++k) {
    if (compared_[k] == 0) continue;
    const Code code = row[k];
    if (code == kMissingCode ||
        static_cast<std::uint32_t>(code) >> width_[k] != 0) {
      ++query.constant;
    }
  }
  query.active = static_cast<std::uint32_t>(steps_) - query.constant;
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const Group& group = groups_[g];
    for (std::size_t b = 0; b < group.attributes.size(); ++b) {
      const std::size_t k = group.attributes[b];
      const std::uint32_t code = static_cast<std::uint32_t>(row[k]);
      if (code == 0 || code >> width_[k] != 0) continue;
      query.mask[g] |= std::uint64_t{1} << b;
      for (std::size_t p = 0; p < group.width; ++p) {
        query.words[group.offset + p] |=
            static_cast<std::uint64_t>((code >> p) & 1u) << b;
      }
    }
  }
}

void Bit_cd::Values(bool avx2, const Bit_query* const* queries,
                    std::size_t count, std::size_t begin, std::size_t end,
                    float* values, std::size_t stride, bool counts) const {
  const bool matches = param_ == 2;
  const std::size_t groups = groups_.size();
  const float* value_of = value_of_.data();
  const std::uint64_t* bits = bits_.data();
  if (!avx2) {
    Values_plain(bits, words_, offset_.data(), group_width_.data(), groups,
                 narrow_, queries, count, begin, end, value_of, matches,
                 counts, values, stride);
    return;
  }
  if (narrow_) {
    switch (even_) {
#define QEN_EVEN(W)                                                         \
  case W:                                                                   \
    Values_narrow<W>(bits, words_, group_width_.data(), groups, queries,   \
                     count, begin, end, value_of, matches, counts, values, \
                     stride);                                              \
    return;
      QEN_EVEN(1)
      QEN_EVEN(2)
      QEN_EVEN(3)
      QEN_EVEN(4)
      QEN_EVEN(5)
      QEN_EVEN(6)
#undef QEN_EVEN
      default:
        Values_narrow<0>(bits, words_, group_width_.data(), groups, queries,
                         count, begin, end, value_of, matches, counts, values,
                         stride);
    }
    return;
  }
  switch (even_) {
#define QEN_EVEN(W)                                                           \
  case W:                                                                     \
    Values_avx2<W>(bits, words_, group_width_.data(), groups, queries, count, \
                   begin, end, value_of, matches, counts, values, stride);    \
    return;
    QEN_EVEN(1)
    QEN_EVEN(2)
    QEN_EVEN(3)
    QEN_EVEN(4)
    QEN_EVEN(5)
#undef QEN_EVEN
    default:
      Values_avx2<0>(bits, words_, group_width_.data(), groups, queries, count,
                     begin, end, value_of, matches, counts, values, stride);
  }
}

bool Bit_cd::Tops(bool avx2, const Bit_query* const* queries,
                  std::size_t count, std::size_t begin, std::size_t end,
                  const Code* classes, const Code* own, Top* tops) const {
  // The counts are at most the compared attributes: 16-bit lanes hold them.
  if (!avx2 || !narrow_ || param_ != 2 || end <= begin || steps_ > 65535)
    return false;
  const std::size_t groups = groups_.size();
  switch (even_) {
#define QEN_EVEN(W)                                                          \
  case W:                                                                    \
    Tops_narrow<W>(bits_.data(), words_, group_width_.data(), groups,       \
                   queries, count, begin, end, classes, own, tops);         \
    return true;
    QEN_EVEN(1)
    QEN_EVEN(2)
    QEN_EVEN(3)
    QEN_EVEN(4)
    QEN_EVEN(5)
    QEN_EVEN(6)
#undef QEN_EVEN
    default:
      Tops_narrow<0>(bits_.data(), words_, group_width_.data(), groups,
                     queries, count, begin, end, classes, own, tops);
      return true;
  }
}

}  // namespace qen
