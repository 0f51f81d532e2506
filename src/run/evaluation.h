// The three test methods: k-fold cross validation and
// leave-one-out (Test_EB1) and repeated random splits (Test_EB2). Each
// split cuts the data file into the temporary files set1.txt (training)
// and set2.txt (test) in the working directory, gathers statistics and
// repairs missing values as configured, runs the learner, lists and tests
// its CD, and removes the temporary files again; after the last split the
// summary block is written. The result-file texts are exact.
#ifndef QEN_EVALUATION_H_
#define QEN_EVALUATION_H_

#include <cstdio>
#include <memory>
#include <string>

#include "core/data_file.h"
#include "core/output.h"
#include "core/random.h"
#include "core/records.h"
#include "core/run_settings.h"
#include "core/scanner.h"
#include "core/split_evaluator.h"

namespace qen {

class Progress;

// The evaluator of a run, as settings.evaluation asks; the fast one runs
// with the other settings. `is` is the data file `data_path`, read up to
// its examples. Asked for the fast one where it does not apply, it warns
// on `warnings` and gives the literal one.
// `places`, when not null, holds where the example values stand in the
// text of `is` (from Get_range); the fast evaluation codes them from there
// and releases them.
std::unique_ptr<Split_evaluator> Make_split_evaluator(
    TExample_Base& EB, Scanner& is, Example_places* places,
    const std::string& data_path, const Run_settings& settings,
    std::FILE* warnings);

// Cross validation with `number` folds; `number` equal to the number of
// examples is leave-one-out. `evaluator` cuts, learns and tests every
// split; `console` receives the progress marks; with a progress line, every
// finished split is counted on it.
[[nodiscard]] bool Test_EB1(TExample_Base& EB, Split_evaluator& evaluator,
                            Sink& os, const Evaluation& e, Random& random,
                            std::FILE* console, Progress* progress,
                            std::string* error);

// `number` random splits with `part` percent of the examples for training.
[[nodiscard]] bool Test_EB2(TExample_Base& EB, Split_evaluator& evaluator,
                            Sink& os, const Evaluation& e, Random& random,
                            std::FILE* console, Progress* progress,
                            std::string* error);

}  // namespace qen

#endif  // QEN_EVALUATION_H_
