#include "row_order.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace qen {

void Shuffle(std::vector<std::size_t>& items, Order_generator& generator) {
  for (std::size_t i = items.size(); i > 1; --i) {
    std::swap(items[i - 1], items[generator.Below(i)]);
  }
}

std::vector<std::size_t> Fold_sizes(std::size_t rows, std::size_t folds) {
  std::vector<std::size_t> sizes;
  const std::size_t d = rows / folds;
  std::size_t start = 1;
  for (std::size_t i = 0; i < folds; ++i) {
    const std::size_t size = (folds - i) * d + start <= rows ? d + 1 : d;
    sizes.push_back(size);
    start += size;
  }
  return sizes;
}

std::vector<std::vector<std::size_t>> Stratified_counts(
    const std::vector<std::size_t>& classes, std::size_t folds) {
  std::size_t rows = 0;
  for (const std::size_t n : classes) rows += n;
  const std::vector<std::size_t> sizes = Fold_sizes(rows, folds);
  std::vector<std::vector<std::size_t>> counts(
      classes.size(), std::vector<std::size_t>(folds, 0));
  if (rows == 0) return counts;

  // The folds in groups of one size (at most two groups: d + 1 and d).
  struct Group {
    std::size_t size = 0;
    std::vector<std::size_t> folds;
    std::size_t extras = 0;  // ceilings to hand out over the whole group
  };
  std::vector<Group> groups;
  for (std::size_t f = 0; f < folds; ++f) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group& g) { return g.size == sizes[f]; });
    if (it == groups.end()) {
      groups.push_back({sizes[f], {}, 0});
      it = groups.end() - 1;
    }
    it->folds.push_back(f);
  }
  // Floors first; what is left of each class and of each group is handed
  // out as ceilings, at most one per fold for a class with a fractional
  // share there.
  const std::size_t c_count = classes.size();
  std::vector<std::size_t> left(classes);
  std::vector<std::vector<std::size_t>> capacity(
      c_count, std::vector<std::size_t>(groups.size(), 0));
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::size_t floors = 0;
    for (std::size_t c = 0; c < c_count; ++c) {
      const std::size_t product = classes[c] * groups[g].size;
      const std::size_t floor = product / rows;
      floors += floor;
      for (const std::size_t f : groups[g].folds) counts[c][f] = floor;
      left[c] -= floor * groups[g].folds.size();
      if (product % rows != 0) capacity[c][g] = groups[g].folds.size();
    }
    groups[g].extras = (groups[g].size - floors) * groups[g].folds.size();
  }
  // How many ceilings each class takes in each group: in the first group
  // as few as the others can do without, then more, class by class, until
  // the group has its share.
  std::vector<std::vector<std::size_t>> taken(
      c_count, std::vector<std::size_t>(groups.size(), 0));
  if (groups.size() == 1) {
    for (std::size_t c = 0; c < c_count; ++c) taken[c][0] = left[c];
  } else {
    std::size_t in_first = 0;
    for (std::size_t c = 0; c < c_count; ++c) {
      taken[c][0] = left[c] > capacity[c][1] ? left[c] - capacity[c][1] : 0;
      in_first += taken[c][0];
    }
    for (std::size_t c = 0; c < c_count && in_first < groups[0].extras; ++c) {
      const std::size_t most = std::min(capacity[c][0], left[c]);
      const std::size_t more =
          std::min(most - taken[c][0], groups[0].extras - in_first);
      taken[c][0] += more;
      in_first += more;
    }
    for (std::size_t c = 0; c < c_count; ++c) {
      taken[c][1] = left[c] - taken[c][0];
    }
  }
  // The ceilings of a group dealt out over its folds in turn: a class
  // takes at most as many as the group has folds, so never two in a fold.
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::size_t turn = 0;
    const std::vector<std::size_t>& in_group = groups[g].folds;
    for (std::size_t c = 0; c < c_count; ++c) {
      for (std::size_t j = 0; j < taken[c][g]; ++j) {
        ++counts[c][in_group[turn++ % in_group.size()]];
      }
    }
  }
  return counts;
}

std::vector<std::size_t> Stratified_order(
    const std::vector<std::size_t>& classes, std::size_t folds,
    std::uint64_t seed) {
  // The rows of each class, the classes in order of their first row.
  std::unordered_map<std::size_t, std::size_t> index;
  std::vector<std::vector<std::size_t>> members;
  for (std::size_t row = 0; row < classes.size(); ++row) {
    const auto [it, added] = index.try_emplace(classes[row], members.size());
    if (added) members.emplace_back();
    members[it->second].push_back(row);
  }
  Order_generator generator(seed);
  std::vector<std::size_t> sizes;
  for (std::vector<std::size_t>& rows : members) {
    Shuffle(rows, generator);
    sizes.push_back(rows.size());
  }
  const std::vector<std::vector<std::size_t>> counts =
      Stratified_counts(sizes, folds);
  std::vector<std::size_t> next(members.size(), 0);
  std::vector<std::size_t> order;
  order.reserve(classes.size());
  for (std::size_t f = 0; f < folds; ++f) {
    std::vector<std::size_t> fold;
    for (std::size_t c = 0; c < members.size(); ++c) {
      for (std::size_t j = 0; j < counts[c][f]; ++j) {
        fold.push_back(members[c][next[c]++]);
      }
    }
    Shuffle(fold, generator);
    order.insert(order.end(), fold.begin(), fold.end());
  }
  return order;
}

std::vector<std::size_t> Shuffled_order(std::size_t rows, std::uint64_t seed) {
  std::vector<std::size_t> order(rows);
  for (std::size_t i = 0; i < rows; ++i) order[i] = i;
  Order_generator generator(seed);
  Shuffle(order, generator);
  return order;
}

}  // namespace qen
