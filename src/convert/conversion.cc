// Over 1000 lines: the steps of Convert share the readers of numbers and
// decimal commas, the shapes of columns and the legal texts of this file,
// which nothing else uses.
#include "convert/conversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "convert/row_order.h"
#include "core/text.h"

namespace qen {
namespace {

// Whether the whole of `text` is a number, and whether it fits a float.
enum class Number_text { kNone, kFits, kBeyond };

Number_text Read_number_text(std::string_view text, double* value) {
  if (text.empty() || Number_length(text) != text.size()) {
    return Number_text::kNone;
  }
  *value = Text_to_number(text);
  // The doubles below the midpoint of FLT_MAX and 2^128 round to a finite
  // float; from there on they round to infinity.
  return std::fabs(*value) < 0x1.ffffffp127 ? Number_text::kFits
                                            : Number_text::kBeyond;
}

bool Is_name_blank(char c) {
  return c == ':' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool Is_marker(char c) { return c == '*' || c == '!' || c == '|' || c == '#'; }

// Legal and distinct texts for `texts`: a text that is legal as it is
// keeps it, the first time it occurs; every other one gets its legal text,
// followed by `mark` and 2, 3, ... while that is taken.
std::vector<std::string> Distinct_legal(const std::vector<std::string>& texts,
                                        std::string (*legal)(std::string_view),
                                        std::string_view mark) {
  std::unordered_set<std::string> taken;
  std::vector<std::string> result(texts.size());
  std::vector<char> kept(texts.size(), 0);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (legal(texts[i]) == texts[i] && taken.insert(texts[i]).second) {
      result[i] = texts[i];
      kept[i] = 1;
    }
  }
  // For each stem the first suffix number not yet tried, so that many texts
  // with one stem (long texts that share their first 40 characters) do not
  // try the same suffixes again and again.
  std::unordered_map<std::string, int> next;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (kept[i]) continue;
    const std::string stem = legal(texts[i]);
    std::string candidate = stem;
    int& n = next.try_emplace(stem, 2).first->second;
    while (taken.count(candidate) != 0) {
      const std::string suffix = std::string(mark) + std::to_string(n++);
      candidate = stem.substr(0, kMaxTextLength - suffix.size()) + suffix;
    }
    taken.insert(candidate);
    result[i] = std::move(candidate);
  }
  return result;
}

// The text under which a number of a numeric column is written.
std::string Numeric_text(const std::string& text) {
  if (text.size() > kMaxTextLength) {
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, Text_to_number(text));
    return std::string(buffer, written.ptr);
  }
  if (!text.empty() && text.back() == '.') {
    return text.substr(0, text.size() - 1);
  }
  return text;
}

// `name` for a comment line: no control characters.
std::string Comment_text(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return text;
}

// What the declarations loop finds out about a column's written values.
struct Column_shape {
  std::size_t distinct = 0;
  long missing = 0;
  bool words = false;  // a known value that is no number (within a float)
  bool whole = false;  // only whole numbers
};

// Whether a column's name is one that data sets give their class:
// "class", "klasa", "label", "target", "y", "diagnosis", "outcome",
// "species" or "decision", in any case.
bool Named_like_class(const std::string& name) {
  static constexpr std::string_view kClassNames[] = {
      "class",     "klasa",   "label",   "target",  "y",
      "diagnosis", "outcome", "species", "decision"};
  const std::string lower = Ascii_lower(name);
  return std::find(std::begin(kClassNames), std::end(kClassNames), lower) !=
         std::end(kClassNames);
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += ", ";
    joined += text;
  }
  return joined;
}

// The length of the group separator at the start of `text`: ".", a blank,
// or a no-break space U+00A0 or narrow no-break space U+202F in UTF-8 (as
// spreadsheets write them); 0 when there is none.
std::size_t Group_separator_length(std::string_view text) {
  if (!text.empty() && (text[0] == '.' || text[0] == ' ')) return 1;
  if (text.starts_with("\xC2\xA0")) return 2;
  if (text.starts_with("\xE2\x80\xAF")) return 3;
  return 0;
}

// Whether `text` holds a "," or a group separator other than ".": a text
// that asks for the reading with decimal commas.
bool Asks_for_decimal_comma(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',' ||
        (text[i] != '.' && Group_separator_length(text.substr(i)) != 0)) {
      return true;
    }
  }
  return false;
}

// What a value is when read with a decimal comma.
enum class Comma_number {
  kNumber,     // a number (see Parse_number) written with it
  kBadGroups,  // would be one, but its group separators split no thousands
  kNone,
};

