// The vector kernel's screen, which works the terms and sums out in float
// alone before the exact sums, may pass over a group of eight CD examples
// only when every exact sum of the group is past the bound: a group with a
// sum at the bound keeps its exact sums, and no group is ever half passed
// over. The values are picked so that the float difference is rounded
// (tiny against large), neighbours one unit in the last place apart, long
// runs of ties, "?" in the CD and in the query, and a nominal attribute.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/scanner.h"
#include "fast/encoding.h"
#include "fast/kernel.h"
#include "literal/similarity.h"
#include "literal/statistics.h"
#include "test_util.h"

namespace {

constexpr int kNumeric = 6;
const std::vector<std::string> kValues = {
    "0",         "1000",       "500",       "500.00003", "499.99997",
    "0.0000001", "0.00000011", "999.99994", "333.33334", "333.33331",
    "1e-30",     "12.5",       "12.500001", "?",         "250"};

qen::TExample_Base Numbers_and_a_colour() {
  qen::TExample_Base EB;
  for (int a = 0; a < kNumeric; ++a) {
    EB.attributes.push_back(
        qen::Numeric_attribute("n" + std::to_string(a), 0.0f, 1000.0f));
  }
  EB.attributes.push_back(
      qen::Nominal_attribute("colour", {"red", "green", "blue"}));
  qen::Add_decision(EB, {"a", "b"});
  return EB;
}

// Random rows of kValues and a colour ("?" one time in five), the plan of
// the standard form over them, and a CD of kExamples such rows, drawn
// first from `random`.
// With `plain`, the values hold no "?" and the plan leaves the colour out:
// the rows the expanded screen takes (Packed_rows).
struct Screen_fixture {
  static constexpr std::size_t kExamples = 256;
  explicit Screen_fixture(unsigned seed, bool plain_rows = false)
      : EB(Numbers_and_a_colour()), codes(EB), random(seed), plain(plain_rows) {
    plan.avx2 = qen::Avx2_forms(qen::Kernel_form::kAvx2);
    for (int a = 0; a < kNumeric; ++a) {
      plan.steps.push_back({static_cast<std::size_t>(a),
                            qen::Similarity_plan::Kind::kNumeric, 1.0});
    }
    if (!plain) {
      plan.steps.push_back(
          {kNumeric, qen::Similarity_plan::Kind::kNominal, 1.0});
    }
    cd.Reset(kNumeric + 2);
    for (std::size_t j = 0; j < kExamples; ++j) {
      rows.push_back(Row());
      cd.Append(rows.back().data(), codes, nullptr);
    }
  }
  Screen_fixture(const Screen_fixture&) = delete;
  Screen_fixture& operator=(const Screen_fixture&) = delete;
  std::vector<qen::Code> Row() {
    std::vector<qen::Code> r(kNumeric + 2);
    for (int a = 0; a < kNumeric; ++a) {
      std::string value = kValues[random() % kValues.size()];
      while (plain && value == "?") value = kValues[random() % kValues.size()];
      r[a] = codes.Intern(a, value);
    }
    r[kNumeric] = codes.Intern(kNumeric, random() % 5 ? "red" : "?");
    r[kNumeric + 1] = codes.Intern(kNumeric + 1, "a");
    return r;
  }
  // CD example j with some of its values moved one unit in the last place
  // (of their float), or left as they are: a sum of 0 or far below the
  // squares of the values.
  std::vector<qen::Code> Near(std::size_t j) {
    static const std::vector<std::pair<std::string, std::string>> kNext = {
        {"500", "500.00003"},     {"500.00003", "499.99997"},
        {"499.99997", "500"},     {"1000", "999.99994"},
        {"999.99994", "1000"},    {"333.33334", "333.33331"},
        {"333.33331", "333.33334"}, {"12.5", "12.500001"},
        {"12.500001", "12.5"},    {"0.0000001", "0.00000011"}};
    std::vector<qen::Code> r = rows[j];
    for (int a = 0; a < kNumeric; ++a) {
      for (const auto& [from, to] : kNext) {
        if (random() % 2 != 0 && codes.Text(a, r[a]) == from) {
          r[a] = codes.Intern(a, to);
          break;
        }
      }
    }
    return r;
  }

