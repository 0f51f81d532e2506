// The sums of the standard unweighted form of a batch of examples against
// a tile of the CD at once, for a learner that classifies a batch against
// the CD as it stands (Qen2): a group of eight CD examples is screened in
// float for several examples of the batch while its columns are in
// registers, and the exact sums are worked out only for the examples that
// the screen cannot pass over.
#ifndef QEN_BATCH_KERNEL_H_
#define QEN_BATCH_KERNEL_H_

#include <cstddef>
#include <vector>

#include "fast/encoding.h"
#include "fast/kernel.h"

namespace qen {

class Batch_lanes {
 public:
  // Prepares for the examples rows[0..count) and the CD as it stands:
  // false (and nothing to run) unless the plan is the standard unweighted
  // form by the AVX2 forms and every compared attribute is numeric, with
  // no "?" in the CD's columns or in the examples, and there are at most
  // kSteps of them.
  bool Prepare(const Similarity_plan& plan, const CD_columns& cd,
               const Code* const* rows, std::size_t count,
               const Value_codes& codes);
  static constexpr std::size_t kSteps = kScreenedSteps;

  // For each example q of the batch, the sums of the CD examples
  // from..to-1 into sums[q * stride ..], with pruning[q] as
  // Sum_lanes::Pruned_sums keeps it: every sum is exact (the kernel's
  // arithmetic) or, when it is past the bound that pruning[q] has reached
  // before it, infinity.
  void Pruned_sums(std::size_t from, std::size_t to, float* sums,
                   std::size_t stride, Sum_lanes::Pruning* pruning) const;

 private:
  std::size_t count_ = 0;
  std::vector<const float*> columns_;  // per step
  std::vector<float> single_;          // [step * count + q], the query
  std::vector<double> value_;          // the same in double
};


}  // namespace qen

#endif  // QEN_BATCH_KERNEL_H_
