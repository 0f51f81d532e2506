// The command line of qen-report: reads result files of the program and
// prints one table of their summary blocks; optionally writes the rows as
// CSV and a bar chart as SVG. Each --config names the qen.cfg of the
// result files after it (up to the next --config).
#ifndef QEN_REPORT_COMMAND_H_
#define QEN_REPORT_COMMAND_H_

#include <cstdio>
#include <string>
#include <vector>

namespace qen {

// Runs qen-report on `arguments` (the words after the program's name): the
// table and --help to `out`, messages to `err`. Returns the exit status: 0
// done (warnings allowed), 1 a faulty input or an output that cannot be
// written, 2 a wrong call.
int Run_report(const std::vector<std::string>& arguments, std::FILE* out,
               std::FILE* err);

}  // namespace qen

#endif  // QEN_REPORT_COMMAND_H_
