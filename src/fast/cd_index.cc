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
#include "cd_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qen {
namespace {

using Kind = Similarity_plan::Kind;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

}  // namespace

Index_use Index_use_of_environment() {
  static const Index_use use = [] {
    const char* setting = std::getenv("QEN_INDEX");
    if (setting == nullptr) return Index_use::kLarge;
    if (std::strcmp(setting, "off") == 0) return Index_use::kOff;
    if (std::strcmp(setting, "all") == 0) return Index_use::kAll;
    return Index_use::kLarge;
  }();
  return use;
}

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

void Cd_index::Clear() {
  cd_ = nullptr;
  columns_ = CD_columns{};
  linking_ = {};
  position_ = {};
  nodes_ = {};
  boxes_ = {};
  numeric_ = {};
  attributes_ = {};
}

void Cd_index::Build(const Similarity_plan& plan, const CD_columns& cd,
                     std::size_t leaf) {
  Clear();
  leaf_ = static_cast<std::uint32_t>(std::max<std::size_t>(leaf, 8));
  steps_ = plan.steps.size();
  const std::size_t n = cd.size();
  if (n == 0) return;
  cd_ = &cd;
  numeric_.resize(steps_);
  for (std::size_t s = 0; s < steps_; ++s) {
    numeric_[s] = plan.steps[s].kind == Kind::kNumeric;
  }
  attributes_.resize(steps_);
  for (std::size_t s = 0; s < steps_; ++s)
    attributes_[s] = plan.steps[s].attribute;
  std::vector<std::uint32_t> order(n);
  for (std::size_t j = 0; j < n; ++j) order[j] = static_cast<std::uint32_t>(j);
  nodes_.reserve(2 * (n / leaf_ + 1));
  Split(0, static_cast<std::uint32_t>(n), order);
  linking_ = order;
  position_.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    position_[order[i]] = static_cast<std::uint32_t>(i);
  columns_ = cd;
  columns_.Select(std::vector<std::size_t>(order.begin(), order.end()));
  cd_ = nullptr;
}

Cd_index::Box Cd_index::Measure(std::size_t s, std::uint32_t begin,
                                std::uint32_t end, std::uint32_t stride,
                                const std::vector<std::uint32_t>& order) const {
  const std::size_t k = attributes_[s];
  const Code* column = cd_->code[k].data();
  Box box{kInfinity, -kInfinity, std::numeric_limits<Code>::max(),
          std::numeric_limits<Code>::min()};
  if (numeric_[s]) {
    const float* values = cd_->normalised[k].data();
    bool missing = false;
    bool value = false;
    for (std::uint32_t i = begin; i < end; i += stride) {
      const std::uint32_t j = order[i];
      if (column[j] == kMissingCode) {
        missing = true;
      } else {
        value = true;
        box.low = std::min(box.low, values[j]);
        box.high = std::max(box.high, values[j]);
      }
    }
    box.least = missing ? 1 : 0;
    box.most = value ? 1 : 0;
  } else {
    for (std::uint32_t i = begin; i < end; i += stride) {
      box.least = std::min(box.least, column[order[i]]);
      box.most = std::max(box.most, column[order[i]]);
    }
  }
  return box;
}

std::uint32_t Cd_index::Split(std::uint32_t begin, std::uint32_t end,
                              std::vector<std::uint32_t>& order) {
  const std::uint32_t at = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(Node{begin, end, 0, 0, 0});
  boxes_.resize(boxes_.size() + steps_);
  const std::uint32_t count = end - begin;
  // The attribute of the widest spread, on a sample of the node's examples.
  const std::uint32_t stride = std::max<std::uint32_t>(1, count / 256);
  std::size_t widest = steps_;
  float spread = 0.0f;
  for (std::size_t s = 0; count > leaf_ && s < steps_; ++s) {
    const Box box = Measure(s, begin, end, stride, order);
    float width = 0.0f;
    if (numeric_[s]) {
      if (box.most != 0) width = box.high - box.low;
      // "?" beside values: they are parted from them.
      if (box.least != 0 && box.most != 0) width = std::max(width, 1.0f);
    } else if (box.least != box.most) {
      width = 0.25f;
    }
    if (width > spread) {
      spread = width;
      widest = s;
    }
  }
  // The split at the median, rounded to whole vectors of eight.
  const std::uint32_t half = (count / 2 + 4) / 8 * 8;
  if (count <= leaf_ || widest == steps_ || half == 0 || half >= count) {
    // A leaf: its examples in linking order, so that those below a limit
    // come first, and its boxes from all of them.
    std::sort(order.begin() + begin, order.begin() + end);
    nodes_[at].first = order[begin];
    for (std::size_t s = 0; s < steps_; ++s) {
      boxes_[at * steps_ + s] = Measure(s, begin, end, 1, order);
    }
    return at;
  }
  const std::size_t k = attributes_[widest];
  const Code* column = cd_->code[k].data();
  const float* values = cd_->normalised[k].data();
  const bool numeric = numeric_[widest];
  const auto key = [&](std::uint32_t j) {
    if (!numeric) return static_cast<double>(column[j]);
    return column[j] == kMissingCode ? std::numeric_limits<double>::infinity()
                                     : static_cast<double>(values[j]);
  };
  std::nth_element(order.begin() + begin, order.begin() + begin + half,
                   order.begin() + end, [&](std::uint32_t a, std::uint32_t b) {
                     const double ka = key(a);
                     const double kb = key(b);
                     return ka != kb ? ka < kb : a < b;
                   });
  const std::uint32_t left = Split(begin, begin + half, order);
  const std::uint32_t right = Split(begin + half, end, order);
  // An inner node's boxes hold its children's.
  Node& node = nodes_[at];
  node.left = left;
  node.right = right;
  node.first = std::min(nodes_[left].first, nodes_[right].first);
  for (std::size_t s = 0; s < steps_; ++s) {
    const Box& l = boxes_[left * steps_ + s];
    const Box& r = boxes_[right * steps_ + s];
    Box& box = boxes_[at * steps_ + s];
    box.low = std::min(l.low, r.low);
    box.high = std::max(l.high, r.high);
    if (numeric_[s]) {
      box.least = l.least | r.least;
      box.most = l.most | r.most;
    } else {
      box.least = std::min(l.least, r.least);
      box.most = std::max(l.most, r.most);
    }
  }
  return at;
}

