/*
 * Works out the similarity of one query to a range of CD examples, going through the columns
 * attribute by attribute. Make turns the attributes into steps, Build tabulates the distances
 * between nominal values, and CD_columns keeps codes, normalised values and table indices per
 * attribute. Similarities adds the terms of each step into a block of accumulators and then turns
 * the sums into results. The order of the steps and the rounding to float after each addition
 * decide the last bits, so neither can change freely.
 */
#include "kernel.h"

#include <algorithm>
#include <cmath>

#include "similarity.h"

namespace qen {
namespace {

// The examples handled at a time: their sums stay in one small stack array while all steps pass
// over it.
constexpr std::size_t kBlock = 256;

// Numeric distance term: 1 when either value is missing, else the square of
// the difference of the normalised values, in double, rounded to a float.
__attribute__((target_clones("avx2", "default"))) void Add_numeric(
    float* acc, const float* column, const Code* codes, std::size_t n,
    float query, double weight, bool divide) {
  const double q = query;
  if (!divide) {
    for (std::size_t j = 0; j < n; ++j) {
      const double d = q - static_cast<double>(column[j]);
      const float term = codes[j] == kMissingCode ? 1.0f
                                                  : static_cast<float>(d * d);
      // The double sum of two floats rounds to the float sum.
      acc[j] += term;
    }
  } else {
    for (std::size_t j = 0; j < n; ++j) {
      const double d = q - static_cast<double>(column[j]);
      const float term = codes[j] == kMissingCode ? 1.0f
                                                  : static_cast<float>(d * d);
      // The quotient stays in double and only the new sum is rounded. With q 0.75, a column value
      // of 0.25 and weight 2, the term is 0.25 and 0.125 is added.
      acc[j] = static_cast<float>(static_cast<double>(acc[j]) +
                                  static_cast<double>(term) / weight);
    }
  }
}

void Add_constant(float* acc, std::size_t n, float term, double weight,
                  bool divide) {
  for (std::size_t j = 0; j < n; ++j) {
    acc[j] = divide ? static_cast<float>(static_cast<double>(acc[j]) +
                                         static_cast<double>(term) / weight)
                    : acc[j] + term;
  }
}

}  // namespace

// Params 1 and 3 get distance steps, whose kind depends on the attribute and on stat; every other
// param counts matches. Decision and omitted attributes get no step.
Similarity_plan Similarity_plan::Make(const TExample_Base& EB, int param,
                                      int stat) {
  Similarity_plan plan;
  plan.param = param;
  long omitted = 0;
  long sum_weight = 0;
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    const TTAttribute& at = EB.attributes[k];
    if (EB.is_decision[k] || at.Is_omitt()) {
      ++omitted;
      continue;
    }
    Step step{k, Kind::kMatch, static_cast<double>(at.weight)};
    if (param == 1 || param == 3) {
      step.kind = !at.Is_enum() ? Kind::kNumeric
                  : stat != 0   ? Kind::kTable
                                : Kind::kNominal;
    }
    sum_weight += at.weight;
    plan.steps.push_back(step);
  }
  // Param 2 divides by a number of attributes, the others by the sum of the weights: with
  // Number_attrib 6 and two attributes left out, param 2 gets 4.
  plan.denominator = param == 2 ? static_cast<double>(EB.Number_attrib - omitted)
                                : static_cast<double>(sum_weight);
  return plan;
}

// Each attribute gets a square table in which index i stands for declared value i - 2, so index 1
// is passed on as -1 and index 0 keeps its terms of 1. With 3 values the size is 5, and values 0
// and 2 meet at entry 2 * 5 + 4 = 14.
void Distance_tables::Build(const TExample_Base& EB) {
  tables_.assign(EB.attributes.size(), {});
  sizes_.assign(EB.attributes.size(), 0);
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    const long r =
        k < EB.stat_of_attribute.size() ? EB.stat_of_attribute[k] : -1;
    const std::size_t values = EB.attributes[k].Value_head.size();
    const std::size_t size = values + 2;
    sizes_[k] = size;
    std::vector<float>& table = tables_[k];
    table.assign(size * size, 1.0f);  // "?" and uncounted values: 1
    // Without statistics the whole table stays at 1.
    if (r < 0) continue;
    const TTStat& stat = EB.Head_stat[static_cast<std::size_t>(r)];
    for (std::size_t a = 1; a < size; ++a) {
      for (std::size_t b = 1; b < size; ++b) {
        table[a * size + b] = Distance_of_declared(
            EB, stat, static_cast<long>(a) - 2, static_cast<long>(b) - 2);
      }
    }
  }
}

// Must come before Append, which fills as many columns as there are here.
void CD_columns::Reset(std::size_t attributes) {
  code.assign(attributes, {});
  normalised.assign(attributes, {});
  index.assign(attributes, {});
  size_ = 0;
}