// Reads `text` with a decimal comma: an optional sign, the whole part,
// then the rest of a number with "," for "."; the whole part may be cut by
// one kind of group separator into groups of three digits after a first
// one of one to three (then without an exponent). *point_text gets the
// text with "." for the "," and without the separators.
Comma_number Read_comma_number(std::string_view text, std::string* point_text) {
  std::string number;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    number += text[i++];
  }
  std::string_view separator;
  std::size_t group = 0;  // digits since the last separator
  bool well_formed = true;
  while (i < text.size()) {
    if (text[i] >= '0' && text[i] <= '9') {
      number += text[i++];
      ++group;
      continue;
    }
    const std::size_t length = Group_separator_length(text.substr(i));
    if (length == 0) break;
    const std::string_view here = text.substr(i, length);
    if (group == 0 || group > 3 || (!separator.empty() && group != 3) ||
        (!separator.empty() && here != separator)) {
      well_formed = false;
    }
    separator = here;
    group = 0;
    i += length;
  }
  std::string rest(text.substr(i));
  if (!separator.empty() &&
      (group != 3 || rest.find_first_of("eE") != std::string::npos)) {
    well_formed = false;
  }
  const std::size_t comma = rest.find(',');
  if (comma != std::string::npos) rest[comma] = '.';
  *point_text = number + rest;
  double value;
  if (!Parse_number(*point_text, &value)) return Comma_number::kNone;
  return well_formed ? Comma_number::kNumber : Comma_number::kBadGroups;
}

// Whether the values of `table` may be read with decimal commas at all.
bool Comma_mode(const Table& table, Decimal_comma mode) {
  return mode == Decimal_comma::kForce ||
         (mode == Decimal_comma::kDetect &&
          (table.separator == ';' || table.separator == '\t'));
}

// Whether column k of `table` is read with decimal commas (see
// Decimal_comma).
bool Reads_with_decimal_comma(const Table& table, std::size_t k,
                              Decimal_comma mode) {
  if (!Comma_mode(table, mode)) return false;
  bool asked = false;
  for (const Table_row& row : table.rows) {
    const std::string& value = row.values[k];
    if (value == kMissing) continue;
    std::string text;
    if (Read_comma_number(value, &text) != Comma_number::kNumber) return false;
    asked = asked || Asks_for_decimal_comma(value);
  }
  return asked;
}

// The notice on a kInferred column (not the class, not named by an option)
// that is nominal only for a few of its values, read with decimal commas
// when `comma` allows it and a value asks for it; empty when there is
// none. Of the values that are no number, the ones that would be numbers
// with decimal commas but for their group separators are named first (the
// earliest one), when the values that are or nearly are numbers stand in
// more rows than the others; else up to kFewTexts texts among numbers
// (each with its first line) that stand in fewer rows than the numbers.
std::string Few_odd_values(const std::vector<const Table_row*>& rows,
                           std::size_t k, bool comma, const std::string& input,
                           const std::string& name) {
  // Read with decimal commas when a value that is at least nearly such a
  // number asks for it.
  comma = comma && std::any_of(rows.begin(), rows.end(), [&](auto* row) {
            const std::string& value = row->values[k];
            std::string text;
            return value != kMissing && Asks_for_decimal_comma(value) &&
                   Read_comma_number(value, &text) != Comma_number::kNone;
          });
  struct Odd {
    std::string text;
    int line;
  };
  std::vector<Odd> odd[2];  // nearly numbers, other texts
  std::unordered_map<std::string, std::size_t> index;
  long numbers = 0;
  long odd_rows[2] = {0, 0};
  for (const Table_row* row : rows) {
    const std::string& value = row->values[k];
    if (value == kMissing) continue;
    Comma_number form = Comma_number::kNumber;
    if (comma) {
      std::string text;
      form = Read_comma_number(value, &text);
    } else if (double number;
               Read_number_text(value, &number) == Number_text::kNone) {
      form = Comma_number::kNone;
    }
    if (form == Comma_number::kNumber) {
      ++numbers;
      continue;
    }
    const int which = form == Comma_number::kBadGroups ? 0 : 1;
    ++odd_rows[which];
    const auto [it, added] = index.try_emplace(value, odd[which].size());
    if (added) {
      odd[which].push_back({value, row->line});
    } else {
      odd[which][it->second].line =
          std::min(odd[which][it->second].line, row->line);
    }
  }
  for (std::vector<Odd>& list : odd) {
    std::stable_sort(list.begin(), list.end(), [](const Odd& a, const Odd& b) {
      return a.line < b.line;
    });
  }
  const std::string column = " atrybutu " + Quoted(name);
  if (!odd[0].empty()) {
    if (numbers + odd_rows[0] <= odd_rows[1]) return "";
    return input + ":" + std::to_string(odd[0][0].line) + ": wartosc " +
           Quoted(odd[0][0].text) + column +
           " nie jest liczba z przecinkiem dziesietnym: separator tysiecy "
           "(kropka albo spacja) dzieli czesc calkowita na grupy po trzy "
           "cyfry - kolumna zapisana jako atrybut nominalny";
  }
  const std::vector<Odd>& texts = odd[1];
  if (texts.empty() || texts.size() > kFewTexts || odd_rows[1] >= numbers) {
    return "";
  }
  std::string notice = input + ":" + std::to_string(texts[0].line) +
                       ": kolumna " + Quoted(name) + " ma same liczby poza " +
                       (texts.size() == 1 ? "wartoscia " : "wartosciami ") +
                       Quoted(texts[0].text);
  std::string options = " --na " + Quoted(texts[0].text);
  for (std::size_t i = 1; i < texts.size(); ++i) {
    notice += ", " + Quoted(texts[i].text) + " (linia " +
              std::to_string(texts[i].line) + ")";
    options += " --na " + Quoted(texts[i].text);
  }
  return notice + " - zapisana jako atrybut nominalny; " +
         (texts.size() == 1 ? "jesli to brakujaca wartosc, czyta ja tak opcja"
                            : "jesli to brakujace wartosci, czytaja je tak "
                              "opcje") +
         options;
}

