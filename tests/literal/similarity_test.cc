/*
 * Checks the similarity of two examples in its four forms, chosen by param, and the per-attribute
 * terms from which it is built. Forms 1 and 3 add up distances and return one over the square
 * root, with 10000 for a distance of zero; forms 2 and 4 return the share of matching attributes.
 * Forms 3 and 4 bring in the attribute weights. With stat set to 1, nominal distances come from
 * the class counts in the base, so the statistics structure must be created first.
 */
#include "literal/similarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "literal/statistics.h"
#include "test_util.h"

namespace qen {
namespace {

// A numeric (min 0, max 10), B nominal, D the decision attribute.
constexpr const char* kData = kNumericNominalData;

// Parses both texts against the attributes of the base and drops the two decision texts, which
// have a test of their own.
float Sim(const TExample_Base& EB, const std::string& in, const std::string& cd,
          int param, int stat = 0) {
  std::string decision_in;
  std::string decision_cd;
  return Similarity(EB, Make_example(EB, in), Make_example(EB, cd), param, stat,
                    decision_in, decision_cd);
}

// The values 2 and 6 normalise to 0.2 and 0.6, and the equal colours add nothing, so form 1 gives
// 1 / sqrt(0.16) = 2.5. Form 2 finds one match in two attributes. With weight 2 on the numeric
// attribute, form 4 gives the matching weight 1 over the total weight 3.
TEST(SimilarityTest, WorkedCaseGivesEachParamItsValue) {
  TExample_Base EB = Make_base(kData);
  ASSERT_EQ(EB.attributes[0].min, 0.0f);
  ASSERT_EQ(EB.attributes[0].max, 10.0f);
  EXPECT_EQ(Sim(EB, "2,red,yes", "6,red,no", 1), 2.5f);
  EXPECT_EQ(Sim(EB, "2,red,yes", "6,red,no", 2), 0.5f);
  EB.attributes[0].weight = 2;
  // c1 = f(0.2), c2 = f(0.6), term = f((c1 - c2)^2), sim = f(term / 2),
  // result = f(1 / sqrt(sim)).
  const float p3 = Sim(EB, "2,red,yes", "6,red,no", 3);
  // The exact value pins the rounding to float after each step; computing in double throughout
  // could change the last bits. The next line gives the same result in readable form.
  EXPECT_EQ(p3, 0x1.c48c5ep+1f);
  EXPECT_NEAR(p3, 3.5355, 1e-4);
  EXPECT_EQ(Sim(EB, "2,red,yes", "6,red,no", 4), static_cast<float>(1.0 / 3));
}

TEST(SimilarityTest, CopiesBothDecisionTexts) {
  const TExample_Base EB = Make_base(kData);
  for (int param = 1; param <= 4; ++param) {
    SCOPED_TRACE(param);
    // The strings start with other text, so a form that left one of them unset would be noticed.
    std::string decision_in = "old";
    std::string decision_cd = "old";
    Similarity(EB, Make_example(EB, "2,red,yes"), Make_example(EB, "6,red,no"),
               param, 0, decision_in, decision_cd);
    EXPECT_EQ(decision_in, "yes");
    EXPECT_EQ(decision_cd, "no");
  }
}

TEST(SimilarityTest, DistanceFollowsTheClassCounts) {
  TExample_Base EB = Make_base(kData);
  Create_stat_struct(EB);
  // red: 3 with yes, 1 with no; blue: 2 with no; green never counted.
  for (const char* line : {"0,red,yes", "0,red,yes", "0,red,yes", "0,red,no",
                           "0,blue,no", "0,blue,no"}) {
    const TTExample_Group ex = Make_example(EB, line);
    Update_statistics(EB, ex, ex.values[2]);
  }
  struct Case {
    const char* in;
    const char* cd;
    float distance;
  };
  // Red has class shares 3/4 and 1/4, blue has 0 and 1, and they differ by 0.75 in each class. A
  // value without counts has no shares, so it gets the full distance 1, even from itself.
  const Case cases[] = {
      {"red", "blue", 0.75f},   {"red", "red", 0.0f}, {"red", "green", 1.0f},
      {"green", "green", 1.0f}, {"?", "red", 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " " + c.cd);
    EXPECT_EQ(Distance(EB, 1, c.in, c.cd), c.distance);
  }
  // The standard similarity takes the distance as the term, not squared.
  EXPECT_EQ(Sim(EB, "5,red,yes", "5,blue,no", 1, 1),
            static_cast<float>(1.0 / std::sqrt(0.75)));
  EXPECT_EQ(Sim(EB, "5,red,yes", "5,red,no", 1, 1), 10000.0f);
  // The two texts are equal, but green was never counted, so its distance is 1 and the result is
  // 1, not 10000.
  EXPECT_EQ(Sim(EB, "5,green,yes", "5,green,no", 1, 1), 1.0f);
  // Without statistics the same values only match or mismatch.
  EXPECT_EQ(Sim(EB, "5,red,yes", "5,blue,no", 1, 0), 1.0f);
}

TEST(SimilarityTest, MissingValueTerms) {
  const TExample_Base EB = Make_base(kData);
  struct Case {
    const char* name;
    std::size_t attribute;
    const char* in;
    const char* cd;
    int param;
    int stat;
    float term;
  };
  // A missing value counts as least similar in both kinds of term: 1 where the term is a distance,
  // 0 where it is a match. Two missing values do not match each other either.
  const Case cases[] = {
      {"numeric ? in in, distance", 0, "?", "3", 1, 0, 1.0f},
      {"numeric ? in cd, distance", 0, "3", "?", 1, 0, 1.0f},
      {"numeric ? both, distance", 0, "?", "?", 1, 0, 1.0f},
      {"numeric ? both, match", 0, "?", "?", 2, 0, 0.0f},
      {"numeric ? one, match", 0, "?", "3", 2, 0, 0.0f},
      {"nominal ? both, distance", 1, "?", "?", 1, 0, 1.0f},
      {"nominal ? both, distance with statistics", 1, "?", "?", 1, 1, 1.0f},
      {"nominal ? both, match", 1, "?", "?", 2, 0, 0.0f},
      {"nominal equal, distance", 1, "red", "red", 1, 0, 0.0f},
      {"nominal differing, distance", 1, "red", "blue", 1, 0, 1.0f},
      {"numeric texts compared as texts", 0, "5", "5.0", 2, 0, 0.0f},
  };
  // The rows with stat 1 need the statistics structure to exist; its counts stay at zero, which
  // does not matter for a "?".
  TExample_Base with_stat = EB;
  Create_stat_struct(with_stat);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sim_function(with_stat, c.attribute, c.in, c.cd, c.param, c.stat),
              c.term);
  }
}

