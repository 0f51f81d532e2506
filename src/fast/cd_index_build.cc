// The building of the k-d tree over the CD (the search, and why it is
// exact, are in cd_index.cc).
#include "fast/cd_index.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "fast/parallel.h"

namespace qen {
namespace {

using Kind = Similarity_plan::Kind;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

}  // namespace

void Cd_index::Build(const Similarity_plan& plan, const CD_columns& cd,
                     std::size_t leaf, Thread_team* team, bool expanded_rows) {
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
  numeric_flags_.resize(steps_);
  for (std::size_t s = 0; s < steps_; ++s) {
    attributes_[s] = plan.steps[s].attribute;
    numeric_flags_[s] = numeric_[s];
  }
  std::vector<std::uint32_t> order(n);
  for (std::size_t j = 0; j < n; ++j) order[j] = static_cast<std::uint32_t>(j);

  // The top of the tree here, down to subtrees of a few thousand examples,
  // four for each thread or more, which are then built side by side.
  const std::size_t threads = team != nullptr ? team->size() : 1;
  std::vector<std::uint32_t> later;
  Subtree top;
  top.nodes.reserve(2 * (n / leaf_ + 1));
  if (threads > 1 && n >= 8192) {
    top.alone = static_cast<std::uint32_t>(
        std::max<std::size_t>(2048, n / (4 * threads)));
    top.later = &later;
  }
  Split(top, 0, static_cast<std::uint32_t>(n), order);
  std::vector<Subtree> subtrees(later.size());
  Run_tasks(team, later.size(), [&](std::size_t t, int) {
    const Node& node = top.nodes[later[t]];
    Split(subtrees[t], node.begin, node.end, order);
  });
  // Each subtree in place of its leaf, its other nodes at the end.
  for (std::size_t t = 0; t < later.size(); ++t) {
    const std::uint32_t at = later[t];
    const std::uint32_t shift =
        static_cast<std::uint32_t>(top.nodes.size()) - 1;
    const auto moved = [&](std::uint32_t local) {
      return local == 0 ? 0 : local + shift;
    };
    Subtree& tree = subtrees[t];
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
      Node node = tree.nodes[i];
      if (node.left != 0) {
        node.left = moved(node.left);
        node.right = moved(node.right);
      }
      const std::uint32_t to =
          i == 0 ? at : static_cast<std::uint32_t>(top.nodes.size());
      if (i == 0) {
        top.nodes[at] = node;
        std::copy(tree.boxes.begin(), tree.boxes.begin() + steps_,
                  top.boxes.begin() + std::size_t{to} * steps_);
      } else {
        top.nodes.push_back(node);
        top.boxes.insert(top.boxes.end(), tree.boxes.begin() + i * steps_,
                         tree.boxes.begin() + (i + 1) * steps_);
      }
    }
  }
  for (const std::uint32_t at : top.unmerged) Merge(top, at);
  nodes_ = std::move(top.nodes);
  boxes_ = std::move(top.boxes);
  linking_ = order;
  position_.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    position_[order[i]] = static_cast<std::uint32_t>(i);
  head_ = position_[0];
  columns_.Gather(cd, order, team);
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].left == 0) leaves_.push_back(static_cast<std::uint32_t>(i));
  }
  std::sort(leaves_.begin(), leaves_.end(),
            [this](std::uint32_t a, std::uint32_t b) {
              return nodes_[a].begin < nodes_[b].begin;
            });
  // Copies of one example that fill a leaf of their own are taken whole
  // by the tree, as a run of one sum; the wide kernel would work out and
  // hold each copy's sum for every query near them (or give up), so where
  // a leaf holds more than two leaves' worth of kLeaf copies the tree
  // searches alone (bench W10 and W11, 100,000 rows all or half identical:
  // 13 and 6 s on 15 threads, against 42 and 21 s by the wide kernel).
  bool copies = false;
  for (const std::uint32_t at : leaves_) {
    const Node& node = nodes_[at];
    if (node.end - node.begin <= 2 * kLeaf) continue;
    bool point = true;
    for (std::size_t s = 0; s < steps_ && point; ++s) {
      const Box& b = boxes_[std::size_t{at} * steps_ + s];
      point = numeric_[s] ? b.least == 0 && b.most != 0 && b.low == b.high
                          : b.least == b.most;
    }
    copies |= point;
  }
  if (plan.avx2 && plan.param == 1 && !copies && Wide_forms()) {
    wide_.Make(plan, columns_);
  }
  // At 900,000 examples of 16 attributes the packed rows are 61 MB.
  if (expanded_rows || wide_.empty()) packed_.Make(plan, columns_);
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