// How one column is written.
struct Declaration {
  std::string type;                 // "omitt", "integer", ...; empty: a list
  std::vector<std::string> values;  // the written list
  std::unordered_map<std::string, std::string> renamed;  // changed values
};

}  // namespace

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

bool Parse_number(std::string_view text, double* value) {
  double number;
  if (Read_number_text(text, &number) != Number_text::kFits) return false;
  *value = number;
  return true;
}

bool Beyond_float_range(std::string_view text) {
  double number;
  return Read_number_text(text, &number) == Number_text::kBeyond;
}

std::vector<std::string_view> Input_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

bool Check_text(const std::string& name, std::string_view text,
                std::string* error) {
  // A byte-order mark means something only at the very start of a file.
  // Elsewhere it is an invisible character that would end up in a name or
  // value, most often where files were joined (and a second header may
  // follow), so the file is refused rather than guessed at.
  const std::size_t zero = text.find('\0');
  const std::size_t bom = text.find("\xEF\xBB\xBF");
  const std::size_t at = std::min(zero, bom);
  if (at == std::string_view::npos) return true;
  // The byte is on the last line of the text up to and including it.
  const std::size_t line = Input_lines(text.substr(0, at + 1)).size();
  return Fail_at_line(
      name, static_cast<int>(line),
      at == zero ? "plik zawiera bajt 0 - to nie jest plik tekstowy"
                 : "znacznik BOM (bajty EF BB BF) poza poczatkiem pliku - "
                   "zapewne sklejono kilka plikow; usun go",
      error);
}

bool Fail_at_line(const std::string& name, int line, const std::string& problem,
                  std::string* error) {
  *error = name + ":" + std::to_string(line) + ": " + problem;
  return false;
}

std::string_view Without_bom(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  return text;
}

std::string Legal_name(std::string_view name) {
  std::string legal;
  bool leading = true;
  bool in_run = false;
  for (const char c : name) {
    if (Is_name_blank(c) || (leading && Is_marker(c))) {
      if (!in_run) legal += '_';
      in_run = true;
    } else {
      legal += c;
      in_run = false;
      leading = false;
    }
  }
  if (legal.empty()) legal.push_back('_');
  if (legal.size() > kMaxTextLength) legal.resize(kMaxTextLength);
  return legal;
}

std::string Legal_value(std::string_view value) {
  std::string legal(value);
  for (char& c : legal) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' ||
        c == ']') {
      c = '_';
    }
  }
  if (legal.empty()) legal.push_back('_');
  if (Is_marker(legal.front())) legal.insert(legal.begin(), '_');
  if (legal.size() > kMaxTextLength) legal.resize(kMaxTextLength);
  if (legal.back() == '.') {
    if (legal.size() < kMaxTextLength) {
      legal += '_';
    } else {
      legal.back() = '_';
    }
  }
  return legal;
}

std::vector<std::string> Legal_names(const std::vector<std::string>& names) {
  return Distinct_legal(names, &Legal_name, "_");
}

