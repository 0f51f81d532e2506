// The settings of a run (run_settings.h) as its caller and the environment
// give them: what the caller sets in Run_options stands, the rest is read
// from the environment variables, once, at the start of the run.
#ifndef QEN_RUN_OPTIONS_H_
#define QEN_RUN_OPTIONS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/run_settings.h"

namespace qen {

// What the caller fixes; each setting left unset is the environment's:
//   evaluation   QEN_EVALUATION  literal or fast (else automatic)
//   kernel       QEN_KERNEL      scalar (else the AVX2 forms where they run)
//   index        QEN_INDEX       off or all (else from kCrossover examples)
//   split_cd     QEN_SPLIT_CD    a positive number (else 0)
//   threads      QEN_THREADS     a positive number, at most 1024 (else every
//                                core); 0 here leaves it to the environment
//   count_pairs  QEN_COUNT_PAIRS set at all
//   predictions  QEN_PREDICTIONS a path (empty: none)
struct Run_options {
  std::optional<Evaluation_choice> evaluation;
  std::optional<Kernel_form> kernel;
  std::optional<Index_use> index;
  std::optional<std::size_t> split_cd;
  int threads = 0;
  std::optional<bool> count_pairs;
  std::optional<std::string> predictions;
};

// The settings that `options` and the environment give. `warnings` gets,
// in this order and without "UWAGA - ", the warning of each environment
// setting that is read but not taken as it stands (QEN_THREADS, QEN_INDEX,
// QEN_KERNEL, QEN_EVALUATION), with what is used instead; a QEN_SPLIT_CD
// that is not a positive number is 0 without a warning.
Run_settings Settings_of(const Run_options& options,
                         std::vector<std::string>* warnings);

}  // namespace qen

#endif  // QEN_RUN_OPTIONS_H_
