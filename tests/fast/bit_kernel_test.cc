// The counts of the bit kernel must be the literal similarities, pair by
// pair: attributes of one value and of 63, 64 and 65 values (code planes
// of 6 and 7 bits), 63, 64 and 65 attributes (one word of attributes or
// two), at most sixteen (sixteen examples to a block, groups of several
// widths), rows and CD columns all "?", query values that no CD example holds,
// and, for the NN form, numeric texts that are equal numbers but not equal
// texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"
#include "fast/bit_kernel.h"
#include "fast/encoding.h"
#include "fast/kernel.h"
#include "literal/similarity.h"
#include "test_util.h"

namespace {

struct Shape {
  const char* name;
  std::vector<int> values;  // declared values of each nominal attribute
  bool numeric;             // a numeric attribute after them
  bool omitted;             // an "omitt" attribute after them
  bool missing_column;      // the first attribute "?" in every CD example
};

const Shape kShapes[] = {
    {"sixteen of one value", std::vector<int>(16, 1), false, false, false},
    // At most sixteen attributes to a group: sixteen examples to a block.
    {"fifteen of 20 values", std::vector<int>(15, 20), true, false, true},
    {"fifteen of 2 to 40 values",
     {2, 40, 3, 20, 2, 9, 33, 2, 17, 5, 2, 40, 7, 3, 2},
     true,
     true,
     false},
    {"63, 64 and 65 values",
     {63, 64, 65, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
      3,  3,  3,  3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
     false,
     true,
     false},
    {"63 attributes", std::vector<int>(63, 3), false, false, false},
    {"64 attributes", std::vector<int>(64, 2), false, false, true},
    {"65 attributes", std::vector<int>(65, 4), true, true, false},
    {"130 attributes", std::vector<int>(130, 9), false, false, true},
};

qen::TExample_Base Base_of(const Shape& shape) {
  qen::TExample_Base EB;
  for (std::size_t a = 0; a < shape.values.size(); ++a) {
    qen::TTAttribute at;
    at.name = "k" + std::to_string(a);
    at.type = "enum";
    for (int v = 0; v < shape.values[a]; ++v)
      at.Value_head.push_back("v" + std::to_string(v));
    EB.attributes.push_back(at);
  }
  if (shape.numeric) {
    EB.attributes.push_back(qen::Numeric_attribute("n", 0.0f, 10.0f));
  }
  if (shape.omitted) {
    qen::TTAttribute id;
    id.name = "id";
    id.type = "omitt";
    EB.attributes.push_back(id);
  }
  qen::Add_decision(EB, {"a", "b"});
  return EB;
}

// A row of random values ("?" one time in six); `all_missing` gives "?"
// everywhere but the class, and `query` lets values come that are not
// declared (codes that the CD's examples may not hold).
qen::TTExample_Group Random_row(const Shape& shape, std::mt19937& random,
                                bool all_missing, bool query) {
  qen::TTExample_Group example;
  for (std::size_t a = 0; a < shape.values.size(); ++a) {
    const unsigned roll = static_cast<unsigned>(random() % 12);
    if (all_missing || roll < 2 || (a == 0 && shape.missing_column && !query)) {
      example.values.push_back("?");
    } else if (query && roll == 2) {
      example.values.push_back("zz");
    } else {
      example.values.push_back(
          "v" +
          std::to_string(random() % static_cast<unsigned>(shape.values[a])));
    }
  }
  if (shape.numeric) {
    const char* numbers[] = {"5", "5.0", "?", "7", "7.5"};
    example.values.push_back(all_missing ? "?" : numbers[random() % 5]);
  }
  if (shape.omitted) example.values.push_back(std::to_string(random() % 3));
  example.values.push_back(random() % 2 ? "a" : "b");
  return example;
}

TEST(BitKernelTest, CountsAreTheLiteralSimilaritiesPairByPair) {
  std::vector<bool> forms = {false};
  if (qen::Avx2_forms(qen::Kernel_form::kAvx2)) forms.push_back(true);
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const qen::TExample_Base EB = Base_of(shape);
    std::mt19937 random(11);
    std::vector<qen::TTExample_Group> examples;
    constexpr std::size_t kCd = 150;
    for (std::size_t j = 0; j < kCd + 30; ++j) {
      examples.push_back(
          Random_row(shape, random, j == 0 || j == 5 || j == kCd, j >= kCd));
    }
    qen::Value_codes codes(EB);
    std::vector<std::vector<qen::Code>> rows;
    for (const qen::TTExample_Group& example : examples) {
      std::vector<qen::Code> row;
      for (std::size_t k = 0; k < example.values.size(); ++k)
        row.push_back(codes.Intern(k, example.values[k]));
      rows.push_back(row);
    }
    qen::CD_columns cd;
    cd.Reset(EB.attributes.size());
    for (std::size_t j = 0; j < kCd; ++j)
      cd.Append(rows[j].data(), codes, nullptr);
    const qen::Distance_tables tables;
    for (const bool avx2 : forms) {
      for (const int param : {1, 2}) {
        SCOPED_TRACE(std::string(avx2 ? "AVX2" : "scalar") + " param " +
                     std::to_string(param));
        const qen::Similarity_plan plan =
            qen::Similarity_plan::Make(EB, param, 0, avx2);
        qen::Bit_cd bits;
        // The standard form counts only where every attribute is nominal.
        const bool counts = param == 2 || !shape.numeric;
        ASSERT_EQ(bits.Pack(plan, cd), counts);
        if (!counts) continue;
        ASSERT_EQ(bits.size(), kCd);
        std::vector<qen::Bit_query> queries(rows.size());
        std::vector<const qen::Bit_query*> pointers;
        for (std::size_t q = 0; q < rows.size(); ++q) {
          bits.Prepare(rows[q].data(), queries[q]);
          pointers.push_back(&queries[q]);
        }
        for (const auto& [begin, end] :
             {std::pair<std::size_t, std::size_t>{0, kCd},
              {3, kCd - 5},
              {8, 17}}) {
          // All the queries at once: the CD's own examples and the others.
          const std::size_t stride = end - begin + 1;
          std::vector<float> values(rows.size() * stride, -1.0f);
          std::vector<float> matches(rows.size() * stride, -1.0f);
          bits.Values(avx2, pointers.data(), rows.size(), begin, end,
                      values.data(), stride);
          bits.Values(avx2, pointers.data(), rows.size(), begin, end,
                      matches.data(), stride, true);
          for (std::size_t q = 0; q < rows.size(); ++q) {
            std::vector<float> sums(end - begin);
            qen::Sum_lanes lanes;
            if (param == 1) {
              qen::Distance_sums(plan, cd, rows[q].data(), codes, tables, begin,
                                 end, sums.data(), lanes);
            }
            for (std::size_t j = begin; j < end; ++j) {
              std::string in_class;
              std::string cd_class;
              const float literal = qen::Similarity(
                  EB, examples[q], examples[j], param, 0, in_class, cd_class);
              const float value = values[q * stride + j - begin];
              const float count = matches[q * stride + j - begin];
              ASSERT_EQ(count, static_cast<float>(static_cast<long>(count)));
              if (param == 1) {
                ASSERT_EQ(value, sums[j - begin]) << q << " " << j;
                ASSERT_EQ(value, count);
                ASSERT_EQ(qen::Similarity_of_sum(value), literal)
                    << q << " " << j;
              } else {
                ASSERT_EQ(value, literal) << q << " " << j;
                ASSERT_TRUE(bits.increasing());
                ASSERT_EQ(bits.Value(static_cast<std::size_t>(count)), literal);
              }
            }
            // Past the range nothing is written.
            ASSERT_EQ(values[q * stride + end - begin], -1.0f);
          }
          // The NN form's tops: the highest count of matches, its examples
          // and those of the query's class among them.
          std::vector<qen::Bit_cd::Top> tops(rows.size());
          std::vector<qen::Code> own(rows.size());
          const std::size_t verdict = EB.attributes.size() - 1;
          for (std::size_t q = 0; q < rows.size(); ++q)
            own[q] = rows[q][verdict];
          const bool topped =
              bits.Tops(avx2, pointers.data(), rows.size(), begin, end,
                        cd.code[verdict].data(), own.data(), tops.data());
          // The AVX2 form at most sixteen attributes to a group.
          ASSERT_EQ(topped, avx2 && param == 2 && shape.values.size() <= 16);
          for (std::size_t q = 0; q < rows.size() && topped; ++q) {
            const float* m = matches.data() + q * stride;
            const float highest = *std::max_element(m, m + (end - begin));
            std::size_t voters = 0;
            std::size_t agreeing = 0;
            for (std::size_t j = begin; j < end; ++j) {
              if (m[j - begin] != highest) continue;
              ++voters;
              agreeing += cd.code[verdict][j] == own[q];
            }
            ASSERT_EQ(static_cast<float>(tops[q].matches), highest) << q;
            ASSERT_EQ(tops[q].voters, voters) << q;
            ASSERT_EQ(tops[q].agreeing, agreeing) << q;
          }
        }
      }
    }
  }
}

// Where the count costs more than the terms (a single attribute of many
// codes: many planes for one comparison), or the terms are not 0 and 1,
// the CD is not packed.
TEST(BitKernelTest, PacksOnlyWhereTheSumsAreCountsThatPay) {
  Shape many{"one of many values", {100}, false, false, false};
  qen::TExample_Base EB = Base_of(many);
  qen::Value_codes codes(EB);
  qen::CD_columns cd;
  cd.Reset(EB.attributes.size());
  for (int v = 0; v < 100; ++v) {
    const qen::Code row[] = {codes.Intern(0, "v" + std::to_string(v)),
                             codes.Intern(1, "a")};
    cd.Append(row, codes, nullptr);
  }
  qen::Bit_cd bits;
  for (const int param : {1, 2, 3, 4}) {
    EXPECT_FALSE(bits.Pack(qen::Similarity_plan::Make(EB, param, 0, false), cd))
        << param;
  }
  // Value statistics make the terms distances, not 0 and 1.
  Shape wide{"sixteen", std::vector<int>(16, 2), false, false, false};
  EB = Base_of(wide);
  qen::Value_codes wide_codes(EB);
  qen::CD_columns wide_cd;
  wide_cd.Reset(EB.attributes.size());
  std::vector<qen::Code> row(17, 0);
  for (std::size_t k = 0; k < 16; ++k) row[k] = wide_codes.Intern(k, "v1");
  row[16] = wide_codes.Intern(16, "a");
  wide_cd.Append(row.data(), wide_codes, nullptr);
  EXPECT_TRUE(bits.Pack(qen::Similarity_plan::Make(EB, 1, 0, false), wide_cd));
  EXPECT_FALSE(bits.Pack(qen::Similarity_plan::Make(EB, 1, 1, false), wide_cd));
  EXPECT_FALSE(bits.packed());
}

// The AVX2 form counts a byte per eight attributes of each group and
// adds the groups' bytes up before it sums them: 31 groups (1,984
// attributes) of which every one differs fill a byte to 248; one group
// more is not packed.
TEST(BitKernelTest, CountsEveryAttributeOfTheMostGroupsThatPack) {
  for (const std::size_t attributes : {std::size_t{1984}, std::size_t{1985}}) {
    const Shape shape{"many", std::vector<int>(attributes, 2), false, false,
                      false};
    const qen::TExample_Base EB = Base_of(shape);
    qen::Value_codes codes(EB);
    std::vector<qen::TTExample_Group> examples(3);
    std::vector<std::vector<qen::Code>> rows(3);
    for (std::size_t e = 0; e < 3; ++e) {
      for (std::size_t k = 0; k < attributes; ++k)
        examples[e].values.push_back(e == 2 ? "v1" : "v0");
      examples[e].values.push_back("a");
      for (std::size_t k = 0; k <= attributes; ++k)
        rows[e].push_back(codes.Intern(k, examples[e].values[k]));
    }
    qen::CD_columns cd;
    cd.Reset(EB.attributes.size());
    for (std::size_t j = 0; j < 2; ++j)
      cd.Append(rows[j].data(), codes, nullptr);
    std::vector<bool> forms = {false};
    if (qen::Avx2_forms(qen::Kernel_form::kAvx2)) forms.push_back(true);
    for (const bool avx2 : forms) {
      for (const int param : {1, 2}) {
        qen::Bit_cd bits;
        const bool packs =
            bits.Pack(qen::Similarity_plan::Make(EB, param, 0, avx2), cd);
        ASSERT_EQ(packs, attributes == 1984);
        if (!packs) continue;
        for (std::size_t q = 0; q < 3; ++q) {
          qen::Bit_query query;
          bits.Prepare(rows[q].data(), query);
          const qen::Bit_query* pointer = &query;
          float values[2];
          bits.Values(avx2, &pointer, 1, 0, 2, values, 2);
          for (std::size_t j = 0; j < 2; ++j) {
            std::string in_class;
            std::string cd_class;
            const float literal = qen::Similarity(EB, examples[q], examples[j],
                                                  param, 0, in_class, cd_class);
            ASSERT_EQ(
                param == 1 ? qen::Similarity_of_sum(values[j]) : values[j],
                literal)
                << avx2 << " " << param << " " << q << " " << j;
          }
          if (param == 1) {
            ASSERT_EQ(values[0], q == 2 ? 1984.0f : 0.0f);
          }
        }
      }
    }
  }
}

}  // namespace