std::vector<std::string> Legal_values(const std::vector<std::string>& values) {
  return Distinct_legal(values, &Legal_value, "~");
}

namespace {

// The names of the columns.
struct Column_names {
  std::vector<std::string> read;      // as read, which options may give
  std::vector<std::string> original;  // a column without one is a1, a2, ...
  std::vector<std::string> written;   // legal and distinct
};

// The names of the columns of `table`, with a notice for each column that
// has none.
Column_names Name_columns(const Table& table, const std::string& input,
                          std::vector<std::string>* notices) {
  const std::size_t n = table.columns.size();
  Column_names names;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string& name = table.columns[k].name;
    names.read.push_back(name);
    names.original.push_back(name.empty() ? Format("a%zu", k + 1) : name);
  }
  names.written = Legal_names(names.original);
  for (std::size_t k = 0; k < n; ++k) {
    if (!names.read[k].empty()) continue;
    notices->push_back(input + ": kolumna " + std::to_string(k + 1) +
                       " nie ma nazwy w wierszu naglowka - nazwana " +
                       Quoted(names.written[k]));
  }
  return names;
}

// The column that an option names: by its name in the input, or else by
// its name in the data file.
bool Find_column(const Column_names& names, const std::string& wanted,
                 const char* option, const std::string& input,
                 std::size_t* index, std::string* error) {
  const std::size_t n = names.read.size();
  std::vector<std::size_t> hits;
  for (std::size_t k = 0; k < n; ++k) {
    if (names.read[k] == wanted) hits.push_back(k);
  }
  for (std::size_t k = 0; k < n && hits.empty(); ++k) {
    if (names.written[k] == wanted) hits.push_back(k);
  }
  if (hits.size() == 1) {
    *index = hits[0];
    return true;
  }
  if (hits.empty()) {
    *error = input + ": nie ma kolumny " + Quoted(wanted) + " (opcja " +
             option + ")";
  } else {
    *error = input + ": kolumn o nazwie " + Quoted(wanted) +
             " jest kilka (opcja " + option +
             "); wskaz jedna z nazw zapisanych w pliku wynikowym:";
    for (std::size_t k : hits) {
      *error += ' ';
      *error += Quoted(names.written[k]);
    }
  }
  return false;
}

// The columns that the options name.
struct Column_roles {
  std::size_t decision = 0;
  std::vector<char> omitted;
  std::vector<char> nominal;
};

bool Find_roles(const Column_names& names, const Conversion_options& options,
                const std::string& input, Column_roles* roles,
                std::string* error) {
  const std::size_t n = names.read.size();
  roles->decision = n - 1;
  if (!options.class_name.empty() &&
      !Find_column(names, options.class_name, "--class", input,
                   &roles->decision, error)) {
    return false;
  }
  roles->omitted.assign(n, 0);
  roles->nominal.assign(n, 0);
  for (const std::string& name : options.omit) {
    std::size_t k;
    if (!Find_column(names, name, "--omit", input, &k, error)) return false;
    if (k == roles->decision) {
      *error = input + ": kolumna decyzyjna " + Quoted(name) +
               " nie moze byc pominieta (opcja --omit)";
      return false;
    }
    roles->omitted[k] = 1;
  }
  for (const std::string& name : options.nominal) {
    std::size_t k;
    if (!Find_column(names, name, "--nominal", input, &k, error)) return false;
    roles->nominal[k] = 1;
  }
  return true;
}

// The table whose columns read with decimal commas hold their values with
// "." for ",": `table` itself when there is no such column, else *copy;
// with the notices naming those columns.
const Table* With_decimal_points(const Table& table, const Column_names& names,
                                 const Column_roles& roles,
                                 const Conversion_options& options,
                                 const std::string& input, Table* copy,
                                 std::vector<std::string>* notices) {
  const Table* source = &table;
  std::vector<std::string> comma_columns;
  std::vector<std::string> grouped_columns;
  std::string grouped_example;  // the first value with group separators
  for (std::size_t k = 0; k < table.columns.size(); ++k) {
    if (k == roles.decision || roles.omitted[k] || roles.nominal[k] ||
        table.columns[k].kind != Column_kind::kInferred ||
        !Reads_with_decimal_comma(table, k, options.decimal_comma)) {
      continue;
    }
    if (source == &table) {
      *copy = table;
      source = copy;
    }
    bool grouped = false;
    for (Table_row& row : copy->rows) {
      std::string& value = row.values[k];
      if (value == kMissing) continue;
      std::string text;
      Read_comma_number(value, &text);
      // Only the group separators make the text shorter.
      if (!grouped && text.size() < value.size()) {
        grouped = true;
        if (grouped_example.empty()) {
          grouped_example = Quoted(value) + " jako " + Quoted(text);
        }
      }
      value = std::move(text);
    }
    comma_columns.push_back(Quoted(names.original[k]));
    if (grouped) grouped_columns.push_back(Quoted(names.original[k]));
  }
  if (!comma_columns.empty()) {
    notices->push_back(input +
                       ": kolumny czytane jako liczby z przecinkiem "
                       "dziesietnym (zapisane z kropka; opcja "
                       "--decimal-point wylacza): " +
                       Joined(comma_columns));
  }
  if (!grouped_columns.empty()) {
    notices->push_back(input +
                       ": liczby z separatorem tysiecy zapisane bez niego "
                       "(np. " +
                       grouped_example + "): " + Joined(grouped_columns));
  }
  return source;
}

