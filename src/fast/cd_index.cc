// The exact search of the k-d tree over the CD (its building is in
// cd_index_build.cc).
//
// Why a box may be passed over, to the last bit.
//
// The kernel works out the sum of an example as
//   t_i = float(double(q_i - c_i)^2)     (1 for "?", 0/1 for a nominal)
//   s_i = float(s_{i-1} + t_i)           (or float(s_{i-1} + t_i / w_i))
// in attribute order, every operation correctly rounded. Rounding to
// nearest is monotone (x <= y gives round(x) <= round(y)), and so is each
// exact operation here in the operands it is applied to: the difference in
// c on either side of q, the square in |d|, the sum in both terms, the
// quotient in t for w > 0. A box bound therefore takes, for every
// attribute, the value of the box closest to the query (the query itself
// when the box spans it, 1 when the box holds only "?", a term of at most 1
// when it holds "?" beside values, 1 for a nominal query outside the box's
// codes) and runs it through the very same operations in the same order:
// each of its terms is at most the rounded term of any example in the box,
// and by induction each of its partial sums is at most the example's
// rounded partial sum. The bound is a lower bound of the float sum itself,
// with no margin to add, and as every term is at least 0, each partial sum
// is a lower bound too. An example is passed over only when that bound is
// above the largest float sum whose similarity still reaches the knn-th
// highest similarity found so far, which only falls during the search.
//
// Why the vote on the examples found is the vote on the whole CD. A sum of
// 0 (similarity 10000) is never passed over, its bound being 0. Every
// example of similarity at least the knn-th highest is found, so the top
// group, its size and the knn-th highest similarity come out as they do on
// the whole CD; the head of the list (linking index 0) is added. An example
// left out lies below all those, so it neither joins the first knn nodes
// nor changes which of them went in front: a node goes in front when it
// reaches the highest similarity before it in the list, and a lower one
// never raises that.
//
// Why a box may be taken whole. The same monotonicity bounds each term of
// an example in a box from above by the term of the box's value farthest
// from the query (one end of its range, 1 for "?", 1 for a nominal query
// unless every code of the box is the query's). Where that term equals the
// one of the closest value for every attribute, the two bounds run the same
// operations on the same terms, so every example of the box has exactly
// the lower bound as its sum. A search given up on decides nothing: its
// example is compared with the whole CD.
//
// Why the wide search (Search_wide) finds the same. It reads a leaf for a
// query only while the leaf's bound (the box bound above) is not past the
// query's bound, and the wide kernel hands back every example it reads
// whose exact sum is not past the bound as it stands then; the bound only
// falls, to the largest sum of the highest similarity of all the examples
// read. So every example of that similarity is handed back, and none left
// unread can reach it. A leaf read as whole groups of sixteen takes in
// examples of its neighbours: they are CD examples with their exact sums,
// and one handed back twice is kept once.
#include "fast/cd_index.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qen {
namespace {

using Kind = Similarity_plan::Kind;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Lower (below) for four queries at a time, lane by lane the very same
// operations in the same order: the clamp, the difference and the square in
// double, the term rounded to a float, the sum in float (or in double
// through the weight) in attribute order.
template <typename Box>
__attribute__((target("avx2"))) void Lowers_avx2(
    const Box* box, const char* numeric, const double* weights,
    std::size_t steps, bool divide, const double* value, const Code* code,
    const std::int32_t* missing, std::size_t width, float* out) {
  const __m128 ones = _mm_set1_ps(1.0f);
  for (std::size_t q = 0; q < width; q += 4) {
    __m128 acc = _mm_setzero_ps();
    for (std::size_t s = 0; s < steps; ++s) {
      const Box& b = box[s];
      const std::size_t at = s * width + q;
      __m128 term;
      if (numeric[s]) {
        const __m256d v = _mm256_loadu_pd(value + at);
        // max(v, low) as std::max(v, low): low only when v < low.
        const __m256d low = _mm256_set1_pd(static_cast<double>(b.low));
        const __m256d high = _mm256_set1_pd(static_cast<double>(b.high));
        __m256d c = _mm256_blendv_pd(v, low, _mm256_cmp_pd(v, low, _CMP_LT_OQ));
        c = _mm256_blendv_pd(c, high, _mm256_cmp_pd(high, c, _CMP_LT_OQ));
        const __m256d d = _mm256_sub_pd(v, c);
        term = _mm256_cvtpd_ps(_mm256_mul_pd(d, d));
        if (b.most == 0) {
          term = ones;
        } else if (b.least != 0) {
          // std::min(term, 1): 1 only when 1 < term.
          term = _mm_blendv_ps(term, ones, _mm_cmplt_ps(ones, term));
        }
      } else {
        const __m128i c =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(code + at));
        const __m128i outside =
            _mm_or_si128(_mm_cmplt_epi32(c, _mm_set1_epi32(b.least)),
                         _mm_cmpgt_epi32(c, _mm_set1_epi32(b.most)));
        term = _mm_and_ps(_mm_castsi128_ps(outside), ones);
      }
      const __m128 gone = _mm_castsi128_ps(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(missing + at)));
      term = _mm_blendv_ps(term, ones, gone);
      if (divide) {
        acc = _mm256_cvtpd_ps(_mm256_add_pd(
            _mm256_cvtps_pd(acc),
            _mm256_div_pd(_mm256_cvtps_pd(term), _mm256_set1_pd(weights[s]))));
      } else {
        acc = _mm_add_ps(acc, term);
      }
    }
    _mm_storeu_ps(out + q, acc);
  }
}

}  // namespace

