// The ranking must put the nodes of a CD in exactly the order that
// inserting them one by one with add_to_listTS gives, ties included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fast/ranking.h"
#include "literal/neighbours.h"

namespace qen {
namespace {

// The neighbour list that inserting the CD's nodes in list order (linking
// index 0, then n-1 down to 1) builds; `decision(j)` names node j's class.
template <typename Decision>
Neighbour_list Built_list(const std::vector<float>& similarity,
                          const std::vector<char>& acceptable,
                          Decision decision) {
  const std::size_t n = similarity.size();
  Neighbour_list list;
  for (std::size_t p = 1; p <= n; ++p) {
    const std::size_t j = p == 1 ? 0 : n + 1 - p;
    TTSimilarity node;
    node.similarity = similarity[j];
    node.number_in_CD = static_cast<long>(p);
    node.acceptance = acceptable.empty() ? 0 : acceptable[j];
    node.decision = decision(j);
    add_to_listTS(list, node);
  }
  return list;
}

TEST(RankingTest, OrderEqualsTheInsertionOrderOfTheNeighbourList) {
  std::mt19937 random(7);
  const std::string decision = "x";
  for (int trial = 0; trial < 2000; ++trial) {
    const std::size_t n = 1 + random() % 12;
    // Few distinct similarities, so that ties are common.
    std::vector<float> similarity(n);
    const unsigned levels = 1 + random() % 4;
    for (float& s : similarity) s = static_cast<float>(random() % levels);
    const Neighbour_list list =
        Built_list(similarity, {}, [&](std::size_t) { return &decision; });
    Ranking::Scratch scratch;
    Ranking ranking(similarity.data(), n, scratch);
    for (std::size_t position = 0; position < n; ++position) {
      const std::size_t j = ranking.At(position);
      ASSERT_EQ(Position(j, n),
                static_cast<std::size_t>(list[position].number_in_CD))
          << "trial " << trial << " position " << position;
    }
  }
}

// The votes of the ranking against Get_classification on the built list.
TEST(RankingTest, VotesEqualThoseOfTheBuiltList) {
  std::mt19937 random(11);
  const std::string yes = "yes";
  const std::string no = "no";
  for (int trial = 0; trial < 2000; ++trial) {
    const std::size_t n = 1 + random() % 10;
    std::vector<float> similarity(n);
    std::vector<char> agree(n);
    std::vector<char> acceptable(n);
    bool any_acceptable = false;
    for (std::size_t j = 0; j < n; ++j) {
      similarity[j] = static_cast<float>(random() % 3);
      agree[j] = random() % 2;
      acceptable[j] = random() % 2;
      any_acceptable |= acceptable[j] != 0;
    }
    const Neighbour_list list =
        Built_list(similarity, acceptable,
                   [&](std::size_t j) { return agree[j] ? &yes : &no; });
    const long knn = 1 + static_cast<long>(random() % 10);
    SCOPED_TRACE("trial " + std::to_string(trial));
    Ranking::Scratch scratch;
    Ranking ranking(similarity.data(), n, scratch);
    const Ranking::Verdict all = ranking.Vote(agree, knn, nullptr);
    const TTSimilarity& node = Get_classification(list, yes, knn);
    EXPECT_EQ(all.correct, std::string(Get_answer(list, yes, knn)) == kCorrect);
    EXPECT_EQ(Position(all.node, n),
              static_cast<std::size_t>(node.number_in_CD));
    if (any_acceptable) {
      Ranking again(similarity.data(), n, scratch);
      const Ranking::Verdict only = again.Vote(agree, knn, &acceptable);
      const TTSimilarity& chosen =
          Get_acceptable_classification(list, yes, knn);
      EXPECT_EQ(Position(only.node, n),
                static_cast<std::size_t>(chosen.number_in_CD));
      EXPECT_EQ(only.correct, *chosen.decision == yes);
    }
  }
}

}  // namespace
}  // namespace qen
