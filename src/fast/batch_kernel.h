// The sums of the standard unweighted form of a batch of examples against
// the CD at once, for a learner that classifies a batch against the CD as
// it stands (Qen2): a block of CD examples is screened in float for several
// examples of the batch while its columns are in registers, the exact sums
// are worked out only for the blocks that the screen cannot pass over, and
// of those only the sums that can still reach the highest similarity are
// handed back.
#ifndef QEN_BATCH_KERNEL_H_
#define QEN_BATCH_KERNEL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fast/encoding.h"
#include "fast/kernel.h"

namespace qen {

// The normalised values of the CD's compared steps on an integer grid of
// one step width for every attribute, two steps to a 32-bit word, and each
// example's sum of squares of them: the batch kernel screens against the
// grid by integer dot products (AVX-512 VNNI), exact, instead of float
// terms. A learner keeps it beside its CD, as the CD grows.
class Batch_grid {
 public:
  // Sets the grid up for the steps of `plan` over the values of
  // rows[0..count), every example that may come into the CD or be
  // screened against it: false (and no grid) unless Batch_lanes can take
  // them (Applies without the CD), the processor has AVX-512F and VNNI,
  // and every value is finite and some differ.
  bool Reset(const Similarity_plan& plan, const Code* const* rows,
             std::size_t count, const Value_codes& codes);
  // Puts the CD examples size()..cd.size()-1 on the grid: false, and no
  // grid from then on, when a value is off it (it was not among the rows
  // of Reset).
  bool Follow(const CD_columns& cd);
  bool on() const { return on_; }
  std::size_t size() const { return norms_.size(); }
  std::size_t steps() const { return attribute_.size(); }
  std::size_t words() const { return words_.size(); }
  // The grid value of `value` at step s, or -1 when it is off the grid.
  std::int32_t Place(std::size_t s, float value) const;
  // The threshold of a query of `bound`, whose sum of squares of grid
  // values is qn: a CD example of grid words c and sum of squares cn whose
  // 2 (c . q) - cn is below it has an exact sum past `bound`. INT32_MIN
  // where no example may be passed over.
  std::int32_t Threshold(float bound, std::int64_t qn) const;
  // The exact sum of CD example j for a query whose values of step s are
  // value[s * stride], as the kernel works it out.
  float Exact(std::size_t j, const double* value, std::size_t stride) const {
    const float* row = rows_.data() + j * attribute_.size();
    float acc = 0.0f;
    for (std::size_t s = 0; s < attribute_.size(); ++s) {
      const double d = value[s * stride] - static_cast<double>(row[s]);
      acc += static_cast<float>(d * d);
    }
    return acc;
  }
  const std::uint32_t* word(std::size_t w) const { return words_[w].data(); }
  // Per CD example, minus its sum of squares of grid values.
  const std::int32_t* norms() const { return norms_.data(); }

 private:
  bool on_ = false;
  std::vector<std::size_t> attribute_;  // per step
  std::vector<double> lo_;              // per step
  double scale_ = 0;                    // grid units per normalised unit
  std::int32_t most_ = 0;               // the largest grid value
  double error_ = 0;  // the most |grid difference vector - scale * exact|
  std::vector<std::vector<std::uint32_t>> words_;  // [word][example]
  std::vector<std::int32_t> norms_;  // [example], minus the sum of squares
  std::vector<float> rows_;          // [example * steps + step], the CD's
};

class Batch_lanes {
 public:
  // Prepares for the examples rows[0..count) and the CD as it stands:
  // false (and nothing to run) unless the plan is the standard unweighted
  // form by the AVX2 forms on a processor with fused multiply-adds, every
  // compared attribute is numeric, with no "?" in the CD's columns or in
  // the examples, and there are at most kSteps of them. The screen runs on
  // sixteen lanes where the processor has AVX-512F and `wide` allows it,
  // else on eight.
  // Given `grid` (on, beside this CD) and sixteen lanes, the CD examples
  // on it are screened against the grid instead.
  bool Prepare(const Similarity_plan& plan, const CD_columns& cd,
               const Code* const* rows, std::size_t count,
               const Value_codes& codes, bool wide = true,
               const Batch_grid* grid = nullptr);
  static constexpr std::size_t kSteps = kScreenedSteps;
  // Whether Prepare can take examples against `cd` under `plan`: the
  // conditions of Prepare but those on the examples themselves.
  static bool Applies(const Similarity_plan& plan, const CD_columns& cd);
  // Whether `row` holds "?" at a step of `plan`.
  static bool Missing(const Similarity_plan& plan, const Code* row);
  // CD examples per tile: a tile of the CD's columns stays in the cache
  // while every example of the batch is screened against it.
  static constexpr std::size_t kTile = 512;

  // A CD example (its linking index) and its exact sum, the kernel's.
  struct Found {
    std::uint32_t node;
    float sum;
    bool operator==(const Found&) const = default;
  };
  // For each example q of the batch, over the CD examples from..to-1 in
  // order, with pruning[q] as Sum_lanes::Pruned_sums keeps it: appends to
  // found[q] every CD example whose exact sum is at most pruning[q].bound
  // as it stands once that sum is seen, and no other. With `follow` the
  // bound is lowered by every sum seen, so that in the end found[q] holds
  // every CD example whose similarity is the highest of the range (and
  // some that lost it later).
  void Find(std::size_t from, std::size_t to, Sum_lanes::Pruning* pruning,
            std::vector<Found>* found) const;
  // The exact sums among the prepared examples themselves, as they would
  // be once example r is in the CD: sums[q * count + r] for every r < q,
  // of the examples q from..to-1 (all of them by default).
  void Within(float* sums, std::size_t from = 0,
              std::size_t to = static_cast<std::size_t>(-1)) const;

 private:
  std::size_t count_ = 0;
  bool wide_ = false;
  std::vector<const float*> columns_;  // per step
  std::vector<float> single_;          // [step * count + q], the query
  std::vector<double> value_;          // the same in double
  const Batch_grid* grid_ = nullptr;
  std::vector<std::uint32_t> grid_words_;           // [word * count + q]
  std::vector<std::int64_t> grid_norms_;            // [q]
  std::vector<const std::uint32_t*> grid_columns_;  // per word
};

}  // namespace qen

#endif  // QEN_BATCH_KERNEL_H_