bool Cd_index::Serves(const Similarity_plan& plan) {
  if (plan.param != 1 && plan.param != 3) return false;
  for (const Similarity_plan::Step& step : plan.steps) {
    if (step.kind != Kind::kNumeric && step.kind != Kind::kNominal) {
      return false;
    }
    if (plan.param == 3 && !(step.weight > 0)) return false;
  }
  return true;
}

void Cd_index::Search_within(const std::vector<std::int32_t>* cd_of) {
  cd_of_ = cd_of;
  head_ = position_.empty() ? 0 : position_[0];
  within_linking_.clear();
  within_begin_.clear();
  if (cd_of == nullptr) {
    within_wide_ = Packed_wide{};
    return;
  }
  for (std::size_t i = 0; i < cd_of->size(); ++i) {
    if ((*cd_of)[i] == 0) {
      head_ = position_[i];
      break;
    }
  }
  if (wide_.empty()) return;
  // The wide kernel lowers a query's bound by every sum it works out, so
  // it reads only the examples of the subset, leaf by leaf.
  std::vector<std::uint32_t> order;
  order.reserve(linking_.size());
  within_begin_.reserve(leaves_.size() + 1);
  for (const std::uint32_t leaf : leaves_) {
    within_begin_.push_back(static_cast<std::uint32_t>(order.size()));
    for (std::uint32_t p = nodes_[leaf].begin; p < nodes_[leaf].end; ++p) {
      const std::int32_t j = (*cd_of)[linking_[p]];
      if (j < 0) continue;
      order.push_back(p);
      within_linking_.push_back(static_cast<std::uint32_t>(j));
    }
  }
  within_begin_.push_back(static_cast<std::uint32_t>(order.size()));
  within_wide_.Gather(wide_, order);
}

void Cd_index::Clear() {
  cd_ = nullptr;
  cd_of_ = nullptr;
  head_ = 0;
  columns_ = CD_columns{};
  packed_ = Packed_rows{};
  linking_ = {};
  position_ = {};
  nodes_ = {};
  boxes_ = {};
  numeric_ = {};
  numeric_flags_ = {};
  attributes_ = {};
  leaves_ = {};
  wide_ = Packed_wide{};
  within_wide_ = Packed_wide{};
  within_linking_ = {};
  within_begin_ = {};
}

void Cd_index::Prepare_query(const Similarity_plan& plan, const Code* query,
                             const Value_codes& codes,
                             std::vector<Scratch::Query_step>& q) const {
  // Per step the normalised value or the code.
  q.resize(steps_);
  for (std::size_t s = 0; s < steps_; ++s) {
    const std::size_t a = plan.steps[s].attribute;
    q[s] =
        Scratch::Query_step{query[a] == kMissingCode, numeric_[s],
                            static_cast<double>(codes.Normalised(a, query[a])),
                            query[a], plan.steps[s].weight};
  }
}

