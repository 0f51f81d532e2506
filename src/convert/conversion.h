// What qen-convert does whatever the input format: the
// table that the CSV and ARFF readers fill, the choice of each column's
// declaration, the legal names and value texts of the data file, and the
// text of the data file itself. The command line of the tool is in
// convert_command.h.
//
// Declarations. The class column is always nominal. A column named by
// --omit is "(omitt)". A column that has no known value at all (other than
// an ARFF nominal one) is nominal with the empty list "[]", with a notice.
// Any other column is declared by its kind:
//  - kInferred (CSV) and kNumeric (ARFF numeric, real): when every known
//    value is a number (see Parse_number), "(integer)" if every one is
//    whole (equals its floor: "2.0" and "1e3" are whole) and
//    "(continuous)" otherwise; a kInferred column with any other value is
//    nominal (with a notice when the others are numbers and that value is
//    a number beyond the float range);
//  - kInteger (ARFF integer): "(integer)";
//  - kNominal (ARFF {...}): nominal with the declared values in their
//    order;
//  - kString (ARFF string): nominal.
// --nominal makes a column nominal whatever its kind. A nominal column that
// has no declared list gets its known values in order of first appearance.
//
// Names. A column without a name (a CSV header field left empty) is named
// "a<k>" by its place k (1, 2, ...), with a notice; options name it by ""
// or by that name. Every run of ":", blanks, tabs, CRs and LFs, and a run
// of "*", "!", "|", "#" at the start of a name, becomes one "_"; the name
// is cut to 40 characters; a name already taken (by a name that was legal
// as it was, or by an earlier column) gets "_2", "_3", ... (the stem
// shortened to keep 40 characters).
//
// Values. Missing values are written as "?". A number in a numeric column
// is written as it is, except that one "." at its end is dropped (the
// reader of the data file would drop it too) and a text longer than 40
// characters is written as the shortest text of the same double. Every
// other value has each blank, tab, CR, LF, "," and "]" replaced by "_", a
// "_" put before a first "!", "|", "#" or "*", is cut to 40 characters,
// and a final "." is followed by (or, at 40 characters, replaced by) "_";
// the empty text is "_". A text that then equals another value of the
// same column (one that was legal as it was, or an earlier renaming) gets
// "~2", "~3", ... in the same way as names. Every changed name and every
// changed value (once per column) is counted, and reported as a notice
// when the options ask for the list.
#ifndef QEN_CONVERSION_H_
#define QEN_CONVERSION_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qen {

// How the declaration of a column is chosen (see above).
enum class Column_kind { kInferred, kNumeric, kInteger, kNominal, kString };

struct Table_column {
  std::string name;  // as in the input
  Column_kind kind = Column_kind::kInferred;
  std::vector<std::string> declared;  // kNominal: the declared values
};

struct Table_row {
  int line = 0;  // the line of the input on which the row starts
  // One text per column; a missing value is "?" whatever the input wrote.
  std::vector<std::string> values;
};

// What a reader makes of its input.
struct Table {
  std::vector<Table_column> columns;
  std::vector<Table_row> rows;
  char separator = 0;  // CSV: the field separator; 0 for other inputs
};

// Whether the whole of `text` is a number as the data-file reader reads
// one (Text_to_number: sign, digits, fraction, exponent; no blanks, no
// trailing characters, no "inf", "nan" or hexadecimal) whose magnitude
// fits a 32-bit float. Sets *value when it is.
bool Parse_number(std::string_view text, double* value);
// Whether the whole of `text` is such a number but too large for a 32-bit
// float ("1e39"). A kInferred column of numbers with one of these is
// nominal, with a notice naming the first of them.
bool Beyond_float_range(std::string_view text);
// How messages say so.
inline constexpr char kBeyondFloatRange[] =
    "przekracza zakres liczb 32-bitowych (okolo 3.4e38)";

// The lines of an input text without their line ends: LF, CRLF or a lone
// CR (as old Mac OS files end their lines); a last line without a line end
// is a line, an empty text has none.
std::vector<std::string_view> Input_lines(std::string_view text);

// Refuses a text holding a byte 0, or a UTF-8 byte-order mark (the one at
// the very start already taken off): "<name>:<line>: ...".
bool Check_text(const std::string& name, std::string_view text,
                std::string* error);

// `text` in single quotes, as messages name columns and values.
std::string Quoted(const std::string& text);

// Sets *error to "<name>:<line>: <problem>"; returns false.
bool Fail_at_line(const std::string& name, int line, const std::string& problem,
                  std::string* error);

// `text` without the UTF-8 byte-order mark at its start, if any.
std::string_view Without_bom(std::string_view text);

// The legal texts of names and values, without the suffixes that keep
// them distinct.
std::string Legal_name(std::string_view name);
std::string Legal_value(std::string_view value);