// Empties the columns but keeps one per attribute, so Append can follow directly.
void CD_columns::clear() {
  for (auto& column : code) column.clear();
  for (auto& column : normalised) column.clear();
  for (auto& column : index) column.clear();
  size_ = 0;
}

void CD_columns::Append(const Code* row, const Value_codes& codes,
                        const Distance_tables* tables) {
  for (std::size_t k = 0; k < code.size(); ++k) {
    code[k].push_back(row[k]);
    normalised[k].push_back(codes.Normalised(k, row[k]));
    // Without tables the index is a placeholder 0; Reindex has to replace it before a kTable step
    // can tell values apart.
    index[k].push_back(tables != nullptr ? tables->Index(codes, k, row[k]) : 0);
  }
  ++size_;
}

// Works the indices out again from the stored codes; the codes and normalised values stay as they
// are.
void CD_columns::Reindex(const Value_codes& codes,
                         const Distance_tables& tables) {
  for (std::size_t k = 0; k < code.size(); ++k) {
    for (std::size_t j = 0; j < size_; ++j) {
      index[k][j] = tables.Index(codes, k, code[k][j]);
    }
  }
}

// out[0] belongs to example begin, and end - begin results are written. A range of 100 to 700 runs
// as blocks of 256, 256 and 88.
void Similarities(const Similarity_plan& plan, const CD_columns& cd,
                  const Code* query, const Value_codes& codes,
                  const Distance_tables& tables, std::size_t begin,
                  std::size_t end, float* out) {
  using Kind = Similarity_plan::Kind;
  const bool divide = plan.param == 3;
  float acc[kBlock];
  for (std::size_t start = begin; start < end; start += kBlock) {
    const std::size_t n = std::min(kBlock, end - start);
    std::fill(acc, acc + n, 0.0f);
    for (const Similarity_plan::Step& step : plan.steps) {
      const std::size_t k = step.attribute;
      const Code q = query[k];
      const Code* column = cd.code[k].data() + start;
      switch (step.kind) {
        case Kind::kNumeric:
          if (q == kMissingCode) {
            // A missing query value is at distance 1 from every example, whatever the column
            // holds.
            Add_constant(acc, n, 1.0f, step.weight, divide);
          } else {
            Add_numeric(acc, cd.normalised[k].data() + start, column, n,
                        codes.Normalised(k, q), step.weight, divide);
          }
          break;
        case Kind::kNominal:
          if (q == kMissingCode) {
            Add_constant(acc, n, 1.0f, step.weight, divide);
          } else {
            for (std::size_t j = 0; j < n; ++j) {
              // q is not missing here, so a missing value in the column differs from it and also
              // gives 1.
              const float term = column[j] == q ? 0.0f : 1.0f;
              acc[j] = divide ? static_cast<float>(
                                    static_cast<double>(acc[j]) +
                                    static_cast<double>(term) / step.weight)
                              : acc[j] + term;
            }
          }
          break;
        case Kind::kTable: {
          // The query's index is fixed for the step; only the example's index varies in the loop.
          const int a = tables.Index(codes, k, q);
          const int* index = cd.index[k].data() + start;
          for (std::size_t j = 0; j < n; ++j) {
            const float term = tables.Term(k, a, index[j]);
            acc[j] = divide ? static_cast<float>(
                                  static_cast<double>(acc[j]) +
                                  static_cast<double>(term) / step.weight)
                            : acc[j] + term;
          }
          break;
        }
        case Kind::kMatch:
          // A missing query value matches nothing, not even a missing value in the column.
          if (q != kMissingCode) {
            const float w = plan.param == 4 ? static_cast<float>(step.weight)
                                            : 1.0f;
            for (std::size_t j = 0; j < n; ++j) {
              if (column[j] == q) acc[j] += w;
            }
          }
          break;
      }
    }
    float* result = out + (start - begin);
    if (plan.param == 1 || plan.param == 3) {
      for (std::size_t j = 0; j < n; ++j) {
        const double root = std::sqrt(static_cast<double>(acc[j]));
        // The similarity is the inverse of the distance: a sum of 4 gives 0.5. A sum of 0 would
        // divide by zero, so it gets the fixed value 10000.
        result[j] = root == 0.0 ? 10000.0f : static_cast<float>(1.0 / root);
      }
    } else if (plan.denominator == 0) {
      // With nothing to divide by, as when no attribute takes part, every example gets 1.
      std::fill(result, result + n, 1.0f);
    } else {
      for (std::size_t j = 0; j < n; ++j) {
        // For param 4 with weights 2, 3 and 5, matches on the first and last give 7 / 10 = 0.7.
        result[j] =
            static_cast<float>(static_cast<double>(acc[j]) / plan.denominator);
      }
    }
  }
}

}  // namespace qen
