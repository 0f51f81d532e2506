// The run driver: checks the command line, opens the data file and the
// result file, reads qen.cfg, writes the head of the result file, reads the
// declarations and the ranges, writes the attribute listing when asked to,
// and runs every configured combination of similarity function, learner and
// test method. Console texts and the result file's head are exact.
#ifndef QEN_DRIVER_H_
#define QEN_DRIVER_H_

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/result_format.h"
#include "run/evaluation.h"
#include "run/run_options.h"

namespace qen {

using format::kBanner;

// Runs the program on `arguments` (the words after the program's name).
// Error reports and progress go to `console`, warnings to `warnings`; the
// settings that `options` leaves unset come from the environment.
// Returns the exit status: 0 for a completed run, 1 for a failure report.
int Run(const std::vector<std::string>& arguments, std::FILE* console,
        std::FILE* warnings, const Run_options& options = {});

}  // namespace qen

#endif  // QEN_DRIVER_H_