  const qen::TExample_Base EB;
  qen::Value_codes codes;
  std::mt19937 random;
  const bool plain;
  qen::Similarity_plan plan;
  qen::CD_columns cd;
  std::vector<std::vector<qen::Code>> rows;  // of the CD
};

TEST(SumLanesTest, ScreenPassesOverOnlyGroupsWhoseSumsAreAllPastTheBound) {
  Screen_fixture f(2024);
  qen::Value_codes& codes = f.codes;
  const qen::Similarity_plan& plan = f.plan;
  const qen::CD_columns& cd = f.cd;
  const auto row = [&] { return f.Row(); };
  constexpr std::size_t kExamples = Screen_fixture::kExamples;
  qen::Sum_lanes lanes;
  for (int trial = 0; trial < 200; ++trial) {
    const std::vector<qen::Code> query = row();
    if (!lanes.Prepare(plan, cd, query.data(), codes)) {
      GTEST_SKIP() << "no vector kernel on this processor";
    }
    std::vector<float> exact(kExamples);
    lanes.Sums(0, kExamples, exact.data());
    for (std::size_t g = 0; g < kExamples; g += 8) {
      float least = std::numeric_limits<float>::infinity();
      for (std::size_t j = g; j < g + 8; ++j) least = std::min(least, exact[j]);
      for (const float bound :
           {least, std::nextafter(least, 0.0f), least * (1.0f - 0x1p-12f)}) {
        qen::Sum_lanes::Pruning pruning;
        pruning.bound = bound;
        pruning.follow = false;
        std::vector<float> out(8);
        lanes.Pruned_sums(g, g + 8, out.data(), pruning);
        const bool passed_over = std::isinf(out[0]) && !std::isinf(exact[g]);
        SCOPED_TRACE("trial " + std::to_string(trial) + " group " +
                     std::to_string(g) + " bound " + std::to_string(bound));
        if (bound == least) {
          ASSERT_FALSE(passed_over);
        }
        for (std::size_t j = 0; j < 8; ++j) {
          if (passed_over) {
            ASSERT_TRUE(std::isinf(out[j]));
          } else {
            ASSERT_EQ(out[j], exact[g + j]);
          }
        }
      }
    }
  }
}

// The screen of a leaf for several queries at once (Screen_tile, its terms
// added by fused multiply-adds) against each query's own bound: every CD
// example whose exact sum is at the bound, or below it, keeps its lane,
// and so does the bound just below one exact sum; a sum far past the bound
// loses its lane, and Kept_sums gives the exact sums of the groups kept
// and infinity for the others. Tiles of four and of three queries, "?" in
// the queries and in the CD, ranges that start inside a group and end with
// a part of one. On plain rows packed (Packed_rows), the screen on the
// squares expanded: values one unit in the last place apart give sums far
// below the squares of the values (the expanded screen's error is of the
// squares), and ranges from a whole group take it, from inside one the
// plain screen.
TEST(SumLanesTest, TileScreenKeepsEverySumThatReachesItsBound) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "packed rows" : "rows with \"?\"");
    Screen_fixture f(2025, plain);
    std::mt19937& random = f.random;
    qen::Value_codes& codes = f.codes;
    const qen::Similarity_plan& plan = f.plan;
    const qen::CD_columns& cd = f.cd;
    qen::Packed_rows packed;
    packed.Make(plan, cd);
    ASSERT_EQ(packed.empty(), !plain);
    const auto row = [&] { return f.Row(); };
    constexpr std::size_t kExamples = Screen_fixture::kExamples;
    constexpr std::size_t kQueries = 7;
    std::vector<qen::Sum_lanes> lanes(kQueries);
    std::size_t dropped = 0;
    // Kept sums past a bound of 1/16 or less by 2^-20 at most: the margin
    // at its edge.
    std::size_t close = 0;
    for (int trial = 0; trial < 150; ++trial) {
      std::vector<const qen::Sum_lanes*> tile;
      std::vector<std::vector<float>> exact(kQueries,
                                            std::vector<float>(kExamples));
      // On odd trials each query lies next to a CD example, its bound at
      // that example's sum.
      std::vector<std::size_t> next_to(kQueries);
      for (qen::Sum_lanes& query_lanes : lanes) {
        next_to[tile.size()] = random() % kExamples;
        const std::vector<qen::Code> query =
            trial % 2 != 0 ? f.Near(next_to[tile.size()]) : row();
        if (!query_lanes.Prepare(plan, cd, query.data(), codes) ||
            !query_lanes.Screens()) {
          GTEST_SKIP() << "no tiled screen on this processor";
        }
        query_lanes.Sums(0, kExamples, exact[tile.size()].data());
        tile.push_back(&query_lanes);
      }
      const std::size_t begin = trial % 2 == 0 ? 0 : trial % 4 == 1 ? 3 : 8;
      const std::size_t end = trial % 3 == 0 ? kExamples : kExamples - 2;
      const std::size_t stride = (end - begin + 7) / 8;
      // The bound of each query: an exact sum, or the float just below it.
      std::vector<float> bounds(kQueries);
      for (std::size_t q = 0; q < kQueries; ++q) {
        const std::size_t j = next_to[q];
        const float at = trial % 2 != 0 && j >= begin && j < end
                             ? exact[q][j]
                             : exact[q][begin + random() % (end - begin)];
        bounds[q] = random() % 2 ? at : std::nextafter(at, 0.0f);
      }
      std::vector<std::uint8_t> keep(kQueries * stride);
      qen::Sum_lanes::Screen_tile(tile.data(), bounds.data(), kQueries, begin,
                                  end, keep.data(), stride,
                                  plain ? &packed : nullptr);
      for (std::size_t q = 0; q < kQueries; ++q) {
        std::vector<float> sums(end - begin);
        lanes[q].Kept_sums(begin, end, keep.data() + q * stride, sums.data());
        for (std::size_t i = 0; i < end - begin; ++i) {
          const float sum = exact[q][begin + i];
          const bool kept = (keep[q * stride + i / 8] >> (i % 8) & 1) != 0;
          SCOPED_TRACE("trial " + std::to_string(trial) + " query " +
                       std::to_string(q) + " lane " + std::to_string(i) +
                       " sum " + std::to_string(sum) + " bound " +
                       std::to_string(bounds[q]));
          if (sum <= bounds[q] || i >= (end - begin) / 8 * 8) {
            ASSERT_TRUE(kept);  // in the bound, or in the last part
          }
          // The expanded screen is off by up to 2^-24 (2n + 4) of the
          // squares of the values (at most 12 here), 2^-15 at most.
          if (sum > 2 * bounds[q] + 0x1p-14f && i < (end - begin) / 8 * 8) {
            ASSERT_FALSE(kept);
          }
          dropped += !kept;
          close += kept && bounds[q] <= 0.0625f && sum > bounds[q] &&
                   sum <= bounds[q] + 0x1p-20f;
          if (keep[q * stride + i / 8] != 0 || i >= (end - begin) / 8 * 8) {
            ASSERT_EQ(sums[i], sum);
          } else {
            ASSERT_TRUE(std::isinf(sums[i]));
          }
        }
      }
    }
    EXPECT_GT(dropped, 0u);
    if (plain) {
      EXPECT_GT(close, 0u);
    }
  }
}

