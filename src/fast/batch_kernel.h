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

class Batch_lanes {
 public:
  // Prepares for the examples rows[0..count) and the CD as it stands:
  // false (and nothing to run) unless the plan is the standard unweighted
  // form by the AVX2 forms on a processor with fused multiply-adds, every
  // compared attribute is numeric, with no "?" in the CD's columns or in
  // the examples, and there are at most kSteps of them. The screen runs on
  // sixteen lanes where the processor has AVX-512F and `wide` allows it,
  // else on eight.
  bool Prepare(const Similarity_plan& plan, const CD_columns& cd,
               const Code* const* rows, std::size_t count,
               const Value_codes& codes, bool wide = true);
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
  // be once example r is in the CD: sums[q * count + r] for every r < q.
  void Within(float* sums) const;

 private:
  std::size_t count_ = 0;
  bool wide_ = false;
  std::vector<const float*> columns_;  // per step
  std::vector<float> single_;          // [step * count + q], the query
  std::vector<double> value_;          // the same in double
};

}  // namespace qen

#endif  // QEN_BATCH_KERNEL_H_
