// The similarity of one example to many, for the fast evaluation: the CD is
// held as columns of codes and normalised values, and the terms of one
// attribute are added for a whole block of CD examples at a time. The
// arithmetic is that of Similarity to the last bit: every term is rounded
// to a float where Similarity rounds it, and the terms are added in
// attribute order.
#ifndef QEN_KERNEL_H_
#define QEN_KERNEL_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/run_settings.h"
#include "fast/encoding.h"

namespace qen {

class Thread_team;

// What one similarity function does with each compared attribute.
struct Similarity_plan {
  enum class Kind { kNumeric, kNominal, kTable, kMatch };
  struct Step {
    std::size_t attribute;
    Kind kind;
    double weight;  // param 3 divides by it, param 4 multiplies by it
  };
  int param = 1;
  std::vector<Step> steps;
  double denominator = 0;  // param 2 and 4: what the matches are divided by
  // Whether the kernel runs its AVX2 forms for this plan (Avx2_forms),
  // else the scalar ones; both give the same bits.
  bool avx2 = false;

  // The plan of `param` (1..4) and `stat` for the attributes of EB, with
  // the attributes' current weights, computed by the AVX2 forms when
  // `avx2`.
  static Similarity_plan Make(const TExample_Base& EB, int param, int stat,
                              bool avx2);
  // Takes the attributes' current weights again.
  void Refresh_weights(const TExample_Base& EB);
};

// Value-difference terms of the nominal attributes, from the current
// nominal statistics, by table index: 0 is "?", 1 a value that is not
// declared, 2 + v the declared value v. Each statistics record keeps the
// shares N(v, k) / N(v) of its values; a record with few values also keeps
// the whole table of terms, one with many values works each term out from
// the shares when it is asked for, so the memory stays proportional to the
// statistics themselves. Attributes whose names find the same record share
// it.
class Distance_tables {
 public:
  // Records of at most this many declared values keep the whole table, in
  // list order while all the tables together hold at most kTableTerms.
  static constexpr std::size_t kTableValues = 1024;
  static constexpr std::size_t kTableTerms = std::size_t{1} << 24;

  void Build(const TExample_Base& EB);
  // After the counts of declared value v in record r changed.
  void Update(const TExample_Base& EB, std::size_t r, std::size_t v);
  int Index(const Value_codes& codes, std::size_t k, Code code) const {
    if (code == kMissingCode) return 0;
    return codes.Declared(k, code) + 2;
  }
  // The row of table index a when attribute k keeps its table: Row(k, a)[b]
  // is Term(k, a, b); otherwise nullptr.
  const float* Row(std::size_t k, int a) const {
    const Table& t = tables_[record_[k]];
    if (t.terms.empty()) return nullptr;
    return t.terms.data() + static_cast<std::size_t>(a) * t.size;
  }
  // The number of table indices of attribute k (its row's length).
  std::size_t Row_size(std::size_t k) const { return tables_[record_[k]].size; }
  float Term(std::size_t k, int a, int b) const {
    const Table& t = tables_[record_[k]];
    if (!t.terms.empty()) {
      return t.terms[static_cast<std::size_t>(a) * t.size +
                     static_cast<std::size_t>(b)];
    }
    return Worked_out(t, a, b);
  }

