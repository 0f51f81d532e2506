#include "fast/ranking.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace qen {

Ranking::Ranking(const float* similarity, std::size_t n, Scratch& scratch)
    : similarity_(similarity),
      n_(n),
      front_(scratch.front),
      scratch_(scratch.order),
      values_(scratch.values) {}

void Ranking::Order() {
  if (ordered_ || n_ == 0) return;
  ordered_ = true;
  front_.assign(n_, 0);
  // Walk the list from its head: linking index 0, then n-1 down to 1.
  float highest = similarity_[0];
  front_[0] = 1;
  for (std::size_t j = n_ - 1; j >= 1; --j) {
    if (similarity_[j] >= highest) {
      front_[j] = 1;
      highest = similarity_[j];
    }
  }
}

bool Ranking::Before(std::size_t a, std::size_t b) const {
  if (similarity_[a] != similarity_[b]) return similarity_[a] > similarity_[b];
  if (front_[a] != front_[b]) return front_[a] > front_[b];
  const std::size_t pa = Position(a, n_);
  const std::size_t pb = Position(b, n_);
  return front_[a] ? pa > pb : pa < pb;
}

std::size_t Ranking::At(std::size_t position) {
  Order();
  scratch_.resize(n_);
  for (std::size_t j = 0; j < n_; ++j) scratch_[j] = j;
  std::nth_element(scratch_.begin(), scratch_.begin() + position,
                   scratch_.end(),
                   [&](std::size_t a, std::size_t b) { return Before(a, b); });
  return scratch_[position];
}

Ranking::Verdict Ranking::Vote(const std::vector<char>& agree, long knn,
                               const std::vector<char>* acceptable) {
  auto considered = [&](std::size_t j) {
    return acceptable == nullptr || (*acceptable)[j] != 0;
  };
  // The top group: the considered nodes of the highest similarity.
  float top = 0;
  float highest = similarity_[0];
  bool any = false;
  std::vector<std::size_t>& voters = scratch_;
  voters.clear();
  for (std::size_t j = 0; j < n_; ++j) {
    const float s = similarity_[j];
    highest = std::max(highest, s);
    if (!considered(j)) continue;
    if (!any || s > top) {
      top = s;
      voters.clear();
    }
    any = true;
    if (s == top) voters.push_back(j);
  }
  return Vote_of_top(top, highest, agree, knn, acceptable);
}

Ranking::Verdict Ranking::Vote_group(const std::vector<std::size_t>& group,
                                     float highest,
                                     const std::vector<char>& agree, long knn,
                                     const std::vector<char>* acceptable) {
  scratch_.assign(group.begin(), group.end());
  return Vote_of_top(similarity_[group.front()], highest, agree, knn,
                     acceptable);
}

Ranking::Verdict Ranking::Vote_of_top(float top, float highest,
                                      const std::vector<char>& agree, long knn,
                                      const std::vector<char>* acceptable) {
  auto considered = [&](std::size_t j) {
    return acceptable == nullptr || (*acceptable)[j] != 0;
  };
  std::vector<std::size_t>& voters = scratch_;
  const auto before = [&](std::size_t a, std::size_t b) {
    return Before(a, b);
  };
  if (voters.size() == 1 && knn > 1) {
    // The first knn considered nodes in list order. They all have at least
    // the knn-th highest similarity, so only such nodes are placed, in one
    // walk of the list from its head: a node went in front when its
    // similarity reached the highest one before it.
    const std::size_t k = static_cast<std::size_t>(knn);
    float threshold = -std::numeric_limits<float>::infinity();
    std::size_t counted = 0;
    if (k <= 8) {
      float best[8];  // the k highest so far, highest first
      for (std::size_t j = 0; j < n_; ++j) {
        if (!considered(j)) continue;
        const float s = similarity_[j];
        if (counted == k && s <= best[k - 1]) continue;
        std::size_t at = counted < k ? counted++ : k - 1;
        while (at > 0 && best[at - 1] < s) {
          best[at] = best[at - 1];
          --at;
        }
        best[at] = s;
      }
      threshold = best[counted - 1];
    } else {
      std::vector<float>& values = values_;
      values.clear();
      for (std::size_t j = 0; j < n_; ++j) {
        if (considered(j)) values.push_back(similarity_[j]);
      }
      counted = std::min(k, values.size());
      std::nth_element(values.begin(), values.begin() + (counted - 1),
                       values.end(), std::greater<float>());
      threshold = values[counted - 1];
    }
    voters.clear();
    front_.assign(n_, 0);
    ordered_ = true;
    float running = 0;
    for (std::size_t p = 1; p <= n_; ++p) {
      const std::size_t j = p == 1 ? 0 : n_ + 1 - p;
      const float s = similarity_[j];
      if (p == 1 || s >= running) {
        front_[j] = 1;
        running = s;
      }
      if (s >= threshold && considered(j)) voters.push_back(j);
    }
    std::sort(voters.begin(), voters.end(), before);
    voters.resize(std::min(k, voters.size()));
  } else if (voters.size() > 1) {
    // When no node stands above the group, every node of it went in front.
    if (acceptable == nullptr || highest == top) {
      // Every node of the highest similarity went in front: latest first.
      std::sort(voters.begin(), voters.end(),
                [&](std::size_t a, std::size_t b) {
                  return Position(a, n_) > Position(b, n_);
                });
    } else {
      Order();
      std::sort(voters.begin(), voters.end(), before);
    }
  }
  std::size_t agreeing = 0;
  for (std::size_t j : voters) agreeing += agree[j] != 0;
  Verdict verdict{2 * agreeing > voters.size(), voters.front()};
  for (std::size_t j : voters) {
    if ((agree[j] != 0) == verdict.correct) {
      verdict.node = j;
      break;
    }
  }
  return verdict;
}

}  // namespace qen