TEST(SimilarityTest, EqualExamplesGiveTheLargestValues) {
  TExample_Base EB = Make_base(kData);
  EB.attributes[0].weight = 3;
  EB.attributes[1].weight = 5;
  const float expected[] = {10000.0f, 1.0f, 10000.0f, 1.0f};
  for (int param = 1; param <= 4; ++param) {
    SCOPED_TRACE(param);
    EXPECT_EQ(Sim(EB, "4,green,yes", "4,green,no", param), expected[param - 1]);
  }
}

TEST(SimilarityTest, OmittedAndDecisionDifferencesAreIgnored) {
  // The decision stands between compared attributes, so it must be skipped by its role and not by
  // being last. The two examples give A the bounds 0 and 10.
  const TExample_Base EB = Make_base(
      "**ATTRIBUTES\n"
      "decision: D\n"
      "id: (omitt)\n"
      "A: (continuous)\n"
      "D: [yes, no]\n"
      "B: [red, blue]\n"
      "**EXAMPLES\n"
      "x, 0, yes, red\n"
      "y, 10, no, blue\n");
  const float expected[] = {10000.0f, 1.0f, 10000.0f, 1.0f};
  for (int param = 1; param <= 4; ++param) {
    SCOPED_TRACE(param);
    EXPECT_EQ(Sim(EB, "x,7,yes,blue", "zz,7,no,blue", param),
              expected[param - 1]);
  }
  // Two compared attributes of four: one match gives one half.
  EXPECT_EQ(Sim(EB, "x,7,yes,blue", "zz,7,no,red", 2), 0.5f);
}

// With both examples at 5 the range is zero and normalising would divide by it. Known values count
// as 0 instead, even 3 and 8 outside the bounds, while a "?" keeps its distance of 1.
TEST(SimilarityTest, AttributeWithEqualBoundsNormalisesToZero) {
  const TExample_Base EB = Make_base(
      "**ATTRIBUTES\n"
      "decision: D\n"
      "C: (integer)\n"
      "D: [yes, no]\n"
      "**EXAMPLES\n"
      "5, yes\n"
      "5, no\n");
  ASSERT_EQ(EB.attributes[0].min, EB.attributes[0].max);
  EXPECT_EQ(Sim_function(EB, 0, "3", "8", 1, 0), 0.0f);
  EXPECT_EQ(Sim_function(EB, 0, "?", "8", 1, 0), 1.0f);
  EXPECT_EQ(Sim(EB, "3,yes", "8,no", 1), 10000.0f);
}

// Without compared attributes the share of matches would be zero over zero, and forms 2 and 4 give
// 1. In form 1 the empty sum is a distance of zero, hence 10000.
TEST(SimilarityTest, NothingToCompareGivesOneForNnForms) {
  const TExample_Base EB = Make_base(
      "**ATTRIBUTES\n"
      "decision: D\n"
      "id: (omitt)\n"
      "D: [yes, no]\n"
      "**EXAMPLES\n"
      "a, yes\n");
  EXPECT_EQ(Sim(EB, "a,yes", "b,no", 2), 1.0f);
  EXPECT_EQ(Sim(EB, "a,yes", "b,no", 4), 1.0f);
  EXPECT_EQ(Sim(EB, "a,yes", "b,no", 1), 10000.0f);
}

}  // namespace
}  // namespace qen
