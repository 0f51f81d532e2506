// The command line of qen-convert: reads a CSV or ARFF file and writes its
// data file (see conversion.h), or writes the examples of a QEN data file
// in another order (see data_file_rows.h), and prints the notices and a
// summary of what was written.
#ifndef QEN_CONVERT_COMMAND_H_
#define QEN_CONVERT_COMMAND_H_

#include <cstdio>
#include <string>
#include <vector>

#include "convert/conversion.h"

namespace qen {

// The summary's lines, each "<input>: ...". Without `verbose` a long list
// of classes is cut short.
std::vector<std::string> Summary_lines(const Conversion_summary& summary,
                                       const std::string& input, bool verbose);

// The command line of qen-convert (the arguments without the program
// name): usage to `out` for --help, messages to `err`; the output "-" is
// `out`, any other goes through Staged_file. Returns the exit
// status: 0 done, 1 a faulty input or a file that cannot be read or
// written, 2 a wrong call.
// The input "-" is the standard input.
int Run_conversion(const std::vector<std::string>& arguments, std::FILE* out,
                   std::FILE* err);

}  // namespace qen

#endif  // QEN_CONVERT_COMMAND_H_
