// The settings of a run that qen.cfg does not hold: which evaluation runs,
// how the fast one computes and spreads its work, and where the
// predictions go. The run driver reads them from the environment once, at
// the start of a run, and hands them down; the libraries take them as
// values and read no environment.
#ifndef QEN_RUN_SETTINGS_H_
#define QEN_RUN_SETTINGS_H_

#include <cstddef>
#include <string>

namespace qen {

// Which evaluation learns and tests the splits; both write the same bytes.
enum class Evaluation_choice {
  automatic,  // the fast one where it applies, else the literal one
  literal,    // the literal readers and learners
  fast,       // the fast one; where it does not apply, a warning and the
              // literal one
};

// The forms of the fast similarity kernel: the AVX2 ones where the
// processor has AVX2 (else the scalar ones), or the scalar ones always.
enum class Kernel_form { kAvx2, kScalar };

// When the fast evaluation searches a CD through its k-d tree: never, from
// Cd_index::kCrossover examples on, or for a CD of any size (with small
// leaves, so that small data sets build deep trees).
enum class Index_use { kOff, kLarge, kAll };

struct Run_settings {
  Evaluation_choice evaluation = Evaluation_choice::automatic;
  Kernel_form kernel = Kernel_form::kAvx2;
  Index_use index = Index_use::kLarge;
  // The fewest CD examples that one range of a classification split over
  // threads gets; 0 for the share of a fixed amount of work.
  std::size_t split_cd = 0;
  // The threads of the fast evaluation (at least 1).
  int threads = 1;
  // Whether the run ends with the number of similarity pairs it computed
  // on standard error ("pairs N", for the benchmarks).
  bool count_pairs = false;
  // The predictions file; empty for none.
  std::string predictions;
};

}  // namespace qen

#endif  // QEN_RUN_SETTINGS_H_
