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

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fast/encoding.h"
#include "fast/kernel.h"

namespace qen {

class Thread_team;

// The most steps of a plan whose sums Table_lanes screens (see
// Table_lanes::Screen_limit).
inline constexpr std::size_t kScreenSteps = std::size_t{1} << 16;

// The CD's table indices packed for the screen of Table_lanes, while the CD
// stands still: the steps whose tables have at most eight indices
// (kTable8) of which the CD holds at most four, four steps at a time, each
// index as its place p (0..3) among those the CD holds. For each block of
// sixteen examples and each four steps, 64 bytes: byte 4i + s holds
// 4s + p of example i's index of the four's step s, so that one byte
// shuffle looks up four steps' terms of four examples in a query's table
// of sixteen bytes (see table_kernel.cc).
class Table_cd {
 public:
  // Packs the whole blocks of `cd` for `plan` where Table_lanes applies to
  // it and some step can be packed; returns whether it did. A large CD is
  // packed on the team, if one is given.
  bool Pack(const Similarity_plan& plan, const CD_columns& cd,
            const Distance_tables& tables, Thread_team* team = nullptr);
  void Clear();
  bool packed() const { return size_ > 0; }
  // The examples packed: the whole blocks of sixteen.
  std::size_t size() const { return size_; }

 private:
  friend class Table_lanes;
  std::size_t size_ = 0;
  std::size_t steps_ = 0;                // of the plan
  std::vector<std::uint32_t> screened_;  // the plan's steps packed, in order
  // Per packed step: the index held at each place, or -1.
  std::vector<std::array<std::int8_t, 4>> held_;
  std::vector<std::uint8_t> bytes_;  // [(block * fours + four) * 64 + b]
};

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
  // Given `screened`, the CD packed (Table_cd) and each lane's screen
  // prepared against it (Prepare_screen), the blocks of sixteen of every
  // query from a begin that is a multiple of sixteen are screened first:
  // only a block where the screen's lower bound of some sum does not pass
  // its query's bound has its sums worked out.
  static void Group_sums(const Table_lanes* const* lanes, std::size_t count,
                         std::size_t begin, const std::size_t* ends,
                         float* const* out, Sum_lanes::Pruning* pruning,
                         std::vector<std::uint8_t>* packed = nullptr,
                         const Table_cd* screened = nullptr);

  // The query's screen against `cd` (prepared by Prepare against the same
  // CD): each term of a packed step rounded down to a whole number of
  // 1/scale, at most 255 (see table_kernel.cc). False where the screen
  // does not apply: its terms are then all 0, which proves nothing, and
  // this query's sums are all worked out.
  bool Prepare_screen(const Table_cd& cd);
  bool screens() const { return scale_ > 0; }

  // The largest screen total of a CD example (the sum of its rounded terms,
  // times `scale`) that does not yet prove its exact sum past `bound`, for
  // a plan of `steps` steps: a total above it is past (see table_kernel.cc).
  static std::int32_t Screen_limit(float bound, double scale,
                                   std::size_t steps);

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
  // The screen: the rounded terms of each four packed steps, 16 bytes
  // twice (a shuffle looks up each 128-bit half on its own), and their
  // scale (0: no screen); and for the exact sums from the packed CD, eight
  // floats per step, a packed step's terms by place from 0 (steps 0 and 2
  // of a four) or from 4 (steps 1 and 3).
  std::vector<std::uint8_t> screen_;
  std::vector<float> exact_;
  double scale_ = 0;
};

// Per thread, for a group of queries against one set of columns: their
// Table_lanes, and their sums a tile of the CD at a time.
class Table_group {
 public:
  // Prepares queries[0..count) (Table_lanes::Prepare); false, and nothing
  // to use, when one of them does not apply.
  // Given `screened` (packed from cd), the queries' sums are screened where
  // they can be (Table_lanes::Group_sums).
  bool Prepare(const Similarity_plan& plan, const CD_columns& cd,
               const Code* const* queries, std::size_t count,
               const Value_codes& codes, const Distance_tables& tables,
               const Table_cd* screened = nullptr);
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
  const Table_cd* screened_ = nullptr;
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