float Cd_index::Lower(std::uint32_t node, bool divide,
                      const std::vector<Scratch::Query_step>& q,
                      std::vector<float>& terms) const {
  // The lower bound of the sums in a node (see the head of the file): the
  // terms without a branch on the data, then their sum in attribute order.
  terms.resize(steps_);
  const Box* box = boxes_.data() + std::size_t{node} * steps_;
  for (std::size_t s = 0; s < steps_; ++s) {
    const Scratch::Query_step& step = q[s];
    const Box& b = box[s];
    float term;
    if (step.numeric) {
      // The box's value closest to the query: the query itself when the
      // box spans it. A box of only "?" gives 1; "?" beside values give
      // 1 too, at least any term of the values.
      const double v = step.value;
      const double c = std::min(std::max(v, static_cast<double>(b.low)),
                                static_cast<double>(b.high));
      const double d = v - c;
      term = static_cast<float>(d * d);
      term = b.most == 0 ? 1.0f : term;
      term = b.least != 0 ? std::min(term, 1.0f) : term;
    } else {
      term = step.code < b.least || step.code > b.most ? 1.0f : 0.0f;
    }
    terms[s] = step.missing ? 1.0f : term;
  }
  float acc = 0.0f;
  if (divide) {
    for (std::size_t s = 0; s < steps_; ++s) {
      acc = static_cast<float>(static_cast<double>(acc) +
                               static_cast<double>(terms[s]) / q[s].weight);
    }
  } else {
    for (std::size_t s = 0; s < steps_; ++s) acc += terms[s];
  }
  return acc;
}

bool Cd_index::Exact(std::uint32_t node,
                     const std::vector<Scratch::Query_step>& q) const {
  // The difference, its square and its rounding are monotone in the
  // distance on either side of the query, so one end of a box gives the
  // largest term of its values. "?" gives 1 (a box of "?" beside values is
  // not taken as exact), and a nominal term is 0 only for the query's code.
  const Box* box = boxes_.data() + std::size_t{node} * steps_;
  for (std::size_t s = 0; s < steps_; ++s) {
    const Scratch::Query_step& step = q[s];
    const Box& b = box[s];
    if (step.missing) continue;
    if (step.numeric) {
      if (b.most == 0) continue;
      if (b.least != 0) return false;
      const double v = step.value;
      const double c = std::min(std::max(v, static_cast<double>(b.low)),
                                static_cast<double>(b.high));
      const double d = v - c;
      const double low = v - static_cast<double>(b.low);
      const double high = v - static_cast<double>(b.high);
      const float least = static_cast<float>(d * d);
      if (static_cast<float>(low * low) != least ||
          static_cast<float>(high * high) != least) {
        return false;
      }
    } else if (b.least != b.most && step.code >= b.least &&
               step.code <= b.most) {
      return false;  // 0 for some codes, 1 for others
    }
  }
  return true;
}

void Cd_index::Group_lowers(std::uint32_t node, bool divide, bool avx2,
                            std::size_t count, Scratch& scratch) const {
  scratch.raw.resize(scratch.width);
  if (!avx2) {
    for (std::size_t q = 0; q < count; ++q) {
      scratch.raw[q] =
          Lower(node, divide, scratch.queries[q].steps, scratch.terms);
    }
    return;
  }
  Lowers_avx2(boxes_.data() + std::size_t{node} * steps_, numeric_flags_.data(),
              scratch.weights.data(), steps_, divide, scratch.lane_value.data(),
              scratch.lane_code.data(), scratch.lane_missing.data(),
              scratch.width, scratch.raw.data());
}

std::uint32_t Cd_index::Home(const Similarity_plan& plan, const Code* query,
                             const Value_codes& codes, Scratch& scratch) const {
  if (nodes_.empty()) return 0;
  if (scratch.queries.empty()) scratch.queries.resize(1);
  std::vector<Scratch::Query_step>& steps = scratch.queries[0].steps;
  Prepare_query(plan, query, codes, steps);
  const bool divide = plan.param == 3;
  std::uint32_t at = 0;
  while (nodes_[at].left != 0) {
    const Node& node = nodes_[at];
    at = Lower(node.right, divide, steps, scratch.terms) <
                 Lower(node.left, divide, steps, scratch.terms)
             ? node.right
             : node.left;
  }
  return nodes_[at].begin;
}