// The rows of `source` that have a class, and those left out.
struct Kept_rows {
  std::vector<const Table_row*> rows;
  std::vector<const Table_row*> dropped;
};

// The rows with a class, with the notices of those without one.
Kept_rows Rows_with_class(const Table& source, std::size_t decision,
                          const std::string& class_name,
                          const std::string& input,
                          std::vector<std::string>* notices) {
  Kept_rows kept;
  for (const Table_row& row : source.rows) {
    if (row.values[decision] == kMissing) {
      kept.dropped.push_back(&row);
    } else {
      kept.rows.push_back(&row);
    }
  }
  const std::string class_words = " atrybutu decyzyjnego " + Quoted(class_name);
  if (kept.dropped.size() <= kListedDrops) {
    for (const Table_row* row : kept.dropped) {
      notices->push_back(input + ":" + std::to_string(row->line) +
                         ": brak wartosci" + class_words +
                         " - przyklad pominiety");
    }
  } else {
    notices->push_back(
        input + ": " + std::to_string(kept.dropped.size()) +
        " przykladow bez wartosci" + class_words +
        " pominieto (pierwszy w linii " +
        std::to_string(kept.dropped.front()->line) +
        "); jesli klasa jest w innej kolumnie, wskaz ja opcja --class NAZWA");
  }
  return kept;
}

// `rows` in the order that the options ask for.
std::vector<const Table_row*> Ordered(const std::vector<const Table_row*>& rows,
                                      std::size_t decision,
                                      const Conversion_options& options) {
  std::vector<std::string> classes;
  for (const Table_row* row : rows) classes.push_back(row->values[decision]);
  std::vector<const Table_row*> ordered;
  for (const std::size_t i : Output_order(classes, options)) {
    ordered.push_back(rows[i]);
  }
  return ordered;
}

// The number of renamed columns, with a notice for each when the options
// ask for the list.
long Renamed_names(const Column_names& names, const Conversion_options& options,
                   const std::string& input,
                   std::vector<std::string>* notices) {
  long renamed = 0;
  for (std::size_t k = 0; k < names.original.size(); ++k) {
    if (names.written[k] != names.original[k]) {
      ++renamed;
      if (!options.list_renamings) continue;
      notices->push_back(input + ": nazwa atrybutu " +
                         Quoted(names.original[k]) + " zapisana jako " +
                         Quoted(names.written[k]));
    }
  }
  return renamed;
}

// What is known of the column being declared, for Declare_column.
struct Column_context {
  const Table& table;
  const std::vector<const Table_row*>& rows;
  const Column_roles& roles;
  const Conversion_options& options;
  const std::string& input;
  std::vector<std::string>* notices;
};

// How column k is written.
struct Column_declaration {
  Declaration declaration;
  Column_shape shape;
  bool almost_numbers = false;  // numbers but for a few values (noticed)
  long renamed = 0;             // values written otherwise than read
};

// The values of column k in `rows`.
struct Column_values {
  std::vector<std::string> distinct;     // known, in order of first appearance
  bool words = false;                    // a value that is no number at all
  const Table_row* too_large = nullptr;  // the first number beyond a float
  bool whole = true;                     // every number whole
  long missing = 0;
};

Column_values Values_of(const std::vector<const Table_row*>& rows,
                        std::size_t k) {
  Column_values values;
  std::unordered_set<std::string> seen;
  for (const Table_row* row : rows) {
    const std::string& value = row->values[k];
    if (value == kMissing) ++values.missing;
    if (value == kMissing || !seen.insert(value).second) continue;
    values.distinct.push_back(value);
    double number;
    switch (Read_number_text(value, &number)) {
      case Number_text::kFits:
        values.whole = values.whole && std::floor(number) == number;
        break;
      case Number_text::kBeyond:
        if (values.too_large == nullptr) values.too_large = row;
        break;
      case Number_text::kNone:
        values.words = true;
    }
  }
  return values;
}

