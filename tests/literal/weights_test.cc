/*
 * Checks how attribute weights are reset, adjusted and listed, using small bases parsed from text.
 * Each test builds its own base, so weight changes do not leak between tests. The update tests
 * fill EB.CD by hand, then pass an input example, a position counted from 1 and the classification
 * outcome, and read the weights back.
 */
#include "literal/weights.h"

#include <gtest/gtest.h>

#include <string>

#include "core/output.h"
#include "test_util.h"

namespace qen {
namespace {

// A numeric (min 0, max 10), B nominal, C numeric with equal bounds, id
// omitted, D the decision attribute.
const char kData[] =
    "**ATTRIBUTES\n"
    "decision: D\n"
    "A: (continuous)\n"
    "B: [red, blue]\n"
    "C: (integer)\n"
    "id: (omitt)\n"
    "D: [yes, no]\n"
    "**EXAMPLES\n"
    "0, red, 5, a, yes\n"
    "10, blue, 5, b, no\n";

TEST(WeightsTest, InitSetsEveryWeightToOne) {
  TExample_Base EB = Make_base(kData);
  // Start away from 1, so that a weight the reset skipped would show, the omitted and decision
  // attributes included.
  for (TTAttribute& at : EB.attributes) at.weight = 7;
  Init_attrib_weight(EB);
  for (const TTAttribute& at : EB.attributes) EXPECT_EQ(at.weight, 1);
}

TEST(WeightsTest, UpdateMovesEachWeightByAgreement) {
  TExample_Base EB = Make_base(kData);
  // C's expected values rely on a zero range: 5 and 9 then count as agreeing.
  ASSERT_EQ(EB.attributes[2].min, EB.attributes[2].max);
  struct Case {
    const char* name;
    const char* in;
    const char* cd;
    const char* classification;
    int start;  // every weight before the update
    int A, B, C;
  };
  // With A's range of 10, 3 and 4 become 0.3 and 0.4, close enough to agree, so "correct" lifts 5
  // to 6; red against blue drops B to 4. "incorrect" reverses both moves. Weights stay within 1 to
  // 100.
  const Case cases[] = {
      {"3 and 4 agree", "3,red,5,a,yes", "4,blue,9,b,no", "correct", 5, 6, 4,
       6},
      {"3 and 6 disagree", "3,red,5,a,yes", "6,red,5,b,no", "correct", 5, 4, 6,
       6},
      {"? agrees with 0", "?,red,5,a,yes", "0,red,5,a,yes", "correct", 5, 6, 6,
       6},
      {"normalised 0.2 and 0.4 differ by more than 0.2", "2,red,5,a,yes",
       "4,red,5,a,yes", "correct", 5, 4, 6, 6},
      {"incorrect: equal loses, differing gains", "3,red,5,a,yes",
       "3,blue,1,a,yes", "incorrect", 5, 4, 6, 4},
      {"two ? nominal values are equal", "3,?,5,a,yes", "9,?,5,a,yes",
       "incorrect", 5, 6, 4, 4},
      {"upper bound", "3,red,5,a,yes", "3,red,5,a,yes", "correct", 100, 100,
       100, 100},
      {"lower bound", "3,red,5,a,yes", "3,red,5,a,yes", "incorrect", 1, 1, 1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one base, so the previous case's update must be overwritten.
    for (TTAttribute& at : EB.attributes) at.weight = c.start;
    EB.CD.assign(1, Make_example(EB, c.cd));
    Update_attrib_weight(EB, Make_example(EB, c.in), 1, c.classification);
    EXPECT_EQ(EB.attributes[0].weight, c.A);
    EXPECT_EQ(EB.attributes[1].weight, c.B);
    EXPECT_EQ(EB.attributes[2].weight, c.C);
    EXPECT_EQ(EB.attributes[3].weight, c.start);  // omitted
    EXPECT_EQ(EB.attributes[4].weight, c.start);  // decision
  }
}

TEST(WeightsTest, UpdateUsesTheCdExampleAtTheGivenPosition) {
  TExample_Base EB = Make_base(kData);
  Init_attrib_weight(EB);
  // List order: first, third, second.
  EB.CD = {Make_example(EB, "0,red,5,a,yes"), Make_example(EB, "9,blue,5,b,no"),
           Make_example(EB, "5,red,5,c,yes")};
  // Position 3 means CD[1], the 9,blue example. Either other example disagrees on both A and B,
  // which would leave their weights at the minimum of 1 instead of 2.
  Update_attrib_weight(EB, Make_example(EB, "9,blue,5,d,no"), 3, "correct");
  EXPECT_EQ(EB.attributes[0].weight, 2);
  EXPECT_EQ(EB.attributes[1].weight, 2);
}

TEST(WeightsTest, ListingIsExact) {
  TExample_Base EB = Make_base(
      "**ATTRIBUTES\n"
      "decision: c\n"
      "a: (continuous)\n"
      "b: [x, y]\n"
      "c: [yes, no]\n"
      "**EXAMPLES\n"
      "1, x, yes\n");
  // Only b is changed; a and c list the 1 they have after loading, without Init_attrib_weight.
  EB.attributes[1].weight = 7;
  Sink os;
  Save_attrib_weight(os, EB);
  EXPECT_EQ(os.text(),
            "\n"
            "-------Wykaz wag atrybutow bazy danych----------\n"
            "Nazwa: a\n"
            "Waga: 1\n"
            "Nazwa: b\n"
            "Waga: 7\n"
            "Nazwa: c\n"
            "Waga: 1\n"
            "\n"
            "-----------------Koniec wykazu wag atrybutow----------------\n");
}

}  // namespace
}  // namespace qen