 private:
  struct Table {
    std::size_t size = 0;  // declared values + 2
    std::size_t classes = 0;
    std::vector<long> total;    // N(v)
    std::vector<double> share;  // [v * classes + k]: N(v, k) / N(v)
    std::vector<float> terms;   // [a * size + b], or empty
  };
  static void Count_value(const TTStat& stat, Table& t, std::size_t v);
  static float Worked_out(const Table& t, int a, int b);
  std::vector<Table> tables_;        // per record, and a last one of 1s
  std::vector<std::size_t> record_;  // per attribute
};

// The CD as columns, in CD linking order.
class CD_columns {
 public:
  // Empties the columns for `attributes` attributes. Given `nominal`, one
  // flag per attribute, a nominal attribute keeps no normalised values and
  // any other no table indices: the similarity reads neither of them.
  void Reset(std::size_t attributes, std::vector<char> nominal = {});
  void Append(const Code* row, const Value_codes& codes,
              const Distance_tables* tables);
  // Appends rows[0..n), column by column (side by side on the team, if
  // one is given).
  void Append_all(const Code* const* rows, std::size_t n,
                  const Value_codes& codes, const Distance_tables* tables,
                  Thread_team* team = nullptr);
  // The buffers a Select fills before they become the columns.
  struct Spare {
    std::vector<Code> codes;
    std::vector<float> values;
    std::vector<int> indices;
  };
  // Replaces the columns by the examples at `order` of the old columns,
  // through `spare` (which takes the old columns' storage).
  void Select(const std::vector<std::size_t>& order, Spare& spare);
  // Makes these columns the examples at `order` of `from`, another set of
  // columns, column by column (side by side on the team, if one is given).
  void Gather(const CD_columns& from, const std::vector<std::uint32_t>& order,
              Thread_team* team = nullptr);
  std::size_t size() const { return size_; }

  std::vector<std::vector<Code>> code;         // [attribute][example]
  std::vector<std::vector<float>> normalised;  // [attribute][example]
  std::vector<std::vector<int>> index;         // [attribute][example]
  std::vector<std::size_t> missing;            // "?" codes per attribute

 private:
  bool Keeps_normalised(std::size_t k) const {
    return nominal_.empty() || nominal_[k] == 0;
  }
  bool Keeps_index(std::size_t k) const {
    return nominal_.empty() || nominal_[k] != 0;
  }

  std::size_t size_ = 0;
  std::vector<char> nominal_;
};

// The similarity that the standard forms give for a sum of terms.
inline float Similarity_of_sum(float sum) {
  const double root = std::sqrt(static_cast<double>(sum));
  return root == 0.0 ? 10000.0f : static_cast<float>(1.0 / root);
}

// The largest sum whose similarity (Similarity_of_sum) is at least
// `similarity`: every positive sum up to it reaches it, and none above.
float Largest_sum_reaching(float similarity);

// A float screen adds at most kScreenedSteps terms, each the float square
// of a float difference (or an exact 0 or 1); a screened sum past
// Screen_limit(bound) proves the exact sum past the bound (the margin is
// derived in kernel.cc).
inline constexpr std::size_t kScreenedSteps = 1024;
float Screen_limit(float bound);

// One step of the vector kernel, prepared for one query.
struct Lane_step {
  bool numeric;  // else plain nominal
  bool query_missing;
  bool column_missing;
  double query;  // normalised value of a numeric query
  Code code;     // code of a nominal query
  const float* normalised;
  const Code* codes;
  double weight;  // the weighted form divides each term by it
  float single;   // the query as a float (exact), for the screen
};

// The numeric values of the CD for the expanded screen of
// Sum_lanes::Screen_tile, eight examples at a time, so that a leaf's are
// read in one run: for each group of eight, the eight values of each step
// in plan order, then the eight norms (the sum of the squares of the
// example's values, each square and the sum in double, rounded to a
// float). Empty where a step is not numeric, a column holds "?", or there
// are more than 64 steps.
struct Packed_rows {
  std::size_t steps = 0;
  std::vector<float> values;  // [(group * (steps + 1) + step) * 8 + lane]
  float largest = 0.0f;       // of the norms
  void Make(const Similarity_plan& plan, const CD_columns& cd);
  bool empty() const { return values.empty(); }
};

// The numeric values of the CD for Wide_find, sixteen examples at a time,
// laid out as in Packed_rows (each group of sixteen: the sixteen values of
// each step in plan order, then the sixteen norms); the lanes past the
// last example hold 0s. Empty where Packed_rows would be.
struct Packed_wide {
  static constexpr std::size_t kLanes = 16;
  std::size_t steps = 0;
  std::size_t size = 0;       // examples
  std::vector<float> values;  // [(group * (steps + 1) + step) * 16 + lane]
  float largest = 0.0f;       // of the norms
  // Of the examples order[0..) of `cd` (every example in order when
  // `order` is null).
  void Make(const Similarity_plan& plan, const CD_columns& cd);
  // The examples order[0..) of `from`.
  void Gather(const Packed_wide& from, const std::vector<std::uint32_t>& order);
  bool empty() const { return values.empty(); }
};

// A query for Wide_find, numeric without "?".
struct Wide_query {
  std::vector<float> factors;  // per step, -2 times the query
  std::vector<double> value;   // per step, the query
  double squares = 0.0;        // the double sum of its squares
  // False where a step is not numeric or the row holds "?" there.
  bool Prepare(const Similarity_plan& plan, const Code* row,
               const Value_codes& codes);
};

// An example found by Wide_find: its position in the packed rows and its
// exact sum, the kernel's.
struct Wide_hit {
  std::uint32_t node;
  float sum;
  bool operator==(const Wide_hit&) const = default;
};

// Whether the AVX2 forms run under `form`: the processor has AVX2 and
// `form` does not ask for the scalar forms.
bool Avx2_forms(Kernel_form form);

// The vector kernel of the standard form, unweighted (param 1) or weighted
// (param 3), prepared for one query and the CD as it stands: it applies
// when every compared attribute is numeric or plain nominal and the plan
// runs the AVX2 forms.
class Sum_lanes {
 public:
  bool Prepare(const Similarity_plan& plan, const CD_columns& cd,
               const Code* query, const Value_codes& codes);
  // The sums of the CD examples begin..end-1, into sums[0..end-begin).
  void Sums(std::size_t begin, std::size_t end, float* sums) const;

