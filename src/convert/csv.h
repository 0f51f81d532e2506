// Reading a CSV file into rows of fields, and into the converter's table.
//
// Quoting follows RFC 4180: a field in double quotes may hold the
// separator, line breaks and doubled quotes (""), and blanks around the
// quotes are ignored; a quote inside an unquoted field is an ordinary
// character. Lines end with LF, CRLF or a lone CR (a line end inside quotes
// is read as LF), the last line may lack its line end, and a UTF-8
// byte-order mark at the start is skipped (one elsewhere is refused, see
// Check_text). Unquoted fields are trimmed of
// spaces, and of tabs when the tab is not the separator. A line that is empty
// or holds only blanks is skipped, except the first one. Each row keeps the
// line on which it starts.
//
// The separator is one of comma, semicolon and tab, chosen as follows. A
// candidate counts when it stands outside quotes in the first row (the
// header). Of those, a candidate is consistent when each of the first
// kSeparatorProbeRows rows splits into as many fields as the header, or
// each into one more (row names under a header without their field); the
// consistent candidate that gives the most fields wins, ties going to
// comma, then semicolon, then tab. When none is consistent, the one that
// gives the header the most fields wins (and the first row of another
// length is reported). When none occurs, the file has one column.
//
// A header one field shorter than every row (R's write.table with row
// names) gets an empty first field. A header field may be empty (its name
// is made up later). Fields separated by blanks alone (R's write.table
// without sep: the first two lines without ",", ";" and tabs, each of
// several blank-separated fields) are refused with a message naming the
// form and R's sep=",".
//
// Faults are reported as "<file>:<line>: <problem>": a row with another
// number of fields than the header, a quote left open (the line where the
// quoted field starts), text after a closing quote, and a missing header:
// an empty file or first line, a header of empty fields, a header whose
// every named field is a number (these two messages show the line), or a
// header field that is no number and stands again as a value in its column
// below (the first such row is named). The messages of the last two
// suggest --no-header.
//
// Without a header (no_header) the first row is a row like the others and
// the columns are named a1, a2, ..., the last one "class".
#ifndef QEN_CSV_H_
#define QEN_CSV_H_

#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion.h"

namespace qen {

// How many rows (the header included) decide the separator.
constexpr std::size_t kSeparatorProbeRows = 20;

struct Csv_row {
  int line = 0;
  std::vector<std::string> fields;
};

struct Csv_file {
  char separator = ',';
  std::vector<Csv_row> rows;  // the header first (made up with no_header)
};

// The separator of `text` by the rule above.
char Detect_separator(std::string_view text);

// Reads `text`, the contents of the file `name`.
bool Read_csv(const std::string& name, std::string_view text, Csv_file* csv,
              std::string* error, bool no_header = false);

// Reads `text` into a table: the header gives the names (every column of
// kind kInferred; a field without a name gives the name "", which Convert
// makes up), and the fields "?", "" and "NA" are missing, and so are
// those equal to one of `missing` (--na).
//
// Row names, as R's write.csv and write.table and pandas' to_csv write
// them: a first column without a name (or without a field in a header a
// field shorter than the rows), when there are other columns, whose every
// value is there (not "", not "NA") and differs from the others. It is
// left out of the table unless `keep_row_names`; either way a notice
// "<name>:<line>: ..." is added to *notices.
bool Read_csv_table(const std::string& name, std::string_view text,
                    Table* table, std::string* error, bool no_header = false,
                    const std::vector<std::string>& missing = {},
                    bool keep_row_names = false,
                    std::vector<std::string>* notices = nullptr);

}  // namespace qen

#endif  // QEN_CSV_H_