// Legal and distinct names for the `names` of the columns, in order.
std::vector<std::string> Legal_names(const std::vector<std::string>& names);
// Legal and distinct texts for the distinct values `values` of one column,
// in order.
std::vector<std::string> Legal_values(const std::vector<std::string>& values);

// Decimal commas. A kInferred column that is neither the class nor named
// by --omit or --nominal is read with decimal commas when every known value
// is a number (see Parse_number) once its one "," is read as "." and the
// group separators of its whole part are dropped, and at least one value
// has a "," or a separator other than ".": kDetect does so only in a file
// separated by ";" or tabs, kForce whatever the separator, kNever never.
// Group separators are ".", a blank, U+00A0 and U+202F (in UTF-8), one
// kind in a value, splitting the whole part into groups of three digits
// after a first one of one to three ("1.234,5", "1 234 567"), in a value
// without an exponent. Such a column's values are written with "." and
// without separators, with one notice naming the columns and, when there
// were separators, one naming those columns with an example. A column
// of "." groups alone ("1.234") is read with decimal points as before.
// A column that is not read so because a value's groups are faulty
// ("1.23,4", or a "4.5" beside "1,5") is nominal, with a notice naming the
// first such value (see Convert).
enum class Decimal_comma { kDetect, kForce, kNever };

// The order of the written rows (see row_order.h).
enum class Row_order { kAsRead, kShuffle, kStratify };

struct Conversion_options {
  std::string class_name;  // empty: the last column
  std::vector<std::string> omit;
  std::vector<std::string> nominal;
  Decimal_comma decimal_comma = Decimal_comma::kDetect;
  Row_order order = Row_order::kAsRead;
  std::size_t folds = 10;  // kStratify
  std::uint64_t seed = 1;
  // Every renamed name and value as a notice of its own; otherwise only
  // counted in the summary.
  bool list_renamings = true;
};

// The order in which rows of the classes `classes` (one text per row) are
// written: indices into `classes`.
std::vector<std::size_t> Output_order(const std::vector<std::string>& classes,
                                      const Conversion_options& options);

// What Convert wrote, for the summary on success.
struct Conversion_summary {
  long written = 0;
  long dropped = 0;  // rows without a class
  long continuous = 0;
  long integer = 0;
  long nominal = 0;
  long omitted = 0;
  std::string class_name;  // as written
  // The classes as written, in the order of their declaration, with the
  // number of written rows of each.
  std::vector<std::pair<std::string, long>> classes;
  long missing = 0;  // "?" among the written values
  long renamed = 0;  // names and values written otherwise than read
};

// Writes into *output the data file of `table`. `input` names the input in
// messages and in the comment line. Notices ("<input>: ..." or
// "<input>:<line>: ...") are added to *notices. Returns false with *error
// set when an option names no column or omits the class column.
//
// Besides the notices above, the ones that warn of a file that is probably
// not what was meant:
//  - rows without a class: one notice each up to kListedDrops of them,
//    else one notice with their count and the first one's line;
//  - a kInferred column (not the class, not named by an option) that would
//    be numeric but for a few values: one that would be a number with
//    decimal commas but for its faulty groups (where decimal commas may be
//    read and a value has a "," or a blank separator), when such values and
//    the numbers stand in more rows than the other values; or else at most
//    kFewTexts texts that are no numbers, in fewer rows than the numbers:
//    the notice names them, each with its first line, and offers --na for
//    them (perhaps missing values);
//  - an identifier: with more than kIdentifierRows rows written, a column
//    (not the class, not omitted, not named by the notice above) of whole
//    numbers or of texts that has a known value in every row, a different
//    one in each;
//  - a class that is hardly one: more than kIdentifierRows rows and more
//    distinct classes than half the rows, or classes that are all numbers
//    and more than kNumericClasses of them;
//  - with the class by default (no class_name), a likely class elsewhere:
//    a column that is neither the class nor omitted, of 2 to
//    kNumericClasses values, at most one for every two rows, that is
//    named like a class (see Named_like_class in conversion.cc: "class",
//    "klasa", "label", "target", "y", "diagnosis", "outcome", "species",
//    "decision", in any case) while the class is not, or else, when the
//    class is hardly one or its values are numbers not all whole, the
//    first such column of the fewest values. The notice names it and
//    --class; it is part of the notice above when that one is given.
bool Convert(const Table& table, const Conversion_options& options,
             const std::string& input, std::string* output,
             std::vector<std::string>* notices, std::string* error,
             Conversion_summary* summary = nullptr);

inline constexpr std::size_t kListedDrops = 5;
inline constexpr std::size_t kIdentifierRows = 20;
inline constexpr std::size_t kFewTexts = 3;
inline constexpr std::size_t kNumericClasses = 20;

}  // namespace qen

#endif  // QEN_CONVERSION_H_