// The wide kernel (Wide_find, sixteen lanes, the expanded screen) for one
// to kWideChunk (eight) queries at once, over a subset of the CD packed
// (Gather, 250 examples: the last group holds ten, its other lanes none): with
// a bound that stands (no `follow`), at a query's own neighbour's exact sum or
// the float just below it, it finds exactly the examples of the groups read
// whose exact sums are within the bound, with those sums (an example at
// the bound keeps its lane: the margin at its edge); following the sums,
// every example of the highest similarity of the groups read, whatever
// lies before it. Ranges start inside a group and end inside one.
TEST(SumLanesTest, WideFindKeepsEverySumWithinItsBound) {
  if (!qen::Wide_forms()) GTEST_SKIP() << "no wide kernel on this processor";
  Screen_fixture f(2612, true);
  qen::Packed_wide all;
  all.Make(f.plan, f.cd);
  ASSERT_FALSE(all.empty());
  std::vector<std::uint32_t> order;
  for (std::uint32_t j = 0; j < 250; ++j) order.push_back((j * 7 + 3) % 256);
  qen::Packed_wide packed;
  packed.Gather(all, order);
  ASSERT_EQ(packed.size, order.size());
  std::size_t at_bound = 0;
  for (int trial = 0; trial < 120; ++trial) {
    const std::size_t count =
        1 + static_cast<std::size_t>(trial) % qen::kWideChunk;
    const bool follow = trial % 3 == 2;
    std::vector<qen::Wide_query> queries(count);
    std::vector<std::vector<float>> exact(count,
                                          std::vector<float>(order.size()));
    std::vector<qen::Sum_lanes::Pruning> pruning(count);
    std::vector<std::vector<qen::Wide_hit>> hits(count);
    const std::size_t begin = static_cast<std::size_t>(trial) * 37 % 200;
    const std::size_t end = std::min(
        order.size(), begin + 1 + static_cast<std::size_t>(trial) * 53 % 120);
    for (std::size_t q = 0; q < count; ++q) {
      const std::size_t next_to = begin + f.random() % (end - begin);
      const std::vector<qen::Code> row =
          trial % 2 != 0 ? f.Near(order[next_to]) : f.Row();
      ASSERT_TRUE(queries[q].Prepare(f.plan, row.data(), f.codes));
      qen::Sum_lanes lanes;
      ASSERT_TRUE(lanes.Prepare(f.plan, f.cd, row.data(), f.codes));
      std::vector<float> sums(f.cd.size());
      lanes.Sums(0, f.cd.size(), sums.data());
      for (std::size_t i = 0; i < order.size(); ++i)
        exact[q][i] = sums[order[i]];
      if (!follow) {
        const float sum = exact[q][next_to];
        pruning[q].follow = false;
        pruning[q].bound =
            f.random() % 3 != 0 ? sum : std::nextafter(sum, 0.0f);
      }
    }
    std::vector<const qen::Wide_query*> chunk;
    std::vector<qen::Sum_lanes::Pruning*> bounds;
    std::vector<std::vector<qen::Wide_hit>*> found;
    for (std::size_t q = 0; q < count; ++q) {
      chunk.push_back(&queries[q]);
      bounds.push_back(&pruning[q]);
      found.push_back(&hits[q]);
    }
    qen::Wide_find(packed, chunk.data(), count, begin, end, bounds.data(),
                   found.data());
    // The groups of sixteen that hold begin..end-1.
    const std::size_t first = begin / 16 * 16;
    const std::size_t last = std::min(order.size(), (end + 15) / 16 * 16);
    for (std::size_t q = 0; q < count; ++q) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " query " +
                   std::to_string(q));
      std::vector<qen::Wide_hit> expected;
      float bound = pruning[q].bound;
      if (follow) {
        float least = std::numeric_limits<float>::infinity();
        for (std::size_t i = first; i < last; ++i)
          least = std::min(least, exact[q][i]);
        bound = qen::Largest_sum_reaching(qen::Similarity_of_sum(least));
        ASSERT_EQ(pruning[q].bound, bound);
      }
      for (std::size_t i = first; i < last; ++i) {
        if (exact[q][i] <= bound) {
          expected.push_back({static_cast<std::uint32_t>(i), exact[q][i]});
          at_bound += exact[q][i] == bound;
        }
      }
      std::vector<qen::Wide_hit> kept;
      for (const qen::Wide_hit& hit : hits[q]) {
        ASSERT_GE(hit.node, first);
        ASSERT_LT(hit.node, last);
        ASSERT_EQ(hit.sum, exact[q][hit.node]);
        if (hit.sum <= bound) kept.push_back(hit);
      }
      if (!follow) {
        ASSERT_EQ(hits[q], expected);
      } else {
        ASSERT_EQ(kept, expected);
      }
    }
  }
  EXPECT_GT(at_bound, 0u);
}

