/*
 * Checks the neighbour list, which is kept in falling order of similarity, and the votes taken on
 * it. Nodes go in through add_to_listTS, whose handling of ties decides which of several equal
 * neighbours is found first. The classification functions then pick the voters from the front of
 * the list, compare them with the expected class and return one node as the explanation of the
 * outcome. The random choice works on the same list but uses positions instead of votes.
 */
#include "literal/neighbours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random.h"

namespace qen {
namespace {

// Nodes keep a pointer to their decision text, so these strings must outlive the lists built in
// the tests.
const std::string kYes = "yes";
const std::string kNo = "no";

// Pass a named string such as kYes for the decision. The node stores its address, and a temporary
// made from a literal would be gone after the call.
TTSimilarity Node(float similarity, const std::string& decision, long number,
                  int acceptance = 0) {
  TTSimilarity node;
  node.similarity = similarity;
  node.decision = &decision;
  node.number_in_CD = number;
  node.acceptance = acceptance;
  return node;
}

// The list built by inserting the nodes in the given order.
Neighbour_list Build(const std::vector<TTSimilarity>& nodes) {
  Neighbour_list list;
  for (const TTSimilarity& node : nodes) add_to_listTS(list, node);
  return list;
}

// Reduces a list to its number_in_CD values in list order, so that a wrong position shows up
// directly in the failure message.
std::vector<long> Numbers(const Neighbour_list& list) {
  std::vector<long> numbers;
  for (const TTSimilarity& node : list) numbers.push_back(node.number_in_CD);
  return numbers;
}

// A node at least as similar as the head goes to the front, which reverses the first three ties.
// Once 0.7 is the head, a further 0.5 is no longer a new head and goes behind its equals, giving
// S, R, Q, P, T.
TEST(NeighboursTest, InsertionPlacesTiesAtTheFrontAndBehind) {
  enum { P = 1, Q, R, S, T };
  Neighbour_list list;
  add_to_listTS(list, Node(0.5f, kYes, P));
  add_to_listTS(list, Node(0.5f, kYes, Q));
  add_to_listTS(list, Node(0.5f, kYes, R));
  EXPECT_EQ(Numbers(list), (std::vector<long>{R, Q, P}));
  add_to_listTS(list, Node(0.7f, kYes, S));
  EXPECT_EQ(Numbers(list), (std::vector<long>{S, R, Q, P}));
  add_to_listTS(list, Node(0.5f, kYes, T));
  EXPECT_EQ(Numbers(list), (std::vector<long>{S, R, Q, P, T}));
  add_to_listTS(list, Node(0.6f, kYes, 6));
  add_to_listTS(list, Node(0.1f, kYes, 7));
  EXPECT_EQ(Numbers(list), (std::vector<long>{S, 6, R, Q, P, T, 7}));
}

// When several nodes share the top similarity, they alone vote, whatever knn says; otherwise the
// first knn nodes vote, or as many as the list has. The answer is correct when more than half of
// the voters have the expected class, so an even split is incorrect. The returned node is the
// first voter that agrees if the answer is correct, and the first that disagrees if not.
TEST(NeighboursTest, VoteOfTheTopGroup) {
  struct Case {
    const char* name;
    std::vector<TTSimilarity> nodes;  // in insertion order
    std::string decision_in;
    long knn;
    const char* answer;
    long returned;  // number_in_CD of the node Get_classification returns
    // Get_vote_detail: the majority class of the voters (or none), the
    // nodes of the top similarity and whether they differ in class.
    const char* predicted;
    long tied;
    bool tie_classes;
  };
  // In the last case the list order is 4, 3, 2, 1. The two nodes at 0.5 vote alone and give yes,
  // although knn is 4; with all four voting it would be two against two and no majority.
  const Case cases[] = {
      {"one agreeing node, knn 5",
       {Node(0.4f, kYes, 1)},
       "yes",
       5,
       kCorrect,
       1,
       "yes",
       1,
       false},
      {"one disagreeing node, knn 5",
       {Node(0.4f, kNo, 1)},
       "yes",
       5,
       kIncorrect,
       1,
       "no",
       1,
       false},
      // Inserted so that the agreeing node stands first.
      {"two tied of different classes",
       {Node(0.5f, kNo, 1), Node(0.5f, kYes, 2)},
       "yes",
       1,
       kIncorrect,
       1,
       nullptr,
       2,
       true},
      {"two tied, any knn",
       {Node(0.5f, kNo, 1), Node(0.5f, kYes, 2)},
       "yes",
       5,
       kIncorrect,
       1,
       nullptr,
       2,
       true},
      {"unique disagreeing top, two agreeing behind, knn 3",
       {Node(0.9f, kNo, 1), Node(0.5f, kYes, 2), Node(0.4f, kYes, 3)},
       "yes",
       3,
       kCorrect,
       2,
       "yes",
       1,
       false},
      {"unique disagreeing top, knn 1",
       {Node(0.9f, kNo, 1), Node(0.5f, kYes, 2), Node(0.4f, kYes, 3)},
       "yes",
       1,
       kIncorrect,
       1,
       "no",
       1,
       false},
      {"knn beyond the list end",
       {Node(0.9f, kNo, 1), Node(0.5f, kYes, 2), Node(0.4f, kYes, 3)},
       "yes",
       9,
       kCorrect,
       2,
       "yes",
       1,
       false},
      {"knn 2 splits evenly",
       {Node(0.9f, kNo, 1), Node(0.5f, kYes, 2), Node(0.4f, kYes, 3)},
       "yes",
       2,
       kIncorrect,
       1,
       nullptr,
       1,
       false},
      // Only the first would say correct; all three vote.
      {"three tied, knn 1",
       {Node(0.5f, kNo, 1), Node(0.5f, kNo, 2), Node(0.5f, kYes, 3)},
       "yes",
       1,
       kIncorrect,
       2,
       "no",
       3,
       true},
      {"three tied, two agree",
       {Node(0.5f, kNo, 1), Node(0.5f, kYes, 2), Node(0.5f, kYes, 3)},
       "yes",
       1,
       kCorrect,
       3,
       "yes",
       3,
       true},
      {"tied top ends at the first different similarity",
       {Node(0.2f, kNo, 1), Node(0.2f, kNo, 2), Node(0.5f, kYes, 3),
        Node(0.5f, kYes, 4)},
       "yes",
       4,
       kCorrect,
       4,
       "yes",
       2,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Neighbour_list list = Build(c.nodes);
    EXPECT_STREQ(Get_answer(list, c.decision_in, c.knn), c.answer);
    EXPECT_EQ(Get_classification(list, c.decision_in, c.knn).number_in_CD,
              c.returned);
    const Vote_detail detail = Get_vote_detail(list, c.knn);
    // A null predicted means that no class has a majority. Both sides turn null into "(none)", so
    // the comparison never dereferences it.
    EXPECT_EQ(detail.predicted == nullptr ? "(none)" : *detail.predicted,
              c.predicted == nullptr ? "(none)" : c.predicted);
    EXPECT_EQ(detail.tied, c.tied);
    EXPECT_EQ(detail.tie_classes, c.tie_classes);
  }
}

// The node inserted second stands first, since a tie with the head goes to the front. One of two
// voters agreeing is no majority, so the disagreeing node behind it is returned. Comparing
// addresses shows that the result refers to the list element itself, so the list must outlive the
// reference.
TEST(NeighboursTest, TiedPairReturnsTheDisagreeingSecondNode) {
  const Neighbour_list list = Build({Node(0.5f, kNo, 1), Node(0.5f, kYes, 2)});
  ASSERT_EQ(*list[0].decision, "yes");
  const TTSimilarity& node = Get_classification(list, "yes", 1);
  EXPECT_EQ(&node, &list[1]);
  EXPECT_EQ(*node.decision, "no");
}

TEST(NeighboursTest, OnlyAcceptableNodesVoteAndAreReturned) {
  // Positions 1 to 5; the acceptable ones stand at 2 and 4.
  const Neighbour_list list = Build({
      Node(0.9f, kYes, 1, 0),
      Node(0.8f, kNo, 2, 1),
      Node(0.7f, kYes, 3, 0),
      Node(0.6f, kYes, 4, 1),
      Node(0.5f, kNo, 5, 0),
  });
  struct Case {
    const char* name;
    std::string decision_in;
    long knn;
    long returned;
  };
  // With knn 1 the voter is node 2, not the more similar but unacceptable node 1. With knn 2 nodes
  // 2 and 4 split one to one, so the first disagreeing node, 2, is returned. A knn of 3 finds no
  // third acceptable node and gives the same result.
  const Case cases[] = {
      {"knn 1: the reference alone disagrees", "yes", 1, 2},
      {"knn 1: the reference alone agrees", "no", 1, 2},
      {"knn 2: one of two agrees", "yes", 2, 2},
      {"knn 3: fewer acceptable nodes than knn", "yes", 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        Get_acceptable_classification(list, c.decision_in, c.knn).number_in_CD,
        c.returned);
  }
}

TEST(NeighboursTest, AcceptableVoteCountsTiedAcceptableNodes) {
  // Three acceptable nodes tied at 0.8 behind an unacceptable one; two of
  // them agree, and the first agreeing acceptable node is returned.
  const Neighbour_list list = Build({
      Node(0.9f, kNo, 1, 0),
      Node(0.8f, kNo, 2, 1),
      Node(0.8f, kYes, 3, 1),
      Node(0.8f, kYes, 4, 0),
      Node(0.8f, kYes, 5, 1),
  });
  // The ties at 0.8 keep their insertion order here because the head at 0.9 is more similar, so
  // each new one goes behind its equals.
  EXPECT_EQ(Numbers(list), (std::vector<long>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Get_acceptable_classification(list, "yes", 1).number_in_CD, 3);
  // For class no one of three agrees: the first acceptable node of another
  // class is returned.
  EXPECT_EQ(Get_acceptable_classification(list, "no", 1).number_in_CD, 3);
}

// A draw of 0 or 1 gives the head. Range 1 can draw only 0 and range 2 only 0 or 1, so the head is
// the sole result; the loop repeats the calls to meet both draws.
TEST(NeighboursTest, RandomNeighbourOfRangeOneAndTwoIsTheHead) {
  const Neighbour_list list =
      Build({Node(0.9f, kNo, 1), Node(0.5f, kYes, 2), Node(0.4f, kYes, 3)});
  Random random;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(&Get_random_acceptable(list, 1, random), &list[0]);
    EXPECT_EQ(&Get_random_acceptable(list, 2, random), &list[0]);
  }
}

TEST(NeighboursTest, RandomNeighbourTakesPositionOneBelowTheDraw) {
  const Neighbour_list list =
      Build({Node(0.9f, kNo, 1), Node(0.5f, kYes, 2), Node(0.4f, kYes, 3)});
  // From state 1 the draws are 346, 130, 10982: modulo 3 they give 1, 1, 2,
  // so the positions are 0, 0 and 1.
  Random random;
  // Each call takes the next number from the same generator, so the expected nodes hold only for
  // this order of calls on a fresh Random.
  EXPECT_EQ(Get_random_acceptable(list, 3, random).number_in_CD, 1);
  EXPECT_EQ(Get_random_acceptable(list, 3, random).number_in_CD, 1);
  EXPECT_EQ(Get_random_acceptable(list, 3, random).number_in_CD, 2);
}

}  // namespace
}  // namespace qen
