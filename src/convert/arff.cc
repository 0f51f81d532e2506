/*
 * Turns ARFF text into a Table in one pass over its lines. Each line gets a Cursor of its own, so
 * no quoted text, value list or row can run on into the next line. Reader begins with
 * declarations, which append columns to the table, and at @data switches for good to rows, which
 * are checked against those columns. Declared value lists and data rows go through the same
 * splitter of comma-separated items. The first problem ends the reading with false and an error.
 */
#include "convert/arff.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text.h"

namespace qen {
namespace {

bool Is_blank(char c) { return c == ' ' || c == '\t'; }

// `quoted` tells an explicit empty text '' from no text at all: Attribute accepts the first as a
// name and refuses the second.
struct Item {
  std::string text;
  bool quoted = false;
};

// A read position in one line of the file.
class Cursor {
 public:
  explicit Cursor(std::string_view line) : line_(line) {}

  bool at_end() const { return pos_ >= line_.size(); }
  // '\0' stands for the end, so a caller may compare with a character without testing at_end()
  // first.
  char peek() const { return at_end() ? '\0' : line_[pos_]; }
  // Call it only when a character is left: with pos_ beyond the size, substr in rest() would
  // throw.
  void get() { ++pos_; }
  std::string_view rest() const { return line_.substr(pos_); }
  void Skip_blanks() {
    while (!at_end() && Is_blank(line_[pos_])) ++pos_;
  }
  // Whether nothing but blanks and a "%" comment is left.
  bool Only_comment_left() {
    Skip_blanks();
    return at_end() || peek() == '%';
  }

  // Reads a quoted text, or an unquoted one up to a character of `stops`
  // (and up to a blank unless `inner_blanks`), trimmed of blanks.
  bool Read_item(std::string_view stops, bool inner_blanks, Item* item,
                 std::string* problem);

 private:
  // Expects pos_ on the opening quote. Only the same character closes the text, so "it's" needs no
  // escape.
  bool Read_quoted(Item* item, std::string* problem);

  std::string_view line_;
  std::size_t pos_ = 0;
};

bool Cursor::Read_quoted(Item* item, std::string* problem) {
  const char quote = line_[pos_++];
  item->quoted = true;
  item->text.clear();
  while (!at_end()) {
    const char c = line_[pos_++];
    if (c == quote) return true;
    // A backslash that ends the line has nothing to escape and is kept as it is; the loop then
    // ends with the quote unclosed.
    if (c != '\\' || at_end()) {
      item->text += c;
      continue;
    }
    const char escaped = line_[pos_++];
    switch (escaped) {
      case 'n':
        item->text += '\n';
        break;
      case 't':
        item->text += '\t';
        break;
      case 'r':
        item->text += '\r';
        break;
      case '\\':
      case '\'':
      case '"':
      case '%':
        item->text += escaped;
        break;
      default:
        // An unknown escape keeps its backslash: 'a\d' gives the three characters a\d.
        item->text += '\\';
        item->text += escaped;
    }
  }
  *problem = "cudzyslow otwarty w tej linii nie zostal zamkniety";
  return false;
}

bool Cursor::Read_item(std::string_view stops, bool inner_blanks, Item* item,
                       std::string* problem) {
  Skip_blanks();
  // Only a quote at the start opens a quoted text; a later one, as in 5'10, is an ordinary
  // character. An unquoted read cannot fail, but it may yield an empty text.
  if (peek() == '\'' || peek() == '"') return Read_quoted(item, problem);
  item->quoted = false;
  const std::size_t start = pos_;
  while (!at_end() && stops.find(line_[pos_]) == std::string_view::npos &&
         (inner_blanks || !Is_blank(line_[pos_]))) {
    ++pos_;
  }
  // Trimming shortens the text and not the position: with inner blanks allowed, "new york , 3"
  // gives "new york" and leaves pos_ on the comma.
  std::size_t end = pos_;
  while (end > start && Is_blank(line_[end - 1])) --end;
  item->text.assign(line_.substr(start, end - start));
  return true;
}

// Reads values separated by commas: a data row, or, when `list`, the
// values of a nominal declaration after its "{" up to and including "}".
bool Read_values(Cursor& cursor, bool list, std::vector<Item>* values,
                 std::string* problem) {
  values->clear();
  cursor.Skip_blanks();
  // Without this test the loop would read one empty value out of "{}".
  if (list && cursor.peek() == '}') {
    cursor.get();
    return true;
  }
  for (;;) {
    Item item;
    // Nothing between separators is an empty value: "1,,2" gives three items, and so does "1,2,",
    // whose last one is empty.
    if (!cursor.Read_item(list ? ",}" : ",", true, &item, problem)) {
      return false;
    }
    values->push_back(std::move(item));
    cursor.Skip_blanks();
    if (cursor.at_end()) {
      if (!list) return true;
      *problem = "brak zamykajacego nawiasu }";
      return false;
    }
    const char c = cursor.peek();
    cursor.get();
    if (c == ',') continue;
    // An unquoted item ends only at a stop or at the end of the line, so what gets past this test
    // is a quoted item with something else behind it, as in 'a'b.
    if (list && c == '}') return true;
    *problem = std::string("po wartosci w cudzyslowie oczekiwano przecinka") +
               (list ? " albo nawiasu }" : "") + ", jest '" + c + "'";
    return false;
  }
}

// Takes the lines in file order: Declaration until in_data(), Row from then on. It holds a
// reference to the name and a pointer to the table, so both must outlive it, and the table must
// start without columns for lists_ to match them by index.
class Reader {
 public:
  Reader(const std::string& name, Table* table) : name_(name), table_(table) {}