// Screen_limit rounds (bound + 2^-130)(1 + 2^-11) up to a float: the least
// float not below it, for bounds of 0, subnormal, near a power of two and
// large; infinite from 2^100 on, and -infinity for -infinity (a query
// given up on).
TEST(SumLanesTest, ScreenLimitIsTheMarginRoundedUp) {
  for (const float bound :
       {0.0f, 0x1p-149f, 0x1p-130f, 1e-30f, 0.0625f, std::nextafter(1.0f, 0.0f),
        1.0f, 3.0f, 1e20f, std::nextafter(0x1p100f, 0.0f)}) {
    SCOPED_TRACE(bound);
    const double margin =
        (static_cast<double>(bound) + 0x1p-130) * (1.0 + 0x1p-11);
    const float limit = qen::Screen_limit(bound);
    EXPECT_GE(static_cast<double>(limit), margin);
    EXPECT_LT(static_cast<double>(std::nextafter(limit, 0.0f)), margin);
  }
  EXPECT_TRUE(std::isinf(qen::Screen_limit(0x1p100f)));
  EXPECT_EQ(qen::Screen_limit(-std::numeric_limits<float>::infinity()),
            -std::numeric_limits<float>::infinity());
}

// The kernel's similarities of a query to every CD example, in all four
// forms, with and without value statistics, on the AVX2 forms (where the
// processor has them) and on the scalar ones, must be the literal
// Similarity's, bit for bit, pair by pair: the values above, "?" on either
// side, a colour that is not declared, weights of 1 to 3, and more CD
// examples than one block, asked for whole and from inside a block.
TEST(KernelTest, SimilaritiesAreTheLiteralOnesPairByPair) {
  qen::TExample_Base EB = Numbers_and_a_colour();
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    EB.attributes[k].weight = 1 + static_cast<int>(k % 3);
  }
  const char* colours[] = {"red", "green", "blue", "?", "violet"};
  std::mt19937 random(7);
  std::vector<qen::TTExample_Group> examples(300);
  std::string lines;
  for (qen::TTExample_Group& example : examples) {
    for (int a = 0; a < kNumeric; ++a) {
      example.values.push_back(kValues[random() % kValues.size()]);
    }
    example.values.push_back(colours[random() % 5]);
    example.values.push_back(random() % 2 ? "a" : "b");
    for (std::size_t k = 0; k < example.values.size(); ++k) {
      lines += (k ? ", " : "") + example.values[k];
    }
    lines += "\n";
  }
  ASSERT_TRUE(qen::Gather_statistics(EB, lines));
  qen::Value_codes codes(EB);
  std::vector<std::vector<qen::Code>> rows;
  for (const qen::TTExample_Group& example : examples) {
    std::vector<qen::Code> row;
    for (std::size_t k = 0; k < example.values.size(); ++k) {
      row.push_back(codes.Intern(k, example.values[k]));
    }
    rows.push_back(row);
  }
  qen::Distance_tables tables;
  tables.Build(EB);
  qen::CD_columns cd;
  cd.Reset(EB.attributes.size());
  for (const std::vector<qen::Code>& row : rows) {
    cd.Append(row.data(), codes, &tables);
  }
  const std::size_t n = rows.size();
  std::vector<bool> forms = {false};
  if (qen::Avx2_forms(qen::Kernel_form::kAvx2)) forms.push_back(true);
  for (const bool avx2 : forms) {
    for (int param = 1; param <= 4; ++param) {
      for (int stat = 0; stat <= 1; ++stat) {
        const qen::Similarity_plan plan =
            qen::Similarity_plan::Make(EB, param, stat, avx2);
        for (std::size_t q = 0; q < 40; ++q) {
          SCOPED_TRACE(std::string(avx2 ? "AVX2" : "scalar") + " param " +
                       std::to_string(param) + " stat " + std::to_string(stat) +
                       " query " + std::to_string(q));
          for (const auto& [begin, end] :
               {std::pair<std::size_t, std::size_t>{0, n}, {3, n - 5}}) {
            std::vector<float> out(end - begin);
            qen::Sum_lanes lanes;
            qen::Similarities(plan, cd, rows[q].data(), codes, tables, begin,
                              end, out.data(), lanes);
            for (std::size_t j = begin; j < end; ++j) {
              std::string in_class;
              std::string cd_class;
              const float literal =
                  qen::Similarity(EB, examples[q], examples[j], param, stat,
                                  in_class, cd_class);
              ASSERT_EQ(out[j - begin], literal) << "CD example " << j;
            }
          }
        }
      }
    }
  }
}

}  // namespace
