// A QEN data file as qen-convert reorders it: the text before the
// examples kept as it is, the examples one text each, and what follows
// them.
//
// The head runs from the start of the file to the end of the line that
// holds the word "**EXAMPLES". Each example is found and read with the
// data file's own reader, so it is the example qen reads. An example that
// stands on one line keeps its text exactly, from its first value to the
// end of that line (a comment or passed-over values behind the last value
// included). An example spread over several lines becomes one line: its
// values, as the reader reads them, separated by commas (an empty value
// written "."), so that it reads back to the same values; its comments
// are lost. Comment lines between the examples are left
// out, since the order they were written for is gone. The tail, from a
// line beginning with "*" that ends the examples to the end of the file,
// is kept as it is.
#ifndef QEN_DATA_FILE_ROWS_H_
#define QEN_DATA_FILE_ROWS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qen {

struct Data_file_rows {
  std::string head;
  std::vector<std::string> examples;  // without their line ends
  std::string decision;               // the decision attribute's name
  std::vector<std::string> classes;   // each example's decision value
  std::string tail;
  long joined = 0;         // examples that were spread over several lines
  long comment_lines = 0;  // comment lines between the examples, left out
};

// Whether `text` is a data file rather than a CSV or ARFF file: it holds
// the word "**ATTRIBUTES" (between white space or the ends of the text).
bool Is_data_file_text(std::string_view text);

// Reads the data file `text` named `name`; the messages of the data file's
// readers.
bool Read_data_file_rows(const std::string& name, const std::string& text,
                         Data_file_rows* rows, std::string* error);

// The data file with its examples in `order` (indices into rows.examples).
std::string Data_file_text(const Data_file_rows& rows,
                           const std::vector<std::size_t>& order);

}  // namespace qen

#endif  // QEN_DATA_FILE_ROWS_H_