  bool Declaration(int line, Cursor& cursor, std::string* error);
  bool Row(int line, Cursor& cursor, std::string* error);
  bool in_data() const { return in_data_; }

 private:
  bool Attribute(int line, Cursor& cursor, std::string* error);
  bool Fail_at(int line, const std::string& problem, std::string* error) {
    return Fail_at_line(name_, line, problem, error);
  }

  const std::string& name_;
  Table* table_;
  bool in_data_ = false;
  std::vector<std::unordered_set<std::string>> lists_;  // of kNominal
};

bool Reader::Declaration(int line, Cursor& cursor, std::string* error) {
  if (cursor.peek() != '@') {
    return Fail_at(line, "oczekiwano @relation, @attribute albo @data", error);
  }
  Item word;
  std::string problem;
  // The word starts with '@', so the quoted path, the only one that can fail, is not taken. With
  // no stops it runs to the first blank, which makes "@data%" an unknown keyword.
  cursor.Read_item("", false, &word, &problem);
  const std::string keyword = Ascii_lower(word.text);
  // The relation's name is neither checked nor kept.
  if (keyword == "@relation") {
    return true;
  }
  if (keyword == "@attribute") return Attribute(line, cursor, error);
  if (keyword == "@data") {
    // Thanks to this, Row has at least one column to check against.
    if (table_->columns.empty()) {
      return Fail_at(line, "brak deklaracji @attribute przed @data", error);
    }
    if (!cursor.Only_comment_left()) {
      return Fail_at(line, "nadmiarowy tekst po @data", error);
    }
    in_data_ = true;
    return true;
  }
  return Fail_at(line, "nieznane slowo kluczowe '" + word.text + "'", error);
}

bool Reader::Attribute(int line, Cursor& cursor, std::string* error) {
  Table_column column;
  Item name;
  std::string problem;
  // The stop "{" lets a list follow the name without a blank: color{red, blue} gives the name
  // color.
  if (!cursor.Read_item("{", false, &name, &problem)) {
    return Fail_at(line, problem, error);
  }
  if (name.text.empty() && !name.quoted) {
    return Fail_at(line, "brak nazwy atrybutu", error);
  }
  column.name = name.text;
  const std::string shown = "'" + column.name + "'";
  std::unordered_set<std::string> list;
  cursor.Skip_blanks();
  if (cursor.at_end() || cursor.peek() == '%') {
    return Fail_at(line, "brak typu atrybutu " + shown, error);
  }
  if (cursor.peek() == '{') {
    cursor.get();
    std::vector<Item> values;
    if (!Read_values(cursor, true, &values, &problem)) {
      return Fail_at(line, "lista wartosci atrybutu " + shown + ": " + problem,
                     error);
    }
    column.kind = Column_kind::kNominal;
    for (Item& value : values) {
      if (value.text == kMissing) continue;  // "?" is the missing value
      // The set takes a copy, so the text is still whole for the message and for the move into
      // `declared`, which keeps the order of the list.
      if (!list.insert(value.text).second) {
        return Fail_at(line,
                       "wartosc '" + value.text +
                           "' wystepuje w liscie atrybutu " + shown +
                           " wiecej niz raz",
                       error);
      }
      column.declared.push_back(std::move(value.text));
    }
  } else {
    Item type;
    // The stop '%' lets a comment touch the type, as in numeric%note.
    cursor.Read_item("%", false, &type, &problem);
    const std::string word = Ascii_lower(type.text);
    if (word == "numeric" || word == "real") {
      column.kind = Column_kind::kNumeric;
    } else if (word == "integer") {
      column.kind = Column_kind::kInteger;
    } else if (word == "string") {
      column.kind = Column_kind::kString;
    } else {
      return Fail_at(line,
                     "nieobslugiwany typ '" + type.text + "' atrybutu " +
                         shown +
                         " (obslugiwane: numeric, real, integer, string i "
                         "lista wartosci {...})",
                     error);
    }
  }
  if (!cursor.Only_comment_left()) {
    return Fail_at(line,
                   "nadmiarowy tekst po typie atrybutu " + shown + ": '" +
                       std::string(cursor.rest()) + "'",
                   error);
  }
  // Reached only when the whole line was good. A column that is not nominal adds an empty set, so
  // that lists_[k] belongs to columns[k].
  table_->columns.push_back(std::move(column));
  lists_.push_back(std::move(list));
  return true;
}

bool Reader::Row(int line, Cursor& cursor, std::string* error) {
  // A first value that begins with "{" must therefore be quoted.
  if (cursor.peek() == '{') {
    return Fail_at(line,
                   "wiersz rzadki {indeks wartosc, ...} nie jest obslugiwany "
                   "- zapisz dane w postaci pelnej",
                   error);
  }
  std::vector<Item> values;
  std::string problem;
  if (!Read_values(cursor, false, &values, &problem)) {
    return Fail_at(line, problem, error);
  }
  const std::vector<Table_column>& columns = table_->columns;
  if (values.size() != columns.size()) {
    return Fail_at(line,
                   Format("oczekiwano %zu wartosci, znaleziono %zu",
                          columns.size(), values.size()),
                   error);
  }
  Table_row row;
  row.line = line;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    std::string& value = values[k].text;
    const std::string where = " atrybutu '" + columns[k].name + "'";
    // Parsed only as a check; the row keeps the value as text.
    double number;
    // Tested before the type, because Attribute leaves "?" out of the lists and a nominal column
    // would otherwise refuse it.
    if (value == kMissing) {
      // missing whatever the type
    } else if (columns[k].kind == Column_kind::kNominal) {
      if (lists_[k].count(value) == 0) {
        return Fail_at(line,
                       "wartosc '" + value + "'" + where +
                           " nie nalezy do jego listy wartosci",
                       error);
      }
    } else if (columns[k].kind != Column_kind::kString &&
               !Parse_number(value, &number)) {
      return Fail_at(line,
                     "wartosc '" + value + "'" + where + " " +
                         (Beyond_float_range(value) ? kBeyondFloatRange
                                                    : "nie jest liczba"),
                     error);
    }
    row.values.push_back(std::move(value));
  }
  table_->rows.push_back(std::move(row));
  return true;
}

}  // namespace

// The table is emptied first, so after a failure it holds at most the columns and rows of this
// text that came before the faulty line.
bool Read_arff(const std::string& name, std::string_view text, Table* table,
               std::string* error) {
  table->columns.clear();
  table->rows.clear();
  text = Without_bom(text);
  if (!Check_text(name, text, error)) return false;
  const std::vector<std::string_view> lines = Input_lines(text);
  Reader reader(name, table);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int line = static_cast<int>(i + 1);
    Cursor cursor(lines[i]);
    cursor.Skip_blanks();
    // This holds among the rows too: in a table of one column, a value that is empty or begins
    // with '%' has to be quoted to count as a row.
    if (cursor.at_end() || cursor.peek() == '%') continue;
    // The choice is made anew for each line, since @data changes the state between two of them. An
    // @attribute line after it is split into values like any other row.
    if (!(reader.in_data() ? reader.Row(line, cursor, error)
                           : reader.Declaration(line, cursor, error))) {
      return false;
    }
  }
  if (!reader.in_data()) {
    return Fail_at_line(name, std::max<int>(1, static_cast<int>(lines.size())),
                        "brak sekcji @data", error);
  }
  return true;
}

}  // namespace qen