// The notice of a nominal kInferred column k (not the class, not named by
// an option) that would be numeric but for a number beyond the float range
// or a few values (Few_odd_values); whether it holds numbers but for a few
// values.
bool Note_almost_numbers(const Column_context& c, std::size_t k,
                         const Column_values& values,
                         const std::string& original) {
  if (c.table.columns[k].kind != Column_kind::kInferred ||
      k == c.roles.decision || c.roles.nominal[k]) {
    return false;
  }
  if (!values.words) {
    c.notices->push_back(
        c.input + ":" + std::to_string(values.too_large->line) + ": wartosc " +
        Quoted(values.too_large->values[k]) + " atrybutu " + Quoted(original) +
        " " + kBeyondFloatRange + " - kolumna zapisana jako atrybut nominalny");
    return false;
  }
  if (values.too_large != nullptr) return false;
  std::string notice =
      Few_odd_values(c.rows, k, Comma_mode(c.table, c.options.decimal_comma),
                     c.input, original);
  if (notice.empty()) return false;
  c.notices->push_back(std::move(notice));
  return true;
}

// The values of a nominal column k as declared: the declared list of an
// ARFF nominal column followed by the other known values, or else the
// known values.
std::vector<std::string> Nominal_values(const Table_column& column,
                                        std::vector<std::string> distinct) {
  if (column.kind != Column_kind::kNominal) return distinct;
  std::vector<std::string> declared = column.declared;
  const std::unordered_set<std::string> listed(declared.begin(),
                                               declared.end());
  for (const std::string& value : distinct) {
    if (listed.count(value) == 0) declared.push_back(value);
  }
  return declared;
}

// The declaration of column k (see conversion.h), with its notices: the
// column's own, then one for each renamed value when the options ask for
// the list.
Column_declaration Declare_column(const Column_context& c, std::size_t k,
                                  const std::string& original) {
  const Table_column& column = c.table.columns[k];
  Column_values values = Values_of(c.rows, k);
  const bool numbers = !values.words && values.too_large == nullptr;
  Column_declaration result;
  result.shape = {values.distinct.size(), values.missing,
                  values.words || values.too_large != nullptr,
                  numbers && values.whole};
  Declaration& d = result.declaration;
  auto rename = [&](const std::vector<std::string>& from,
                    const std::vector<std::string>& to) {
    for (std::size_t i = 0; i < from.size(); ++i) {
      if (from[i] == to[i]) continue;
      d.renamed.emplace(from[i], to[i]);
      ++result.renamed;
      if (!c.options.list_renamings) continue;
      c.notices->push_back(c.input + ": wartosc " + Quoted(from[i]) +
                           " atrybutu " + Quoted(original) + " zapisana jako " +
                           Quoted(to[i]));
    }
  };
  if (c.roles.omitted[k]) {
    d.type = "omitt";
    rename(values.distinct, Legal_values(values.distinct));
  } else if (values.distinct.empty() && column.kind != Column_kind::kNominal) {
    c.notices->push_back(c.input + ": kolumna " + Quoted(original) +
                         " nie ma zadnej znanej wartosci - zapisana jako "
                         "atrybut nominalny bez wartosci []");
  } else if (k == c.roles.decision || c.roles.nominal[k] ||
             column.kind == Column_kind::kNominal ||
             column.kind == Column_kind::kString ||
             (column.kind == Column_kind::kInferred && !numbers)) {
    result.almost_numbers = Note_almost_numbers(c, k, values, original);
    const std::vector<std::string> declared =
        Nominal_values(column, std::move(values.distinct));
    d.values = Legal_values(declared);
    rename(declared, d.values);
  } else {
    d.type = column.kind == Column_kind::kInteger || values.whole
                 ? "integer"
                 : "continuous";
    std::vector<std::string> written;
    for (const std::string& value : values.distinct) {
      written.push_back(Numeric_text(value));
    }
    rename(values.distinct, written);
  }
  return result;
}