  // What the pruned sums have seen so far: the highest similarity, and the
  // largest sum whose similarity reaches it.
  struct Pruning {
    float top = -1.0f;
    float bound = std::numeric_limits<float>::infinity();
    // Whether the sums worked out lower the bound (through See), or it
    // stays as it was set.
    bool follow = true;
    void See(float sum);
  };
  // As Sums, but a group of eight CD examples whose partial sums have all
  // passed the bound is left out, its sums set to infinity: none of them
  // can stand in the top group of the highest similarity. In the
  // unweighted form a screen in float alone (see kernel.cc) leaves such a
  // group out before its exact sums are worked out.
  void Pruned_sums(std::size_t begin, std::size_t end, float* sums,
                   Pruning& pruning) const;

  // Whether Screen_tile can screen this query: prepared, unweighted, of at
  // most as many steps as the screen's margin holds for, on a processor
  // with fused multiply-adds.
  bool Screens() const;
  // The float screen of Pruned_sums for `count` queries at once, each
  // prepared (Screens) against the same CD columns, over the CD examples
  // begin..end-1: a load of a column serves the sums of several queries.
  // Bit i of keep[q * stride + g] is cleared only when the exact sum of
  // example begin + 8g + i for query q is past bounds[q]; the bits of the
  // last end-begin mod 8 examples stay set. stride is at least
  // (end - begin + 7) / 8. Given `packed`, the same CD columns packed
  // (Packed_rows, not empty), and begin a multiple of eight, the queries of
  // a tile without "?" are screened on the squares expanded (see
  // kernel.cc).
  static void Screen_tile(const Sum_lanes* const* lanes, const float* bounds,
                          std::size_t count, std::size_t begin, std::size_t end,
                          std::uint8_t* keep, std::size_t stride,
                          const Packed_rows* packed = nullptr);
  // As Sums, but the sums of a group of eight whose byte of `keep` (one per
  // eight examples from begin, as Screen_tile sets them) is 0 are set to
  // infinity without being worked out.
  void Kept_sums(std::size_t begin, std::size_t end, const std::uint8_t* keep,
                 float* sums) const;