std::size_t Cd_index::Search_group(const Similarity_plan& plan,
                                   const Code* const* query,
                                   const std::size_t* limits, std::size_t count,
                                   const Value_codes& codes,
                                   const Distance_tables& tables, long knn,
                                   Scratch& scratch) const {
  if (scratch.queries.size() < count) scratch.queries.resize(count);
  const bool divide = plan.param == 3;
  const std::size_t k = static_cast<std::size_t>(std::max(knn, 1L));
  std::size_t computed = 0;
  bool any = false;
  // One neighbour on numeric data: the leaves by the wide kernel, whose
  // queries need no lanes (the sum of the head, where it is worked out
  // apart, prepares its own).
  bool batch = Wide_search(plan, knn);
  for (std::size_t q = 0; q < count && batch && cd_of_ == nullptr; ++q) {
    batch = limits[q] >= linking_.size();
  }
  for (std::size_t q = 0; q < count; ++q) {
    Scratch::Query& Q = scratch.queries[q];
    Q.found.clear();
    Q.runs.clear();
    Q.best.clear();
    Q.bound = kInfinity;
    Q.flat = false;
    Q.limit = nodes_.empty()      ? 0
              : cd_of_ != nullptr ? linking_.size()
                                  : std::min(limits[q], linking_.size());
    if (Q.limit == 0) continue;
    any = true;
    Q.lanes_ready = !batch && Q.lanes.Prepare(plan, columns_, query[q], codes);
    Prepare_query(plan, query[q], codes, Q.steps);
  }
  if (!any) return 0;
  // The lanes of the group, a query's "?" as -1; lanes past the group
  // repeat the last query.
  const std::size_t width = (count + 3) / 4 * 4;
  scratch.width = width;
  scratch.lane_value.resize(steps_ * width);
  scratch.lane_code.resize(steps_ * width);
  scratch.lane_missing.resize(steps_ * width);
  scratch.weights.resize(steps_);
  for (std::size_t s = 0; s < steps_; ++s) {
    scratch.weights[s] = plan.steps[s].weight;
    for (std::size_t q = 0; q < width; ++q) {
      const Scratch::Query_step& step =
          scratch.queries[std::min(q, count - 1)].steps[s];
      scratch.lane_value[s * width + q] = step.missing ? 0.0 : step.value;
      scratch.lane_code[s * width + q] = step.code;
      scratch.lane_missing[s * width + q] = step.missing ? -1 : 0;
    }
  }

  // The sum among the knn highest similarities so far.
  const auto rank = [k](Scratch::Query& Q, float sum) {
    const float similarity = Similarity_of_sum(sum);
    std::vector<float>& best = Q.best;  // highest first
    if (best.size() == k && similarity <= best.back()) return;
    std::size_t at = best.size() < k ? best.size() : k - 1;
    if (best.size() < k) best.push_back(similarity);
    while (at > 0 && best[at - 1] < similarity) {
      best[at] = best[at - 1];
      --at;
    }
    best[at] = similarity;
    if (best.size() == k) Q.bound = Largest_sum_reaching(best.back());
  };
  const auto see = [&rank](Scratch::Query& Q, std::uint32_t j, float sum) {
    if (sum > Q.bound) return;
    Q.found.push_back(Candidate{j, sum});
    rank(Q, sum);
  };
  const auto sums_of = [&](std::size_t q, std::uint32_t begin,
                           std::uint32_t end, bool prune) {
    Scratch::Query& Q = scratch.queries[q];
    scratch.sums.resize(end - begin);
    if (Q.lanes_ready && !prune) {
      Q.lanes.Sums(begin, end, scratch.sums.data());
    } else if (Q.lanes_ready) {
      // Eight examples whose partial sums are all past the bound are left
      // out (their sums infinite): partial sums are lower bounds of the
      // sums, and the bound only falls.
      Sum_lanes::Pruning pruning;
      pruning.bound = Q.bound;
      pruning.follow = false;
      Q.lanes.Pruned_sums(begin, end, scratch.sums.data(), pruning);
    } else {
      Distance_sums(plan, columns_, query[q], codes, tables, begin, end,
                    scratch.sums.data(), Q.lanes);
    }
    computed += end - begin;
  };
  // The largest bound of the group: a node whose least bound is past it is
  // of no use to any query.
  const auto widest = [&] {
    float bound = -kInfinity;
    for (std::size_t q = 0; q < count; ++q) {
      const Scratch::Query& Q = scratch.queries[q];
      if (Q.limit > 0) bound = std::max(bound, Q.bound);
    }
    return bound;
  };

  // Too many ties (see Search_group in the header): the query leaves the
  // group, and no bound of it lets a node in.
  const auto give_up = [](Scratch::Query& Q) {
    Q.flat = true;
    Q.found.clear();
    Q.runs.clear();
    Q.limit = 0;
    Q.bound = -kInfinity;
  };
  // The examples of a box of one sum, `sum`, below the limit and in the
  // subset searched: noted as a run of leaf positions, their sum ranked once
  // for each of them up to knn.
  const auto take = [&](Scratch::Query& Q, const Node& node, float sum) {
    std::size_t in = node.end - node.begin;
    if (cd_of_ != nullptr || Q.limit < linking_.size()) {
      in = 0;  // some of them may be outside the subset or past the limit
      for (std::uint32_t p = node.begin; p < node.end; ++p) {
        const std::uint32_t j = linking_[p];
        in += j < Q.limit && (cd_of_ == nullptr || (*cd_of_)[j] >= 0);
      }
    }
    if (in == 0 || sum > Q.bound) return;
    Q.runs.push_back(Scratch::Run{node.begin, node.end, sum});
    for (std::size_t t = 0; t < std::min(in, k); ++t) rank(Q, sum);
  };

  // Whether query q still needs the node whose bounds are in `row` of
  // scratch.lowers. An infinite bound there marks a node that the query has
  // left (its box taken whole further up, its bound past the query's, every
  // example past its limit, or the query without a limit); a query with fewer
  // than knn examples ranked has an infinite bound itself, so `low <= Q.bound`
  // alone would let it in again, and a box taken whole while it had fewer than
  // knn examples would be found a second time below, example by example: each
  // of them ranked twice, the knn-th highest similarity reached too soon, and
  // examples that vote passed over.
  const auto needs = [&scratch, count](std::uint32_t row, std::size_t q) {
    const float low = scratch.lowers[std::size_t{row} * count + q];
    return low != kInfinity && low <= scratch.queries[q].bound;
  };

  // The sums of a leaf for the queries that need it, the float screen of
  // them all at once (Sum_lanes::Screen_tile), a leaf's worth at a time,
  // then the exact sums of the groups of eight it keeps, query by query:
  // each query sees the very sums, in the same order and against the same
  // bound, that its own pass over the leaf would give it, since the screen
  // clears only examples whose exact sums are past that bound. Returns
  // false, having done nothing, where the queries take no screen
  // (weighted, or the scalar kernel).
  const auto screen_leaf = [&](const Node& node, std::uint32_t row,
                               const bool* taken) {
    std::size_t active[kGroup];
    std::uint32_t ends[kGroup];
    std::size_t n = 0;
    for (std::size_t q = 0; q < count; ++q) {
      Scratch::Query& Q = scratch.queries[q];
      if (taken[q] || !needs(row, q)) continue;
      // (A limit past the whole tree, as in every search within a subset,
      // keeps the whole leaf.)
      const std::uint32_t end =
          Q.limit >= linking_.size()
              ? node.end
              : static_cast<std::uint32_t>(
                    std::lower_bound(linking_.begin() + node.begin,
                                     linking_.begin() + node.end, Q.limit) -
                    linking_.begin());
      if (end <= node.begin) continue;
      if (!Q.lanes_ready || !Q.lanes.Screens()) return false;
      active[n] = q;
      ends[n] = end;
      ++n;
    }
    const Sum_lanes* lanes[kGroup];
    float bounds[kGroup];
    // A query without a bound yet (its first leaf) would keep the whole
    // leaf for its exact sums: the leaf is then taken in parts of 8, 8,
    // 16, 32, ... examples, each screened against the bound the parts
    // before it gave.
    bool growing = false;
    for (std::size_t i = 0; i < n; ++i) {
      growing |= scratch.queries[active[i]].bound == kInfinity;
    }
    std::uint32_t part = leaf_;
    for (std::uint32_t from = node.begin; n > 0; from += part) {
      if (growing) {
        part = std::min(leaf_, std::max<std::uint32_t>(8, from - node.begin));
      }
      std::size_t kept = 0;
      std::uint32_t to = from;
      for (std::size_t i = 0; i < n; ++i) {
        if (ends[i] <= from) continue;
        active[kept] = active[i];
        ends[kept] = ends[i];
        to = std::max(to, std::min(ends[i], from + part));
        ++kept;
      }
      n = kept;
      if (n == 0) break;
      for (std::size_t i = 0; i < n; ++i) {
        lanes[i] = &scratch.queries[active[i]].lanes;
        bounds[i] = scratch.queries[active[i]].bound;
      }
      const std::size_t stride = (to - from + 7) / 8;
      scratch.keep.resize(n * stride);
      Sum_lanes::Screen_tile(lanes, bounds, n, from, to, scratch.keep.data(),
                             stride, &packed_);
      kept = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t q = active[i];
        Scratch::Query& Q = scratch.queries[q];
        const std::uint32_t last = std::min(ends[i], from + part);
        const std::uint8_t* keep = scratch.keep.data() + i * stride;
        computed += last - from;
        const std::uint32_t size = last - from;
        // Most often the screen keeps none of the leaf.
        std::uint8_t screened_in = 0;
        for (std::uint32_t g = 0; g * 8 < size; ++g) screened_in |= keep[g];
        scratch.sums.resize(last - from);
        if (screened_in != 0) Q.lanes.Kept_sums(from, last, keep, scratch.sums.data());
        const float* sums = scratch.sums.data();
        for (std::uint32_t g = 0; screened_in != 0 && g * 8 < size; ++g) {
          unsigned bits = keep[g];
          if (size - g * 8 < 8) bits &= (1u << (size - g * 8)) - 1;
          while (bits != 0) {
            const std::uint32_t at =
                g * 8 + static_cast<std::uint32_t>(__builtin_ctz(bits));
            bits &= bits - 1;
            if (!(sums[at] <= Q.bound)) continue;
            const std::uint32_t j = linking_[from + at];
            if (cd_of_ == nullptr) {
              see(Q, j, sums[at]);
            } else if ((*cd_of_)[j] >= 0) {
              see(Q, static_cast<std::uint32_t>((*cd_of_)[j]), sums[at]);
            }
          }
        }
        if (Q.found.size() > Ties(Q.limit, knn)) {
          give_up(Q);
          continue;
        }
        active[kept] = q;
        ends[kept] = ends[i];
        ++kept;
      }
      n = kept;
    }
    return true;
  };

  // Best first: the node of the lowest bound is taken next, and once that
  // bound is past the bound of every query, so is every other one.
  using Entry = Scratch::Entry;
  std::vector<Entry>& heap = scratch.heap;
  std::vector<float>& lowers = scratch.lowers;
  const auto later = [](const Entry& a, const Entry& b) {
    return a.lower > b.lower;
  };
  // The rows of bounds of the entries taken are used again.
  std::vector<std::uint32_t>& free_rows = scratch.free_rows;
  free_rows.clear();
  heap.clear();
  lowers.clear();
  for (std::size_t q = 0; q < count; ++q)
    lowers.push_back(scratch.queries[q].limit > 0 ? 0.0f : kInfinity);
  // The wide kernel visits no node (the heap stays empty); where it cannot
  // take the group (a query holds "?"), the tree does.
  if (batch) {
    const long worked = Search_wide(plan, query, count, codes, knn, scratch);
    batch = worked >= 0;
    if (batch) computed += static_cast<std::size_t>(worked);
    for (std::size_t q = 0; q < count && !batch; ++q) {
      Scratch::Query& Q = scratch.queries[q];
      if (Q.limit > 0) {
        Q.lanes_ready = Q.lanes.Prepare(plan, columns_, query[q], codes);
      }
    }
  }
  if (!batch) heap.push_back(Entry{0, 0.0f, 0});
  float bound = widest();
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const Entry entry = heap.back();
    heap.pop_back();
    if (entry.lower > bound) break;
    const Node& node = nodes_[entry.node];
    // A box of one sum is taken whole, without the sums.
    bool taken[kGroup];
    bool any_taken = false;
    for (std::size_t q = 0; q < count; ++q) {
      Scratch::Query& Q = scratch.queries[q];
      // (The root's bound of 0 is not its box's.)
      const float low = lowers[entry.row * count + q];
      taken[q] = Q.limit > 0 && low != kInfinity && low <= Q.bound &&
                 Exact(entry.node, Q.steps);
      if (taken[q]) {
        take(Q, node,
             entry.node == 0 ? Lower(0, divide, Q.steps, scratch.terms) : low);
      }
      any_taken |= taken[q];
    }
    if (any_taken) bound = widest();
    if (node.left == 0) {
      if (screen_leaf(node, entry.row, taken)) {
        bound = widest();
        free_rows.push_back(entry.row);
        continue;
      }
      for (std::size_t q = 0; q < count; ++q) {
        Scratch::Query& Q = scratch.queries[q];
        if (taken[q] || !needs(entry.row, q)) continue;
        // The leaf's examples below the limit, a leaf's worth at a time (a
        // leaf of examples that cannot be split can hold the whole CD).
        const std::uint32_t end = static_cast<std::uint32_t>(
            std::lower_bound(linking_.begin() + node.begin,
                             linking_.begin() + node.end, Q.limit) -
            linking_.begin());
        const std::size_t ties = Ties(Q.limit, knn);
        for (std::uint32_t from = node.begin; from < end; from += leaf_) {
          const std::uint32_t to = std::min(end, from + leaf_);
          sums_of(q, from, to, true);
          // Most sums of a leaf are past the bound: those within it are
          // picked out without a branch first.
          const float* sums = scratch.sums.data();
          std::vector<std::uint32_t>& within = scratch.within;
          within.resize(to - from);
          std::size_t inside = 0;
          for (std::uint32_t i = 0; i < to - from; ++i) {
            within[inside] = i;
            inside += sums[i] <= Q.bound;
          }
          for (std::size_t c = 0; c < inside; ++c) {
            const std::uint32_t i = within[c];
            const std::uint32_t j = linking_[from + i];
            if (cd_of_ == nullptr) {
              see(Q, j, sums[i]);
            } else if ((*cd_of_)[j] >= 0) {
              see(Q, static_cast<std::uint32_t>((*cd_of_)[j]), sums[i]);
            }
          }
          if (Q.found.size() > ties) {
            give_up(Q);
            break;
          }
        }
      }
      bound = widest();
      free_rows.push_back(entry.row);
      continue;
    }
    for (const std::uint32_t child : {node.left, node.right}) {
      std::uint32_t row;
      if (free_rows.empty()) {
        row = static_cast<std::uint32_t>(lowers.size() / count);
        lowers.resize(lowers.size() + count);
      } else {
        row = free_rows.back();
        free_rows.pop_back();
      }
      float least = kInfinity;
      Group_lowers(child, divide, plan.avx2, count, scratch);
      for (std::size_t q = 0; q < count; ++q) {
        const Scratch::Query& Q = scratch.queries[q];
        float low = kInfinity;
        if (!taken[q] && needs(entry.row, q) && nodes_[child].first < Q.limit &&
            scratch.raw[q] <= Q.bound) {
          low = scratch.raw[q];
        }
        lowers[row * count + q] = low;
        least = std::min(least, low);
      }
      if (least == kInfinity) {
        free_rows.push_back(row);
        continue;
      }
      heap.push_back(Entry{child, least, row});
      std::push_heap(heap.begin(), heap.end(), later);
    }
    free_rows.push_back(entry.row);
  }
  for (std::size_t q = 0; q < count; ++q) {
    Scratch::Query& Q = scratch.queries[q];
    if (Q.limit == 0) continue;
    // The final bound, and the head of the list (linking index 0), which
    // the order of the list starts from.
    std::vector<Candidate>& found = Q.found;
    bool head = false;
    std::size_t kept = 0;
    for (const Candidate& c : found) {
      if (c.sum <= Q.bound || c.node == 0) {
        head |= c.node == 0;
        found[kept++] = c;
      }
    }
    found.resize(kept);
    kept = 0;
    for (const Scratch::Run& run : Q.runs) {
      if (run.sum <= Q.bound) {
        head |= head_ >= run.begin && head_ < run.end;
        Q.runs[kept++] = run;
      }
    }
    Q.runs.resize(kept);
    if (!head) {
      const std::uint32_t i = head_;
      sums_of(q, i, i + 1, false);
      found.push_back(Candidate{0, scratch.sums[0]});
    }
    if (knn > 1 && Q.runs.empty()) {
      std::sort(found.begin(), found.end(),
                [](const Candidate& a, const Candidate& b) {
                  return a.node < b.node;
                });
    }
  }
  return computed;
}