std::uint32_t Cd_index::Split(Subtree& tree, std::uint32_t begin,
                              std::uint32_t end,
                              std::vector<std::uint32_t>& order) const {
  const std::uint32_t at = static_cast<std::uint32_t>(tree.nodes.size());
  tree.nodes.push_back(Node{begin, end, 0, 0, 0});
  tree.boxes.resize(tree.boxes.size() + steps_);
  const std::uint32_t count = end - begin;
  if (tree.later != nullptr && count <= tree.alone) {
    tree.later->push_back(at);
    return at;
  }
  // The attribute of the widest spread, on a sample of the node's examples,
  // or on all of them where the sample holds one value in each attribute
  // (copies of one example, with a few others that the sample missed).
  std::uint32_t stride = std::max<std::uint32_t>(1, count / 256);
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
    if (s + 1 == steps_ && widest == steps_ && stride > 1) {
      stride = 1;
      s = std::numeric_limits<std::size_t>::max();  // once more, from 0
    }
  }
  // The split at the median, rounded to whole vectors of eight.
  const std::uint32_t half = (count / 2 + 4) / 8 * 8;
  if (count <= leaf_ || widest == steps_ || half == 0 || half >= count) {
    // A leaf: its examples in linking order, so that those below a limit
    // come first, and its boxes from all of them.
    std::sort(order.begin() + begin, order.begin() + end);
    tree.nodes[at].first = order[begin];
    for (std::size_t s = 0; s < steps_; ++s) {
      tree.boxes[at * steps_ + s] = Measure(s, begin, end, 1, order);
    }
    return at;
  }
  // The median by keys that order as the values do ("?" last), ties by
  // linking index: the value's bits made to order as unsigned numbers in
  // the high half, the index in the low half.
  const std::size_t k = attributes_[widest];
  const Code* column = cd_->code[k].data();
  const float* values = cd_->normalised[k].data();
  const bool numeric = numeric_[widest];
  std::vector<std::uint64_t>& keys = tree.keys;
  keys.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t j = order[begin + i];
    std::uint32_t key;
    if (!numeric) {
      key = static_cast<std::uint32_t>(column[j]);
    } else if (column[j] == kMissingCode) {
      key = ~std::uint32_t{0};
    } else {
      const float v = values[j] == 0.0f ? 0.0f : values[j];
      std::uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      key = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    }
    keys[i] = std::uint64_t{key} << 32 | j;
  }
  std::nth_element(keys.begin(), keys.begin() + half, keys.end());
  // A median inside a run of one value moves to the nearer end of the run,
  // so that copies of one example stay together and end in a box of one
  // sum, not spread over boxes beside other examples.
  std::uint32_t at_split = half;
  const std::uint64_t median = keys[half] >> 32;
  std::uint32_t below = 0;
  std::uint32_t up_to = 0;
  for (const std::uint64_t key : keys) {
    below += (key >> 32) < median;
    up_to += (key >> 32) <= median;
  }
  if (up_to - below > leaf_ && (below > 0 || up_to < count)) {
    const bool lower =
        below > 0 && (up_to == count || half - below <= up_to - half);
    at_split = lower ? below : up_to;
    if (at_split != half) {
      std::nth_element(keys.begin(), keys.begin() + at_split, keys.end());
    }
  }
  for (std::uint32_t i = 0; i < count; ++i)
    order[begin + i] = static_cast<std::uint32_t>(keys[i]);
  const std::uint32_t left = Split(tree, begin, begin + at_split, order);
  const std::uint32_t right = Split(tree, begin + at_split, end, order);
  tree.nodes[at].left = left;
  tree.nodes[at].right = right;
  if (tree.later != nullptr) {
    tree.unmerged.push_back(at);
  } else {
    Merge(tree, at);
  }
  return at;
}

void Cd_index::Merge(Subtree& tree, std::uint32_t at) const {
  // An inner node's boxes hold its children's.
  Node& node = tree.nodes[at];
  const std::uint32_t left = node.left;
  const std::uint32_t right = node.right;
  node.first = std::min(tree.nodes[left].first, tree.nodes[right].first);
  for (std::size_t s = 0; s < steps_; ++s) {
    const Box& l = tree.boxes[left * steps_ + s];
    const Box& r = tree.boxes[right * steps_ + s];
    Box& box = tree.boxes[at * steps_ + s];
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
}

}  // namespace qen
