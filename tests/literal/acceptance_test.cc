/*
 * Checks the acceptance and dropping rules on small hand-built CDs whose results can be worked out
 * on paper. Set_cd lays out the examples by list position, Counters supplies the class
 * frequencies, and the checks read back through List_order and At, so expectations are stated in
 * list order and not in the order of the CD vector. The later tests build on the earlier ones: the
 * confidence bounds decide what is acceptable or marked, and marking decides what is removed and
 * how the rest is linked.
 */
#include "literal/acceptance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "literal/neighbours.h"
#include "test_util.h"

namespace qen {
namespace {

// Only the declarations matter to most tests: the classes yes and no, in that order, become the
// first two counters. The single example is not counted by Make_decision_list, and Set_cd replaces
// whatever the CD holds.
const char kData[] =
    "**ATTRIBUTES\n"
    "decision: D\n"
    "id: (omitt)\n"
    "D: [yes, no]\n"
    "**EXAMPLES\n"
    "a, yes\n";

struct Member {
  std::string id;
  std::string decision;
  int correct;
  int incorrect;
  // Nonzero marks the example for removal by Drop_examples.
  int drop;
};

// Fills the CD so that its list reads `members` in the given order.
void Set_cd(TExample_Base& EB, const std::vector<Member>& members) {
  const std::size_t n = members.size();
  // The CD gets its final size first, because List_index needs the total as well as the position
  // to find a slot.
  EB.CD.assign(n, TTExample_Group{});
  for (std::size_t p = 1; p <= n; ++p) {
    const Member& m = members[p - 1];
    TTExample_Group& ex = EB.CD[List_index(p, n)];
    // Same order as the attributes in kData, id before D; List_order relies on the id being value
    // 0.
    ex.values = {m.id, m.decision};
    ex.correct = m.correct;
    ex.incorrect = m.incorrect;
    ex.drop = m.drop;
  }
  // The count is kept apart from the vector, so it has to be set whenever the CD is filled by
  // hand.
  EB.Number_CD_examples = static_cast<long>(n);
}

// The ids of the CD in list order.
std::vector<std::string> List_order(const TExample_Base& EB) {
  std::vector<std::string> ids;
  for (std::size_t p = 1; p <= EB.CD.size(); ++p) {
    ids.push_back(EB.CD[List_index(p, EB.CD.size())].values[0]);
  }
  return ids;
}

// Positions count from 1. The reference points into the CD, so take it anew after a call that may
// relink or remove examples.
const TTExample_Group& At(const TExample_Base& EB, std::size_t position) {
  return EB.CD[List_index(position, EB.CD.size())];
}

// Counters with the given counts of yes and no.
Counter_list Counters(const TExample_Base& EB, long yes, long no) {
  Counter_list counters = Make_decision_list(EB);
  for (long i = 0; i < yes; ++i) Update_decision_list(counters, "yes");
  for (long i = 0; i < no; ++i) Update_decision_list(counters, "no");
  return counters;
}

TEST(AcceptanceTest, WilsonBounds) {
  struct Case {
    const char* name;
    double y, n, z;
    bool high;
    double expected;
  };
  // With y equal to n the high bound is 1 whatever z is, while the low bound is 1 / (1 + z*z/n):
  // for 1 of 1 at 1.285 that is 1 / 2.651, or 0.3772.
  const Case cases[] = {
      {"high 5 of 10 at 1.645", 5, 10, 1.645, true, 0.7307},
      {"low 5 of 10 at 1.645", 5, 10, 1.645, false, 0.2693},
      {"high 1 of 1 at 0.125", 1, 1, 0.125, true, 1.0},
      {"high 1 of 1 at 2.325", 1, 1, 2.325, true, 1.0},
      {"low 3 of 3 at 1.285", 3, 3, 1.285, false, 0.6450},
      {"high 1 of 10 at 1.285", 1, 10, 1.285, true, 0.2831},
      {"low 1 of 1 at 1.285", 1, 1, 1.285, false, 0.3772},
      {"high 2 of 10 at 1.285", 2, 10, 1.285, true, 0.3990},
      {"high 1 of 2 at 1.285", 1, 2, 1.285, true, 0.8362},
      {"high 1 of 4 at 0.675", 1, 4, 0.675, true, 0.4164},
      {"low 5 of 20 at 0.675", 5, 20, 0.675, false, 0.1907},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float bound = c.high ? High_confidence_interval(c.y, c.n, c.z)
                               : Low_confidence_interval(c.y, c.n, c.z);
    // The expected values are rounded to four places, so half a unit of the last place is allowed.
    EXPECT_NEAR(bound, c.expected, 5e-5);
  }
}

TEST(AcceptanceTest, SignificanceLevelTable) {
  struct Case {
    long level;
    float z;
  };
  // A level that is not in the table, even one between two entries such as 65, gives -1.
  const Case cases[] = {
      {55, 0.125f}, {60, 0.255f}, {67, 0.44f},  {70, 0.525f}, {75, 0.675f},
      {80, 0.843f}, {85, 1.037f}, {90, 1.285f}, {95, 1.645f}, {97, 1.881f},
      {99, 2.325f}, {65, -1.0f},  {0, -1.0f},   {100, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(Significance_level(c.level), c.z);
  }
}

TEST(AcceptanceTest, AcceptableComparesAccuracyWithClassFrequency) {
  struct Case {
    const char* name;
    int correct, incorrect;
    long all, in_class;
    int expected;
  };
  // The low bound of the example's accuracy must exceed the high bound of its class frequency. At
  // 1.285, 3/0 gives 0.6450 against 0.2831 and passes; 1/0 gives 0.3772, which fails narrowly
  // against 0.3990 and clearly against 0.8362.
  const Case cases[] = {
      {"3/0 against 1 of 10", 3, 0, 10, 1, 1},
      {"1/0 against 2 of 10", 1, 0, 10, 2, 0},
      {"1/0 against 1 of 2", 1, 0, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTExample_Group ex;
    ex.correct = c.correct;
    ex.incorrect = c.incorrect;
    EXPECT_EQ(Acceptable(ex, c.all, c.in_class, 1.285f), c.expected);
  }
}

// The test is the reverse of acceptance: an example is marked when its high bound lies below the
// low bound of its class. Marking leaves it in the CD, and with one example list position 1 is
// CD[0].
TEST(AcceptanceTest, SetDroppingMarksOnlySignificantlyPoorExamples) {
  TExample_Base EB = Make_base(kData);
  // 1 correct, 3 incorrect at 0.675 (high about 0.4164) against a class of
  // 5 of 20 (low about 0.1907): kept.
  Set_cd(EB, {{"a", "yes", 1, 3, 0}});
  EXPECT_EQ(Set_dropping(EB, 1, Counters(EB, 5, 15), 0.675f), 0);
  EXPECT_EQ(EB.CD[0].drop, 0);
  // 1 correct, 6 incorrect at 1.285 (high about 0.378) against a class of
  // 9 of 10 (low about 0.717): marked.
  Set_cd(EB, {{"a", "yes", 1, 6, 0}});
  EXPECT_EQ(Set_dropping(EB, 1, Counters(EB, 9, 1), 1.285f), 1);
  EXPECT_EQ(EB.CD[0].drop, 1);
}

TEST(AcceptanceTest, DropExamplesRelinksTheKeptOnes) {
  TExample_Base EB = Make_base(kData);
  Set_cd(EB, {{"p", "yes", 1, 0, 0},
              {"q", "yes", 1, 0, 0},
              {"r", "yes", 1, 0, 1},
              {"s", "yes", 1, 0, 0},
              {"t", "yes", 1, 0, 0}});
  // The first kept example stays at the head and each later one is linked right behind it: p, then
  // p q, then p s q, then p t s q.
  Drop_examples(EB);
  EXPECT_EQ(List_order(EB), (std::vector<std::string>{"p", "t", "s", "q"}));
  EXPECT_EQ(EB.Number_CD_examples, 4);

  // With every example marked, the head goes too and the list ends empty.
  Set_cd(EB,
         {{"p", "yes", 1, 0, 1}, {"q", "yes", 1, 0, 1}, {"r", "no", 1, 0, 1}});
  Drop_examples(EB);
  EXPECT_TRUE(EB.CD.empty());
  EXPECT_EQ(EB.Number_CD_examples, 0);
}

TEST(AcceptanceTest, StayAcceptableRemovesOnlyWithMoreThanTenAcceptable) {
  TExample_Base EB = Make_base(kData);
  // With 100 examples read, 10 of them yes: 20 correct of 20 is acceptable,
  // 1 correct of 6 is not.
  const Counter_list counters = Counters(EB, 10, 90);
  // At 1.285 the class bound for 10 of 100 is about 0.145; 20 of 20 has a low bound of about
  // 0.924, and 1 of 6 only about 0.051.
  const Member good{"", "yes", 20, 0, 0};
  const Member poor{"bad", "yes", 1, 5, 0};
  struct Case {
    const char* name;
    int acceptable;
    bool with_poor;
    std::vector<std::string> after;
  };
  // Ten and eleven acceptable examples sit on either side of the limit. At ten the list keeps even
  // its order; at eleven it is relinked behind k1, which reverses the others.
  const Case cases[] = {
      {"ten and one poor",
       10,
       true,
       {"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "bad"}},
      {"eleven and one poor",
       11,
       true,
       {"k1", "k11", "k10", "k9", "k8", "k7", "k6", "k5", "k4", "k3", "k2"}},
      // Nothing is removed, yet the list is linked anew.
      {"eleven",
       11,
       false,
       {"k1", "k11", "k10", "k9", "k8", "k7", "k6", "k5", "k4", "k3", "k2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Member> members;
    for (int i = 1; i <= c.acceptable; ++i) {
      Member m = good;
      m.id = "k" + std::to_string(i);
      members.push_back(m);
    }
    if (c.with_poor) members.push_back(poor);
    Set_cd(EB, members);
    Stay_acceptable(EB, 100, counters, 1.285f);
    EXPECT_EQ(List_order(EB), c.after);
    EXPECT_EQ(EB.Number_CD_examples, static_cast<long>(c.after.size()));
  }
}

TEST(AcceptanceTest, AccuracyRecordsUpToTheThresholdAndItsTies) {
  TExample_Base EB = Make_base(kData);
  Set_cd(EB, {{"e1", "no", 1, 0, 0},
              {"e2", "yes", 1, 0, 0},
              {"e3", "yes", 1, 0, 0},
              {"e4", "yes", 1, 0, 0},
              {"e5", "yes", 1, 0, 0}});
  // The nodes hold pointers to these strings, so they must outlive the list.
  const std::string yes = "yes";
  const std::string no = "no";
  Neighbour_list list;
  for (const TTSimilarity& node :
       {TTSimilarity{0.9f, 0, 3, &yes}, TTSimilarity{0.8f, 0, 1, &no},
        TTSimilarity{0.7f, 0, 5, &yes}, TTSimilarity{0.7f, 0, 2, &yes},
        TTSimilarity{0.6f, 0, 4, &yes}}) {
    add_to_listTS(list, node);
  }
  // Equal similarities stay in the order they were added. The threshold is thus the first of the
  // tied pair, and the walk has to go past it to reach example 2.
  ASSERT_EQ(list[2].number_in_CD, 5);
  ASSERT_EQ(list[3].number_in_CD, 2);
  // The class no holds 5 of 10: 1 of 2 is not dropped.
  Update_accuracy_records(EB, list, Counters(EB, 5, 5), list[2], "yes", 1.285f);
  struct Expect {
    std::size_t position;
    int correct, incorrect;
  };
  // The class seen is yes: e3, e5 and the tied e2 gain a correct, e1 of class no gains an
  // incorrect, and e4 at 0.6 is left as it was.
  const Expect expects[] = {
      {1, 1, 1}, {2, 2, 0}, {3, 2, 0}, {4, 1, 0}, {5, 2, 0}};
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.position);
    EXPECT_EQ(At(EB, e.position).correct, e.correct);
    EXPECT_EQ(At(EB, e.position).incorrect, e.incorrect);
    EXPECT_EQ(At(EB, e.position).drop, 0);
  }
  // Nothing was dropped, so the list is not relinked here.
  EXPECT_EQ(List_order(EB),
            (std::vector<std::string>{"e1", "e2", "e3", "e4", "e5"}));
}

TEST(AcceptanceTest, AccuracyRecordsRemoveADroppedExample) {
  TExample_Base EB = Make_base(kData);
  Set_cd(
      EB,
      {{"e1", "yes", 1, 0, 0}, {"e2", "no", 1, 5, 0}, {"e3", "yes", 1, 0, 0}});
  const std::string yes = "yes";
  const std::string no = "no";
  Neighbour_list list;
  add_to_listTS(list, TTSimilarity{0.9f, 0, 2, &no});
  add_to_listTS(list, TTSimilarity{0.8f, 0, 3, &yes});
  add_to_listTS(list, TTSimilarity{0.7f, 0, 1, &yes});
  // e2 becomes 1 of 7 against a class of 9 of 10: dropped after the walk.
  Update_accuracy_records(EB, list, Counters(EB, 1, 9), list[1], "yes", 1.285f);
  EXPECT_EQ(List_order(EB), (std::vector<std::string>{"e1", "e3"}));
  EXPECT_EQ(EB.Number_CD_examples, 2);
  EXPECT_EQ(At(EB, 1).correct, 1);  // below the threshold
  EXPECT_EQ(At(EB, 2).correct, 2);
}

TEST(AcceptanceTest, ClassCounters) {
  const TExample_Base EB = Make_base(kData);
  Counter_list counters = Make_decision_list(EB);
  ASSERT_EQ(counters.size(), 2u);
  for (const TTCounter& counter : counters) EXPECT_EQ(counter.count, 0);
  Update_decision_list(counters, "yes");
  Update_decision_list(counters, "no");
  Update_decision_list(counters, "yes");
  EXPECT_EQ(Get_class_frequency(counters, "yes"), 2);
  EXPECT_EQ(Get_class_frequency(counters, "no"), 1);
  // An unknown class counts as 0 and is not an error.
  EXPECT_EQ(Get_class_frequency(counters, "maybe"), 0);
  EXPECT_EQ(Get_all_training_examples(counters), 3);
  // A class that is not declared gets its own counter at the end.
  Update_decision_list(counters, "maybe");
  // A question mark is counted like any other undeclared class, and new counters follow in order
  // of first appearance.
  Update_decision_list(counters, "?");
  Update_decision_list(counters, "maybe");
  ASSERT_EQ(counters.size(), 4u);
  EXPECT_EQ(counters[2].decision, "maybe");
  EXPECT_EQ(counters[2].count, 2);
  EXPECT_EQ(counters[3].decision, "?");
  EXPECT_EQ(Get_class_frequency(counters, "maybe"), 2);
  EXPECT_EQ(Get_all_training_examples(counters), 6);
}

}  // namespace
}  // namespace qen