// The notices of the columns that are most likely identifiers.
void Note_identifiers(const std::vector<Column_declaration>& columns,
                      const Column_names& names, const Column_roles& roles,
                      std::size_t rows, const std::string& input,
                      std::vector<std::string>* notices) {
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const Column_shape& shape = columns[k].shape;
    if (k == roles.decision || roles.omitted[k] || columns[k].almost_numbers ||
        rows <= kIdentifierRows || shape.distinct != rows ||
        shape.missing != 0 || !(shape.words || shape.whole)) {
      continue;
    }
    notices->push_back(input + ": kolumna " + Quoted(names.original[k]) +
                       " ma w kazdym przykladzie inna wartosc - to zapewne "
                       "identyfikator, ktory tylko zaburza podobienstwo; "
                       "pominiesz ja opcja --omit " +
                       Quoted(names.original[k]));
  }
}

// With the class by default, another column that looks more like one: one
// named like a class (when the class is not), or else, when the class
// looks like an ordinary attribute (`hardly_a_class`, or numbers that are
// not all whole), the one of the fewest values; the number of columns
// when there is none.
std::size_t Likely_class(const std::vector<Column_declaration>& columns,
                         const Column_names& names, const Column_roles& roles,
                         std::size_t rows, bool hardly_a_class,
                         const Conversion_options& options) {
  const std::size_t n = columns.size();
  std::size_t likely = n;
  if (!options.class_name.empty()) return likely;
  const Column_shape& shape = columns[roles.decision].shape;
  auto class_shaped = [&](std::size_t k) {
    const std::size_t distinct = columns[k].shape.distinct;
    return k != roles.decision && !roles.omitted[k] && distinct >= 2 &&
           distinct <= kNumericClasses && 2 * distinct <= rows;
  };
  if (!Named_like_class(names.original[roles.decision])) {
    for (std::size_t k = 0; k < n && likely == n; ++k) {
      if (class_shaped(k) && Named_like_class(names.original[k])) likely = k;
    }
  }
  if (likely == n && (hardly_a_class || (!shape.words && !shape.whole))) {
    for (std::size_t k = 0; k < n; ++k) {
      if (class_shaped(k) &&
          (likely == n ||
           columns[k].shape.distinct < columns[likely].shape.distinct)) {
        likely = k;
      }
    }
  }
  return likely;
}

// The notices of a class column that is hardly one, or of a likely class
// elsewhere.
void Note_class(const std::vector<Column_declaration>& columns,
                const Column_names& names, const Column_roles& roles,
                std::size_t rows, const Conversion_options& options,
                const std::string& input, std::vector<std::string>* notices) {
  const std::size_t n = columns.size();
  const std::size_t decision = roles.decision;
  const Column_shape& shape = columns[decision].shape;
  const bool hardly_a_class =
      (rows > kIdentifierRows && 2 * shape.distinct > rows) ||
      (!shape.words && shape.distinct > kNumericClasses);
  const std::size_t likely =
      Likely_class(columns, names, roles, rows, hardly_a_class, options);
  std::string where;   // "'c' (roznych wartosci: 3)"
  std::string option;  // "--class 'c'"
  if (likely != n) {
    where = Quoted(names.original[likely]) + " (roznych wartosci: " +
            std::to_string(columns[likely].shape.distinct) + ")";
    option =
        "--class " + Quoted(names.read[likely].empty() ? names.written[likely]
                                                       : names.read[likely]);
  }
  const std::string guess =
      "klasa jest zapewne w kolumnie " + where + " - wskaz ja opcja " + option;
  if (hardly_a_class) {
    notices->push_back(
        input + ": kolumna decyzyjna " + Quoted(names.original[decision]) +
        " ma " + std::to_string(shape.distinct) + " roznych wartosci na " +
        std::to_string(rows) + " przykladow - to raczej nie jest klasa; " +
        (likely == n ? "wskaz kolumne klasy opcja --class NAZWA" : guess));
  } else if (likely != n && Named_like_class(names.original[likely])) {
    notices->push_back(input + ": klasa to ostatnia kolumna " +
                       Quoted(names.original[decision]) + ", ale kolumna " +
                       where +
                       " nazywa sie jak klasa; jesli to ona jest klasa, "
                       "wskaz ja opcja " +
                       option);
  } else if (likely != n) {
    notices->push_back(input + ": klasa to ostatnia kolumna " +
                       Quoted(names.original[decision]) +
                       ", ale jej wartosci to liczby niecalkowite, jak "
                       "zwyklego atrybutu; " +
                       guess);
  }
}