std::size_t Cd_index::Search(const Similarity_plan& plan, const Code* query,
                             const Value_codes& codes,
                             const Distance_tables& tables, std::size_t limit,
                             long knn, Scratch& scratch) const {
  std::vector<Candidate>& found = scratch.found;
  found.clear();
  limit = std::min(limit, linking_.size());
  if (limit == 0 || nodes_.empty()) return 0;
  const bool divide = plan.param == 3;
  const bool lanes = scratch.lanes.Prepare(plan, columns_, query, codes);
  const std::size_t k = static_cast<std::size_t>(std::max(knn, 1L));
  std::vector<float>& best = scratch.best;  // highest first
  best.clear();
  float bound = kInfinity;
  std::size_t computed = 0;

  // The prepared query: per step the normalised value or the code.
  std::vector<Scratch::Query_step>& q = scratch.query;
  q.resize(steps_);
  for (std::size_t s = 0; s < steps_; ++s) {
    const std::size_t a = plan.steps[s].attribute;
    q[s] =
        Scratch::Query_step{query[a] == kMissingCode, numeric_[s],
                            static_cast<double>(codes.Normalised(a, query[a])),
                            query[a], plan.steps[s].weight};
  }
  const auto add = [divide](float acc, float term, double weight) {
    return divide ? static_cast<float>(static_cast<double>(acc) +
                                       static_cast<double>(term) / weight)
                  : acc + term;
  };
  // The lower bound of the sums in a node (see the head of the file): the
  // terms without a branch on the data, then their sum in attribute order.
  std::vector<float>& terms = scratch.terms;
  terms.resize(steps_);
  const auto lower = [&](std::uint32_t node) {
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
      for (std::size_t s = 0; s < steps_; ++s)
        acc = add(acc, terms[s], q[s].weight);
    } else {
      for (std::size_t s = 0; s < steps_; ++s) acc += terms[s];
    }
    return acc;
  };
  const auto see = [&](std::uint32_t j, float sum) {
    if (sum > bound) return;
    found.push_back(Candidate{j, sum});
    const float similarity = Similarity_of_sum(sum);
    if (best.size() == k && similarity <= best.back()) return;
    std::size_t at = best.size() < k ? best.size() : k - 1;
    if (best.size() < k) best.push_back(similarity);
    while (at > 0 && best[at - 1] < similarity) {
      best[at] = best[at - 1];
      --at;
    }
    best[at] = similarity;
    if (best.size() == k) bound = Largest_sum_reaching(best.back());
  };
  const auto sums_of = [&](std::uint32_t begin, std::uint32_t end) {
    scratch.sums.resize(end - begin);
    if (lanes) {
      scratch.lanes.Sums(begin, end, scratch.sums.data());
    } else {
      Distance_sums(plan, columns_, query, codes, tables, begin, end,
                    scratch.sums.data());
    }
    computed += end - begin;
  };

  // Best first: the node of the lowest bound is taken next, and once that
  // bound is past the bound of the vote, so is every other one.
  using Entry = Scratch::Entry;
  std::vector<Entry>& heap = scratch.stack;
  const auto later = [](const Entry& a, const Entry& b) {
    return a.lower > b.lower;
  };
  heap.clear();
  heap.push_back(Entry{0, 0.0f});
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const Entry entry = heap.back();
    heap.pop_back();
    if (entry.lower > bound) break;
    const Node& node = nodes_[entry.node];
    if (node.left == 0) {
      // The leaf's examples below the limit.
      const std::uint32_t end = static_cast<std::uint32_t>(
          std::lower_bound(linking_.begin() + node.begin,
                           linking_.begin() + node.end, limit) -
          linking_.begin());
      sums_of(node.begin, end);
      for (std::uint32_t i = node.begin; i < end; ++i) {
        see(linking_[i], scratch.sums[i - node.begin]);
      }
      continue;
    }
    for (const std::uint32_t child : {node.left, node.right}) {
      if (nodes_[child].first >= limit) continue;
      const float low = lower(child);
      if (low > bound) continue;
      heap.push_back(Entry{child, low});
      std::push_heap(heap.begin(), heap.end(), later);
    }
  }
  // The final bound, and the head of the list (linking index 0), which the
  // order of the list starts from.
  bool head = false;
  std::size_t kept = 0;
  for (const Candidate& c : found) {
    if (c.sum <= bound || c.node == 0) {
      head |= c.node == 0;
      found[kept++] = c;
    }
  }
  found.resize(kept);
  if (!head) {
    const std::uint32_t i = position_[0];
    sums_of(i, i + 1);
    found.push_back(Candidate{0, scratch.sums[0]});
  }
  std::sort(
      found.begin(), found.end(),
      [](const Candidate& a, const Candidate& b) { return a.node < b.node; });
  return computed;
}

}  // namespace qen