long Cd_index::Search_wide(const Similarity_plan& plan,
                           const Code* const* query, std::size_t count,
                           const Value_codes& codes, long knn,
                           Scratch& scratch) const {
  const bool within = cd_of_ != nullptr;
  const Packed_wide& packed = within ? within_wide_ : wide_;
  const std::size_t leaves = leaves_.size();
  const std::size_t width = scratch.width;
  // The bounds of every leaf for every query (see the head of the file):
  // a leaf whose bound is past a query's bound holds no example that the
  // wide kernel would keep for it.
  std::vector<float>& lowers = scratch.leaf_lowers;
  lowers.resize(leaves * width);
  for (std::size_t l = 0; l < leaves; ++l) {
    Group_lowers(leaves_[l], false, true, count, scratch);
    std::copy(scratch.raw.begin(), scratch.raw.begin() + width,
              lowers.begin() + l * width);
  }
  std::vector<Sum_lanes::Pruning>& pruning = scratch.pruning;
  pruning.assign(count, Sum_lanes::Pruning{});
  if (scratch.hits.size() < count) scratch.hits.resize(count);
  for (std::size_t q = 0; q < count; ++q) scratch.hits[q].clear();
  if (scratch.wide.size() < count) scratch.wide.resize(count);
  for (std::size_t q = 0; q < count; ++q) {
    if (!scratch.wide[q].Prepare(plan, query[q], codes)) return -1;
  }
  std::vector<float>& keys = scratch.leaf_keys;
  std::vector<std::uint32_t>& order = scratch.leaf_order;
  keys.resize(leaves);
  order.resize(leaves);
  long computed = 0;
  std::vector<char> flat(count, 0);
  // The leaves in the order of their least bound for the group, the ones
  // that hold its queries first, so that the bounds fall early; each read
  // for every chunk of queries that needs it while it is in the cache.
  for (std::size_t l = 0; l < leaves; ++l) {
    float key = lowers[l * width];
    for (std::size_t q = 1; q < count; ++q) {
      key = std::min(key, lowers[l * width + q]);
    }
    keys[l] = key;
    order[l] = static_cast<std::uint32_t>(l);
  }
  std::sort(order.begin(), order.end(),
            [&keys](std::uint32_t a, std::uint32_t b) {
              return keys[a] < keys[b] || (keys[a] == keys[b] && a < b);
            });
  for (const std::uint32_t l : order) {
    float bound = -kInfinity;
    for (std::size_t q = 0; q < count; ++q) {
      bound = std::max(bound, pruning[q].bound);
    }
    // Bounds only fall: past this leaf's key, every later leaf is past
    // every query's bound.
    if (!(keys[l] <= bound)) break;
    std::uint32_t begin = within ? within_begin_[l] : nodes_[leaves_[l]].begin;
    std::uint32_t end = within ? within_begin_[l + 1] : nodes_[leaves_[l]].end;
    if (begin == end) continue;
    // Widened to whole vectors of sixteen, so that the kernel leaves no
    // example to its scalar tail: the examples of the neighbouring leaves
    // that come in are real ones with their exact sums, and one found
    // twice is found once (see below).
    begin &= ~15u;
    end = std::min<std::uint32_t>((end + 15) & ~15u,
                                  static_cast<std::uint32_t>(packed.size));
    // The queries that need the leaf, kWideChunk at a time.
    const Wide_query* chunk[kWideChunk];
    Sum_lanes::Pruning* bounds[kWideChunk];
    std::vector<Wide_hit>* hits[kWideChunk];
    std::size_t taken = 0;
    for (std::size_t q = 0; q < count; ++q) {
      const bool last = q + 1 == count;
      if (lowers[l * width + q] <= pruning[q].bound) {
        chunk[taken] = &scratch.wide[q];
        bounds[taken] = &pruning[q];
        hits[taken] = &scratch.hits[q];
        ++taken;
      }
      if (taken == kWideChunk || (last && taken > 0)) {
        Wide_find(packed, chunk, taken, begin, end, bounds, hits);
        computed += static_cast<long>(taken * (end - begin));
        taken = 0;
      }
    }
    // Too many ties (see Search_group in the header): the query takes no
    // more sums, and the kernel's scan decides it.
    for (std::size_t q = 0; q < count; ++q) {
      if (!flat[q] &&
          scratch.hits[q].size() > Ties(scratch.queries[q].limit, knn)) {
        flat[q] = 1;
        pruning[q].bound = -kInfinity;
      }
    }
  }
  for (std::size_t q = 0; q < count; ++q) {
    Scratch::Query& Q = scratch.queries[q];
    if (flat[q]) {
      Q.flat = true;
      Q.found.clear();
      Q.runs.clear();
      Q.limit = 0;
      Q.bound = -kInfinity;
      continue;
    }
    Q.bound = pruning[q].bound;
    std::vector<Wide_hit>& hits = scratch.hits[q];
    std::sort(
        hits.begin(), hits.end(),
        [](const Wide_hit& a, const Wide_hit& b) { return a.node < b.node; });
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    for (const Wide_hit& hit : hits) {
      Q.found.push_back(Candidate{
          within ? within_linking_[hit.node] : linking_[hit.node], hit.sum});
    }
  }
  return computed;
}

const std::vector<Cd_index::Candidate>& Cd_index::Found(
    std::size_t q, long knn, Scratch& scratch) const {
  Scratch::Query& Q = scratch.queries[q];
  if (Q.runs.empty()) return Q.found;
  // The runs' examples beside the others, in one list of the thread's
  // that the next query uses again.
  std::vector<Candidate>& all = scratch.all;
  all.assign(Q.found.begin(), Q.found.end());
  for (const Scratch::Run& run : Q.runs) {
    for (std::uint32_t p = run.begin; p < run.end; ++p) {
      const std::uint32_t j = linking_[p];
      if (j >= Q.limit) continue;
      if (cd_of_ == nullptr) {
        all.push_back(Candidate{j, run.sum});
      } else if ((*cd_of_)[j] >= 0) {
        all.push_back(
            Candidate{static_cast<std::uint32_t>((*cd_of_)[j]), run.sum});
      }
    }
  }
  if (knn > 1) {
    std::sort(
        all.begin(), all.end(),
        [](const Candidate& a, const Candidate& b) { return a.node < b.node; });
  }
  return all;
}

}  // namespace qen
