/*
 * Checks the generator against draws worked out by hand. The tests build a fresh Random, which
 * starts at state 1, so the same three constants serve both Next and Next_below. Next_below is
 * judged by its remainder and by how many draws it takes.
 */
#include "core/random.h"

#include <gtest/gtest.h>

namespace qen {
namespace {

// From state 1, state <- state * 22695477 + 1 (mod 2^32); a draw is bits
// 16 to 30 of the new state:
//   1 * 22695477 + 1 = 22695478;                     22695478 >> 16 = 346,
//     346 & 0x7FFF = 346.
//   22695478 * 22695477 + 1 = 515084698953007 = 119927 * 2^32 + 2156045615;
//     2156045615 >> 16 = 32898, 32898 & 0x7FFF = 32898 - 32768 = 130.
//   2156045615 * 22695477 + 1 = 48932483666183356
//     = 11392981 * 2^32 + 2867233980;
//     2867233980 >> 16 = 43750, 43750 & 0x7FFF = 43750 - 32768 = 10982.
constexpr int kFirst = 346;
constexpr int kSecond = 130;
constexpr int kThird = 10982;

TEST(RandomTest, FirstThreeDrawsFromStateOne) {
  Random random;
  EXPECT_EQ(random.Next(), kFirst);
  EXPECT_EQ(random.Next(), kSecond);
  EXPECT_EQ(random.Next(), kThird);
}

TEST(RandomTest, DrawsStayBetweenZeroAnd32767) {
  Random random;
  for (int i = 0; i < 100000; ++i) {
    const int draw = random.Next();
    ASSERT_GE(draw, 0);
    ASSERT_LE(draw, 32767);
  }
}

TEST(RandomTest, NextBelowUsesOneDrawUpTo32768) {
  Random random;
  EXPECT_EQ(random.Next_below(10), kFirst % 10);      // 6
  // A draw is at most 32767, so this is the largest bound that one draw covers; the remainder
  // leaves 130 as it is.
  EXPECT_EQ(random.Next_below(32768), kSecond);       // 130
  EXPECT_EQ(random.Next_below(1000), kThird % 1000);  // 982
}

TEST(RandomTest, NextBelowUsesTwoDrawsAbove32768) {
  // The order of the draws counts: with 130 as the high part it would be 4260186 mod 40000 =
  // 20186.
  Random random;
  // (346 * 32768 + 130) mod 40000 = 11337858 mod 40000 = 17858.
  EXPECT_EQ(random.Next_below(40000), 17858);
  EXPECT_EQ(random.Next(), kThird);  // two draws were consumed
}

}  // namespace
}  // namespace qen
