// The sums of the standard unweighted form where value statistics compare
// the nominal attributes (table terms), for the fast evaluation: the terms
// of sixteen CD examples for up to four queries held in registers through
// every step, a table row of at most sixteen terms looked up by a permute
// of one register instead of a gather from memory, and one load of a
// column serving the queries of a tile. The arithmetic is that of the
// kernel's block sums (Block_sums, kernel.cc) to the last bit: each term is
// the float that Similarity adds, and the terms are added in float, in
// attribute order.
#ifndef QEN_TABLE_KERNEL_H_
#define QEN_TABLE_KERNEL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fast/encoding.h"
#include "fast/kernel.h"

namespace qen {

class Table_lanes {
 public:
  // Prepares the sums of `query` against the columns of `cd` under
  // `plan`, with the tables as they stand (a change to the tables needs a
  // new Prepare). It applies when the plan runs the AVX2 forms, is the
  // unweighted standard form with at least one table step, every step
  // numeric, plain nominal or of a table kept whole (Distance_tables::Row)
  // of at most 256 entries.
  bool Prepare(const Similarity_plan& plan, const CD_columns& cd,
               const Code* query, const Value_codes& codes,
               const Distance_tables& tables);

  // For each of `count` queries prepared against the same columns: the
  // sums of the CD examples begin..ends[q]-1 into out[q][0..ends[q]-begin).
  // With `pruning` (one per query), a block of sixteen examples whose
  // partial sums have all passed their queries' bounds is left out, its
  // sums set to infinity, and the sums worked out lower the bounds, as
  // Sum_lanes::Pruned_sums does.
  static void Group_sums(const Table_lanes* const* lanes, std::size_t count,
                         std::size_t begin, const std::size_t* ends,
                         float* const* out, Sum_lanes::Pruning* pruning,
                         std::vector<std::uint8_t>* packed = nullptr);

  // One query's sums of begin..end-1 into sums[0..end-begin).
  void Sums(std::size_t begin, std::size_t end, float* sums,
            Sum_lanes::Pruning* pruning) const {
    const Table_lanes* self = this;
    Group_sums(&self, 1, begin, &end, &sums, pruning);
  }

  // The step kinds as the kernel below reads them.
  enum class Kind : std::uint8_t {
    kNumeric,
    kNominal,
    kTable8,
    kTable16,
    kTableGather
  };
  struct Step {
    Kind kind;
    bool column_missing;  // numeric: some CD example holds "?"
    const int* index;     // table: the CD's table indices
    const float* normalised;
    const Code* codes;
    // Table: where the query's row of terms begins in its rows_ (the same
    // for every query: the rows' lengths are the tables').
    std::size_t row;
  };
  struct Query_step {
    bool missing;  // numeric or nominal: the query holds "?"
    Code code;     // nominal
    double value;  // numeric: normalised
  };

 private:
  std::vector<Step> steps_;
  std::vector<Query_step> query_;
  std::vector<float> rows_;  // the query's table rows, padded with 0
};

// Per thread, for a group of queries against one set of columns: their
// Table_lanes, and their sums a tile of the CD at a time.
class Table_group {
 public:
  // Prepares queries[0..count) (Table_lanes::Prepare); false, and nothing
  // to use, when one of them does not apply.
  bool Prepare(const Similarity_plan& plan, const CD_columns& cd,
               const Code* const* queries, std::size_t count,
               const Value_codes& codes, const Distance_tables& tables);
  // The sums of query q for the CD examples start..ends[q]-1 into
  // sums[q * stride ..], with pruning[q] when `pruning` is given (see
  // Table_lanes::Group_sums); a query whose end is not past start gets
  // none.
  void Sums(std::size_t start, const std::size_t* ends, float* sums,
            std::size_t stride, Sum_lanes::Pruning* pruning);

 private:
  std::vector<Table_lanes> lanes_;
  std::vector<const Table_lanes*> of_;
  std::vector<std::size_t> ends_;
  std::vector<float*> out_;
  std::vector<std::uint8_t> packed_;
};

// The sums of Distance_sums (param 1) through Table_lanes where it applies
// (see Table_lanes::Prepare), with pruning as there, for ranges of at
// least 64 CD examples; false where it does not apply, and nothing is
// written.
bool Table_sums(const Similarity_plan& plan, const CD_columns& cd,
                const Code* query, const Value_codes& codes,
                const Distance_tables& tables, std::size_t begin,
                std::size_t end, float* sums, Sum_lanes::Pruning* pruning);

}  // namespace qen

#endif  // QEN_TABLE_KERNEL_H_
