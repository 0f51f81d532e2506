#include "convert/row_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qen {
namespace {

using Order = std::vector<std::size_t>;

// Worked out from the definition of splitmix64 and of the draws below n:
// seed 0 gives splitmix64's well-known first value; seed 2 draws below 6,
// 5, 4, 3, 2 the numbers 4, 1, 3, 0, 1, so Fisher-Yates swaps the items at
// 5 and 4, 4 and 1, 3 and 3, 2 and 0, 1 and 1.
TEST(RowOrderTest, TheSeedFixesTheOrderOnEveryMachine) {
  EXPECT_EQ(Order_generator(0).Next(), 0xE220A8397B1DCDAFu);
  Order_generator one(1);
  EXPECT_EQ(one.Next(), 0x910A2DEC89025CC1u);
  EXPECT_EQ(one.Next(), 0xBEEB8DA1658EEC67u);
  EXPECT_EQ(Shuffled_order(6, 2), (Order{2, 5, 0, 3, 1, 4}));
  // Classes a a a b b b in 3 folds, seed 1: the draws 2, 1 keep a's rows
  // 0 1 2, the draws 0, 1 turn b's into 5 4 3; the folds {0, 5}, {1, 4},
  // {2, 3} then draw 1, 0, 1.
  EXPECT_EQ(Stratified_order({7, 7, 7, 9, 9, 9}, 3, 1),
            (Order{0, 5, 4, 1, 2, 3}));
  EXPECT_NE(Shuffled_order(6, 1), Shuffled_order(6, 2));
}

TEST(RowOrderTest, DrawsBelowABoundCoverTheRangeEvenly) {
  Order_generator generator(5);
  std::vector<int> seen(3, 0);
  for (int i = 0; i < 3000; ++i) ++seen[generator.Below(3)];
  for (const int count : seen) EXPECT_NEAR(count, 1000, 100);
  EXPECT_EQ(generator.Below(1), 0u);
  // The largest bound rejects almost half of the draws and still ends.
  EXPECT_LT(generator.Below(0x8000000000000001u), 0x8000000000000001u);
}

// The fold sizes of qen's cross validation.
TEST(RowOrderTest, FoldsAreCutAsQenCutsThem) {
  EXPECT_EQ(Fold_sizes(10, 3), (Order{4, 3, 3}));
  EXPECT_EQ(Fold_sizes(151, 10),
            (Order{16, 15, 15, 15, 15, 15, 15, 15, 15, 15}));
  EXPECT_EQ(Fold_sizes(3, 5), (Order{1, 1, 1, 0, 0}));
  EXPECT_EQ(Fold_sizes(4, 4), (Order{1, 1, 1, 1}));
}

// Every class's count in every fold differs from its share by less than
// one, and the counts add up to the folds and the classes.
void Expect_fair(const Order& classes, std::size_t folds) {
  std::size_t rows = 0;
  for (const std::size_t n : classes) rows += n;
  const Order sizes = Fold_sizes(rows, folds);
  const auto counts = Stratified_counts(classes, folds);
  ASSERT_EQ(counts.size(), classes.size());
  for (std::size_t f = 0; f < folds; ++f) {
    std::size_t in_fold = 0;
    for (std::size_t c = 0; c < classes.size(); ++c) {
      in_fold += counts[c][f];
      // |count - n_c * size / rows| < 1, in whole numbers.
      const auto scaled = static_cast<long long>(counts[c][f] * rows);
      const auto share = static_cast<long long>(classes[c] * sizes[f]);
      EXPECT_LT(std::llabs(scaled - share),
                std::max(static_cast<long long>(rows), 1LL))
          << "class " << c << " fold " << f;
    }
    EXPECT_EQ(in_fold, sizes[f]) << "fold " << f;
  }
  for (std::size_t c = 0; c < classes.size(); ++c) {
    std::size_t total = 0;
    for (std::size_t f = 0; f < folds; ++f) total += counts[c][f];
    EXPECT_EQ(total, classes[c]) << "class " << c;
  }
}

TEST(RowOrderTest, StratifiedFoldsHoldEveryClassInProportion) {
  struct Case {
    Order classes;
    std::size_t folds;
  };
  const Case cases[] = {
      {{5, 5}, 3},
      {{50, 50, 51}, 10},
      {{70, 76, 17, 13, 9, 29}, 10},  // glass
      {{4, 3}, 10},                   // more folds than rows
      {{20, 3, 2}, 10},               // classes smaller than the folds
      {{6, 6}, 12},                   // leave-one-out
      {{1, 1, 7}, 4},
      {{33, 33, 34}, 7},
      {{1}, 1},
      {{0, 3}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.classes) + " in " +
                 std::to_string(c.folds));
    Expect_fair(c.classes, c.folds);
  }
  // Every split of up to 16 rows into three classes, 1 to 18 folds.
  for (std::size_t a = 0; a <= 16; ++a) {
    for (std::size_t b = 0; a + b <= 16; ++b) {
      for (std::size_t c = 0; a + b + c <= 16; ++c) {
        for (std::size_t folds = 1; folds <= 18; ++folds) {
          SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b) + " " +
                       std::to_string(c) + " in " + std::to_string(folds));
          Expect_fair({a, b, c}, folds);
          if (HasFailure()) return;
        }
      }
    }
  }
}

// The order itself: every row once, and the folds cut from it hold the
// counts above.
TEST(RowOrderTest, StratifiedOrderPutsTheCountsIntoContiguousFolds) {
  const Order classes = {3, 1, 3, 3, 2, 1, 1, 3, 3, 2, 3, 3, 1};  // any ids
  for (const std::size_t folds : {1u, 3u, 4u, 13u, 20u}) {
    SCOPED_TRACE(folds);
    const Order order = Stratified_order(classes, folds, 7);
    Order sorted = order;
    std::sort(sorted.begin(), sorted.end());
    Order all(classes.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    ASSERT_EQ(sorted, all);
    // The classes in order of their first row: 3, 1, 2.
    const auto counts = Stratified_counts({7, 4, 2}, folds);
    const Order ids = {3, 1, 2};
    std::size_t at = 0;
    const Order sizes = Fold_sizes(classes.size(), folds);
    for (std::size_t f = 0; f < folds; ++f) {
      for (std::size_t c = 0; c < ids.size(); ++c) {
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                      order.begin() + static_cast<long>(at),
                      order.begin() + static_cast<long>(at + sizes[f]),
                      [&](std::size_t row) { return classes[row] == ids[c]; })),
                  counts[c][f])
            << "fold " << f << " class " << ids[c];
      }
      at += sizes[f];
    }
  }
}

}  // namespace
}  // namespace qen