// The comment line and the declarations of the data file.
std::string Data_file_head(const std::vector<Column_declaration>& columns,
                           const Column_names& names, std::size_t decision,
                           const std::string& input) {
  std::string out =
      "! converted from " +
      Comment_text(input.substr(input.find_last_of('/') + 1)) +
      " by qen-convert\n**ATTRIBUTES\ndecision: " + names.written[decision] +
      "\n";
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const Declaration& d = columns[k].declaration;
    out += names.written[k];
    if (!d.type.empty()) {
      out += ": (" + d.type + ")\n";
      continue;
    }
    out += ": [";
    for (std::size_t i = 0; i < d.values.size(); ++i) {
      if (i > 0) out += ", ";
      out += d.values[i];
    }
    out += "]\n";
  }
  out += "**EXAMPLES\n";
  return out;
}

Conversion_summary Summary(const std::vector<Column_declaration>& columns,
                           const Column_names& names, std::size_t decision,
                           const Kept_rows& kept, long renamed) {
  Conversion_summary summary;
  summary.written = static_cast<long>(kept.rows.size());
  summary.dropped = static_cast<long>(kept.dropped.size());
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const std::string& type = columns[k].declaration.type;
    long& count = type == "omitt"        ? summary.omitted
                  : type == "integer"    ? summary.integer
                  : type == "continuous" ? summary.continuous
                                         : summary.nominal;
    if (k != decision) ++count;
    summary.missing += columns[k].shape.missing;
  }
  summary.class_name = names.written[decision];
  const Declaration& d = columns[decision].declaration;
  std::unordered_map<std::string, long> counts;
  for (const Table_row* row : kept.rows) {
    const std::string& value = row->values[decision];
    const auto it = d.renamed.find(value);
    ++counts[it == d.renamed.end() ? value : it->second];
  }
  for (const std::string& value : d.values) {
    summary.classes.emplace_back(value, counts[value]);
  }
  summary.renamed = renamed;
  return summary;
}

// Appends the examples to *out, one line each, their values as written.
void Write_examples(const std::vector<Column_declaration>& columns,
                    const std::vector<const Table_row*>& rows,
                    std::string* out) {
  for (const Table_row* row : rows) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k > 0) *out += ", ";
      const std::string& value = row->values[k];
      const auto& renamed = columns[k].declaration.renamed;
      const auto it = renamed.find(value);
      *out += it == renamed.end() ? value : it->second;
    }
    *out += '\n';
  }
}

}  // namespace

bool Convert(const Table& table, const Conversion_options& options,
             const std::string& input, std::string* output,
             std::vector<std::string>* notices, std::string* error,
             Conversion_summary* summary) {
  if (table.columns.empty()) {
    *error = input + ": plik nie ma zadnej kolumny";
    return false;
  }
  const Column_names names = Name_columns(table, input, notices);
  Column_roles roles;
  if (!Find_roles(names, options, input, &roles, error)) return false;
  Table with_points;
  const Table& source = *With_decimal_points(table, names, roles, options,
                                             input, &with_points, notices);
  Kept_rows kept = Rows_with_class(
      source, roles.decision, names.original[roles.decision], input, notices);
  kept.rows = Ordered(kept.rows, roles.decision, options);
  long renamed = Renamed_names(names, options, input, notices);

  const Column_context context{table,   kept.rows, roles,
                               options, input,     notices};
  std::vector<Column_declaration> columns;
  for (std::size_t k = 0; k < table.columns.size(); ++k) {
    columns.push_back(Declare_column(context, k, names.original[k]));
    renamed += columns.back().renamed;
  }
  if (kept.rows.empty()) {
    notices->push_back(input + ": plik wynikowy nie zawiera zadnego przykladu");
  }
  Note_identifiers(columns, names, roles, kept.rows.size(), input, notices);
  Note_class(columns, names, roles, kept.rows.size(), options, input, notices);

  *output = Data_file_head(columns, names, roles.decision, input);
  if (summary != nullptr) {
    *summary = Summary(columns, names, roles.decision, kept, renamed);
  }
  Write_examples(columns, kept.rows, output);
  return true;
}

std::vector<std::size_t> Output_order(const std::vector<std::string>& classes,
                                      const Conversion_options& options) {
  if (options.order == Row_order::kShuffle) {
    return Shuffled_order(classes.size(), options.seed);
  }
  if (options.order == Row_order::kStratify) {
    std::unordered_map<std::string, std::size_t> ids;
    std::vector<std::size_t> numbered;
    for (const std::string& value : classes) {
      const std::size_t next = ids.size();
      numbered.push_back(ids.try_emplace(value, next).first->second);
    }
    return Stratified_order(numbered, options.folds, options.seed);
  }
  std::vector<std::size_t> order(classes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  return order;
}

}  // namespace qen
