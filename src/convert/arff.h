// Reading an ARFF file into the converter's table.
//
// The file is read line by line (see Input_lines: LF, CRLF or CR; a UTF-8
// byte-order mark at the start is skipped, one elsewhere is refused). A
// line that is empty, holds only blanks or whose first other character is
// "%" is skipped; after a declaration, a "%" starts a comment to the end of
// the line. Keywords and type words are read in any case.
//  - "@relation <name>" is accepted and not used.
//  - "@attribute <name> <type>": the name is a quoted text or runs to the
//    next blank or "{"; the type is numeric or real (kNumeric), integer
//    (kInteger), string (kString) or a list {v1, v2, ...} (kNominal). Any
//    other type (date, relational, ...) is refused.
//  - "@data": then one row per line, values separated by commas. An
//    unquoted value is trimmed of blanks and may hold blanks inside; "?",
//    quoted or not, is missing (the data file has no other "?"). A sparse
//    row ("{0 x, 3 y}") is refused.
// Names and values may be quoted with single or double quotes, in which a
// backslash escapes the next character (\n, \t and \r stand for LF, tab and
// CR; \\, \', \" and \% for the character itself; before any other
// character the backslash is kept).
//
// Faults are reported as "<file>:<line>: <problem>": besides those above, a
// row with another number of values than there are attributes, a value of
// a numeric attribute that is not a number (see Parse_number), a value of
// a nominal attribute that is not in its list, a quote left open.
#ifndef QEN_ARFF_H_
#define QEN_ARFF_H_

#include <string>
#include <string_view>

#include "convert/conversion.h"

namespace qen {

// Reads `text`, the contents of the file `name`.
bool Read_arff(const std::string& name, std::string_view text, Table* table,
               std::string* error);

}  // namespace qen

#endif  // QEN_ARFF_H_