 private:
  std::vector<Lane_step> steps_;
  bool divide_ = false;
  bool query_missing_ = false;  // "?" at some step of the query
  double squares_ = 0.0;        // the sum of the squares of its values
};

// The exact sums of examples from j (the lanes of `exact` kept by bit i of
// `kept`, for example j + i) seen by a query: the least of them lowers the
// bound first (the others cannot lower it further), then each goes to
// `hits` when it is not past the bound. A sum past the bound has a lower
// similarity than the top, so none can go to `hits` when the least is past
// it. Returns whether the bound moved. `Hit` is {node, sum}.
template <class Hit>
inline bool Take_hits(const float* exact, unsigned kept, std::size_t j,
                      Sum_lanes::Pruning& p, std::vector<Hit>& hits) {
  float least = std::numeric_limits<float>::infinity();
  for (unsigned rest = kept; rest != 0; rest &= rest - 1)
    least = std::min(least, exact[__builtin_ctz(rest)]);
  if (!(least <= p.bound)) return false;
  const float before = p.bound;
  if (p.follow) p.See(least);
  for (; kept != 0; kept &= kept - 1) {
    const int i = __builtin_ctz(kept);
    if (exact[i] <= p.bound) {
      hits.push_back(
          {static_cast<std::uint32_t>(j + static_cast<std::size_t>(i)),
           exact[i]});
    }
  }
  return !(p.bound == before);
}

// Whether Wide_find can run here: the processor has AVX-512F (and so the
// fused multiply-adds).
bool Wide_forms();
// For each of the `count` queries (at most kWideChunk), over the examples
// of the groups of sixteen of `packed` that hold begin..end-1 (examples of
// the groups before begin and past end among them), in order, with
// *pruning[q] as Sum_lanes::Pruned_sums keeps it: appends to *hits[q]
// every example whose exact sum is at most pruning[q]->bound as it stands
// once that sum is seen, and no other; with `follow` the bound is lowered
// by every sum seen. The screen is the expanded one of Screen_tile, on
// sixteen lanes for all the queries at once (see kernel.cc).
inline constexpr std::size_t kWideChunk = 8;
void Wide_find(const Packed_wide& packed, const Wide_query* const* queries,
               std::size_t count, std::size_t begin, std::size_t end,
               Sum_lanes::Pruning* const* pruning,
               std::vector<Wide_hit>* const* hits);

// For the standard unweighted form (param 1): the sums of the distance
// terms of `query` and the CD examples begin..end-1, into sums. `lanes` is
// the caller's scratch (prepared here for `query`).
void Distance_sums(const Similarity_plan& plan, const CD_columns& cd,
                   const Code* query, const Value_codes& codes,
                   const Distance_tables& tables, std::size_t begin,
                   std::size_t end, float* sums, Sum_lanes& lanes);

// Similarity_of_sum of each of n values, in place (by the AVX2 forms when
// `avx2`, as in the functions below).
void Similarities_of_sums(bool avx2, float* values, std::size_t n);

// The smallest and the largest of n values (n > 0).
float Smallest(bool avx2, const float* values, std::size_t n);
float Largest(const float* values, std::size_t n);

// How many of the n sums lie in [low, high], or are 0 when `zeros` is set,
// and how many of those have classes[j] equal to `own`.
void Count_in_interval(bool avx2, const float* sums, const Code* classes,
                       std::size_t n, float low, float high, bool zeros,
                       Code own, std::size_t* inside, std::size_t* agreeing);

// The similarities of `query` to the CD examples begin..end-1, into out,
// with `lanes` as the caller's scratch (as in Distance_sums).
void Similarities(const Similarity_plan& plan, const CD_columns& cd,
                  const Code* query, const Value_codes& codes,
                  const Distance_tables& tables, std::size_t begin,
                  std::size_t end, float* out, Sum_lanes& lanes);

}  // namespace qen

#endif  // QEN_KERNEL_H_
