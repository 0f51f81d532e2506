#include "convert/row_order.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "core/splitting.h"

namespace qen {
namespace {

// How the rows of the classes go to the folds, in room proportional to the
// rows rather than to classes times folds: a class's count in a fold is its
// floor in the fold's group of equal folds, plus one when the fold lists it
// among its ceilings.
struct Plan {
  std::vector<std::size_t> sizes;     // of the folds
  std::vector<std::size_t> group_of;  // each fold's group
  // Per group, the classes with a floor above 0 and that floor, by class.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> floors;
  // Per fold, the classes that take a ceiling there, by class.
  std::vector<std::vector<std::size_t>> ceilings;
};

Plan Make_plan(const std::vector<std::size_t>& classes, std::size_t folds) {
  std::size_t rows = 0;
  for (const std::size_t n : classes) rows += n;
  Plan plan;
  plan.sizes = Fold_sizes(rows, folds);
  plan.ceilings.resize(folds);
  // The folds in groups of one size (at most two groups: d + 1 and d).
  std::vector<std::size_t> group_size;
  std::vector<std::vector<std::size_t>> members;
  for (std::size_t f = 0; f < folds; ++f) {
    const auto it =
        std::find(group_size.begin(), group_size.end(), plan.sizes[f]);
    const auto g = static_cast<std::size_t>(it - group_size.begin());
    if (it == group_size.end()) {
      group_size.push_back(plan.sizes[f]);
      members.emplace_back();
    }
    members[g].push_back(f);
    plan.group_of.push_back(g);
  }
  const std::size_t groups = group_size.size();
  plan.floors.resize(groups);
  if (rows == 0) return plan;
  // Floors first; what is left of each class and of each group is handed
  // out as ceilings, at most one per fold to a class whose share there is
  // fractional.
  const std::size_t c_count = classes.size();
  std::vector<std::size_t> left(classes);
  std::vector<std::vector<std::size_t>> capacity(
      c_count, std::vector<std::size_t>(groups, 0));
  std::vector<std::size_t> extras(groups, 0);
  for (std::size_t g = 0; g < groups; ++g) {
    std::size_t floors = 0;
    for (std::size_t c = 0; c < c_count; ++c) {
      const std::size_t product = classes[c] * group_size[g];
      const std::size_t floor = product / rows;
      floors += floor;
      if (floor > 0) plan.floors[g].emplace_back(c, floor);
      left[c] -= floor * members[g].size();
      if (product % rows != 0) capacity[c][g] = members[g].size();
    }
    extras[g] = (group_size[g] - floors) * members[g].size();
  }
  // How many ceilings each class takes in each group: in the first group
  // as few as the other one leaves, then more, class by class, until the
  // group has its number. The shares themselves show that this works out.
  std::vector<std::vector<std::size_t>> taken(
      c_count, std::vector<std::size_t>(groups, 0));
  if (groups == 1) {
    for (std::size_t c = 0; c < c_count; ++c) taken[c][0] = left[c];
  } else {
    std::size_t in_first = 0;
    for (std::size_t c = 0; c < c_count; ++c) {
      taken[c][0] = left[c] > capacity[c][1] ? left[c] - capacity[c][1] : 0;
      in_first += taken[c][0];
    }
    for (std::size_t c = 0; c < c_count && in_first < extras[0]; ++c) {
      const std::size_t most = std::min(capacity[c][0], left[c]);
      const std::size_t more =
          std::min(most - taken[c][0], extras[0] - in_first);
      taken[c][0] += more;
      in_first += more;
    }
    for (std::size_t c = 0; c < c_count; ++c) {
      taken[c][1] = left[c] - taken[c][0];
    }
  }
  // The ceilings of a group dealt out over its folds in turn: a class
  // takes at most as many as the group has folds, so never two in a fold.
  for (std::size_t g = 0; g < groups; ++g) {
    std::size_t turn = 0;
    for (std::size_t c = 0; c < c_count; ++c) {
      for (std::size_t j = 0; j < taken[c][g]; ++j) {
        plan.ceilings[members[g][turn++ % members[g].size()]].push_back(c);
      }
    }
  }
  return plan;
}

// Calls take(c, count) for the classes of fold f, by class.
template <typename Take>
void For_fold(const Plan& plan, std::size_t f, Take take) {
  const auto& floors = plan.floors[plan.group_of[f]];
  const std::vector<std::size_t>& ceilings = plan.ceilings[f];
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < floors.size() || j < ceilings.size()) {
    if (j == ceilings.size() ||
        (i < floors.size() && floors[i].first < ceilings[j])) {
      take(floors[i].first, floors[i].second);
      ++i;
    } else if (i < floors.size() && floors[i].first == ceilings[j]) {
      take(floors[i].first, floors[i].second + 1);
      ++i;
      ++j;
    } else {
      take(ceilings[j], std::size_t{1});
      ++j;
    }
  }
}

}  // namespace

void Shuffle(std::vector<std::size_t>& items, Order_generator& generator) {
  for (std::size_t i = items.size(); i > 1; --i) {
    std::swap(items[i - 1], items[generator.Below(i)]);
  }
}

std::vector<std::size_t> Fold_sizes(std::size_t rows, std::size_t folds) {
  std::vector<std::size_t> sizes;
  long start = 1;
  for (std::size_t i = 0; i < folds; ++i) {
    const long size =
        Fold_size(static_cast<long>(rows), static_cast<long>(folds),
                  static_cast<long>(i), start);
    sizes.push_back(static_cast<std::size_t>(size));
    start += size;
  }
  return sizes;
}

std::vector<std::vector<std::size_t>> Stratified_counts(
    const std::vector<std::size_t>& classes, std::size_t folds) {
  const Plan plan = Make_plan(classes, folds);
  std::vector<std::vector<std::size_t>> counts(
      classes.size(), std::vector<std::size_t>(folds, 0));
  for (std::size_t f = 0; f < folds; ++f) {
    For_fold(plan, f, [&](std::size_t c, std::size_t n) { counts[c][f] = n; });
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
  // Folds beyond the rows stay empty and draw nothing: they need no plan.
  const Plan plan = Make_plan(
      sizes, std::min(folds, std::max<std::size_t>(classes.size(), 1)));
  std::vector<std::size_t> next(members.size(), 0);
  std::vector<std::size_t> order;
  order.reserve(classes.size());
  for (std::size_t f = 0; f < plan.sizes.size(); ++f) {
    std::vector<std::size_t> fold;
    For_fold(plan, f, [&](std::size_t c, std::size_t n) {
      for (std::size_t j = 0; j < n; ++j) fold.push_back(members[c][next[c]++]);
    });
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
