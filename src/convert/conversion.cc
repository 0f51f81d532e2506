#include "conversion.h"

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "row_order.h"
#include "text.h"

namespace qen {
namespace {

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

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += ", ";
    joined += text;
  }
  return joined;
}

// Whether column k of `table` is read with decimal commas (see
// Decimal_comma).
bool Reads_with_decimal_comma(const Table& table, std::size_t k,
                              Decimal_comma mode) {
  if (mode == Decimal_comma::kNever ||
      (mode == Decimal_comma::kDetect && table.separator != ';' &&
       table.separator != '\t')) {
    return false;
  }
  bool comma = false;
  for (const Table_row& row : table.rows) {
    std::string value = row.values[k];
    if (value == kMissing) continue;
    const std::size_t at = value.find(',');
    if (value.find('.') != std::string::npos ||
        (at != std::string::npos &&
         value.find(',', at + 1) != std::string::npos)) {
      return false;
    }
    if (at != std::string::npos) {
      value[at] = '.';
      comma = true;
    }
    double number;
    if (!Parse_number(value, &number)) return false;
  }
  return comma;
}

// How one column is written.
struct Declaration {
  std::string type;                 // "omitt", "integer", ...; empty: a list
  std::vector<std::string> values;  // the written list
  std::unordered_map<std::string, std::string> renamed;  // changed values
};

}  // namespace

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
  const std::size_t at = text.find('\0');
  if (at == std::string_view::npos) return true;
  // The byte 0 is on the last line of the text up to and including it.
  const std::size_t line = Input_lines(text.substr(0, at + 1)).size();
  return Fail_at_line(name, static_cast<int>(line),
                      "plik zawiera bajt 0 - to nie jest plik tekstowy", error);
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

bool Convert(const Table& table, const Conversion_options& options,
             const std::string& input, std::string* output,
             std::vector<std::string>* notices, std::string* error,
             Conversion_summary* summary) {
  const std::vector<Table_column>& columns = table.columns;
  const std::size_t n = columns.size();
  if (n == 0) {
    *error = input + ": plik nie ma zadnej kolumny";
    return false;
  }
  std::vector<std::string> originals;
  for (const Table_column& column : columns) originals.push_back(column.name);
  const std::vector<std::string> names = Legal_names(originals);

  // The column that an option names: by its name in the input, or else by
  // its name in the data file.
  auto find = [&](const std::string& wanted, const char* option,
                  std::size_t* index) {
    std::vector<std::size_t> hits;
    for (std::size_t k = 0; k < n; ++k) {
      if (originals[k] == wanted) hits.push_back(k);
    }
    for (std::size_t k = 0; k < n && hits.empty(); ++k) {
      if (names[k] == wanted) hits.push_back(k);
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
        *error += Quoted(names[k]);
      }
    }
    return false;
  };
  std::size_t decision = n - 1;
  if (!options.class_name.empty() &&
      !find(options.class_name, "--class", &decision)) {
    return false;
  }
  std::vector<char> omitted(n, 0);
  std::vector<char> nominal(n, 0);
  for (const std::string& name : options.omit) {
    std::size_t k;
    if (!find(name, "--omit", &k)) return false;
    if (k == decision) {
      *error = input + ": kolumna decyzyjna " + Quoted(name) +
               " nie moze byc pominieta (opcja --omit)";
      return false;
    }
    omitted[k] = 1;
  }
  for (const std::string& name : options.nominal) {
    std::size_t k;
    if (!find(name, "--nominal", &k)) return false;
    nominal[k] = 1;
  }

  // The columns read with decimal commas: a copy of the table holds their
  // values with "." for ",".
  Table with_points;
  const Table* source = &table;
  std::vector<std::string> comma_columns;
  for (std::size_t k = 0; k < n; ++k) {
    if (k == decision || omitted[k] || nominal[k] ||
        columns[k].kind != Column_kind::kInferred ||
        !Reads_with_decimal_comma(table, k, options.decimal_comma)) {
      continue;
    }
    if (source == &table) {
      with_points = table;
      source = &with_points;
    }
    for (Table_row& row : with_points.rows) {
      std::string& value = row.values[k];
      const std::size_t comma = value.find(',');
      if (comma != std::string::npos) value[comma] = '.';
    }
    comma_columns.push_back(Quoted(originals[k]));
  }
  if (!comma_columns.empty()) {
    notices->push_back(input +
                       ": kolumny czytane jako liczby z przecinkiem "
                       "dziesietnym (zapisane z kropka; opcja "
                       "--decimal-point wylacza): " +
                       Joined(comma_columns));
  }

  std::vector<const Table_row*> rows;
  std::vector<const Table_row*> dropped;
  for (const Table_row& row : source->rows) {
    if (row.values[decision] == kMissing) {
      dropped.push_back(&row);
    } else {
      rows.push_back(&row);
    }
  }
  const std::string class_words =
      " atrybutu decyzyjnego " + Quoted(originals[decision]);
  if (dropped.size() <= kListedDrops) {
    for (const Table_row* row : dropped) {
      notices->push_back(input + ":" + std::to_string(row->line) +
                         ": brak wartosci" + class_words +
                         " - przyklad pominiety");
    }
  } else {
    notices->push_back(
        input + ": " + std::to_string(dropped.size()) +
        " przykladow bez wartosci" + class_words +
        " pominieto (pierwszy w linii " +
        std::to_string(dropped.front()->line) +
        "); jesli klasa jest w innej kolumnie, wskaz ja opcja --class NAZWA");
  }
  {
    std::vector<std::string> classes;
    for (const Table_row* row : rows) classes.push_back(row->values[decision]);
    const std::vector<std::size_t> order = Output_order(classes, options);
    std::vector<const Table_row*> ordered;
    for (const std::size_t i : order) ordered.push_back(rows[i]);
    rows = std::move(ordered);
  }
  long renamed = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (names[k] != originals[k]) {
      ++renamed;
      if (!options.list_renamings) continue;
      notices->push_back(input + ": nazwa atrybutu " + Quoted(originals[k]) +
                         " zapisana jako " + Quoted(names[k]));
    }
  }

  std::vector<Declaration> declarations(n);
  std::vector<Column_shape> shapes(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Table_column& column = columns[k];
    const std::string where = " atrybutu " + Quoted(originals[k]);
    // The known values in order of first appearance.
    std::vector<std::string> distinct;
    std::unordered_set<std::string> seen;
    bool words = false;                    // a value that is no number at all
    const Table_row* too_large = nullptr;  // the first number beyond a float
    bool whole = true;
    long missing = 0;
    for (const Table_row* row : rows) {
      const std::string& value = row->values[k];
      if (value == kMissing) ++missing;
      if (value == kMissing || !seen.insert(value).second) continue;
      distinct.push_back(value);
      double number;
      switch (Read_number_text(value, &number)) {
        case Number_text::kFits:
          whole = whole && std::floor(number) == number;
          break;
        case Number_text::kBeyond:
          if (too_large == nullptr) too_large = row;
          break;
        case Number_text::kNone:
          words = true;
      }
    }
    const bool numbers = !words && too_large == nullptr;
    shapes[k] = {distinct.size(), missing, words || too_large != nullptr,
                 numbers && whole};
    Declaration& d = declarations[k];
    auto rename = [&](const std::vector<std::string>& from,
                      const std::vector<std::string>& to) {
      for (std::size_t i = 0; i < from.size(); ++i) {
        if (from[i] == to[i]) continue;
        d.renamed.emplace(from[i], to[i]);
        ++renamed;
        if (!options.list_renamings) continue;
        notices->push_back(input + ": wartosc " + Quoted(from[i]) + where +
                           " zapisana jako " + Quoted(to[i]));
      }
    };
    if (omitted[k]) {
      d.type = "omitt";
      rename(distinct, Legal_values(distinct));
    } else if (distinct.empty() && column.kind != Column_kind::kNominal) {
      notices->push_back(input + ": kolumna " + Quoted(originals[k]) +
                         " nie ma zadnej znanej wartosci - zapisana jako "
                         "atrybut nominalny bez wartosci []");
    } else if (k == decision || nominal[k] ||
               column.kind == Column_kind::kNominal ||
               column.kind == Column_kind::kString ||
               (column.kind == Column_kind::kInferred && !numbers)) {
      if (column.kind == Column_kind::kInferred && k != decision &&
          !nominal[k] && !words) {
        notices->push_back(input + ":" + std::to_string(too_large->line) +
                           ": wartosc " + Quoted(too_large->values[k]) + where +
                           " " + kBeyondFloatRange +
                           " - kolumna zapisana jako atrybut nominalny");
      }
      std::vector<std::string> declared;
      if (column.kind == Column_kind::kNominal) {
        declared = column.declared;
        const std::unordered_set<std::string> listed(declared.begin(),
                                                     declared.end());
        for (const std::string& value : distinct) {
          if (listed.count(value) == 0) declared.push_back(value);
        }
      } else {
        declared = std::move(distinct);
      }
      d.values = Legal_values(declared);
      rename(declared, d.values);
    } else {
      d.type = column.kind == Column_kind::kInteger || whole ? "integer"
                                                             : "continuous";
      std::vector<std::string> written;
      for (const std::string& value : distinct) {
        written.push_back(Numeric_text(value));
      }
      rename(distinct, written);
    }
  }
  if (rows.empty()) {
    notices->push_back(input + ": plik wynikowy nie zawiera zadnego przykladu");
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (k == decision || omitted[k] || rows.size() <= kIdentifierRows ||
        shapes[k].distinct != rows.size() || shapes[k].missing != 0 ||
        !(shapes[k].words || shapes[k].whole)) {
      continue;
    }
    notices->push_back(input + ": kolumna " + Quoted(originals[k]) +
                       " ma w kazdym przykladzie inna wartosc - to zapewne "
                       "identyfikator, ktory tylko zaburza podobienstwo; "
                       "pominiesz ja opcja --omit " +
                       Quoted(originals[k]));
  }
  {
    const Column_shape& shape = shapes[decision];
    if ((rows.size() > kIdentifierRows && 2 * shape.distinct > rows.size()) ||
        (!shape.words && shape.distinct > kNumericClasses)) {
      notices->push_back(input + ": kolumna decyzyjna " +
                         Quoted(originals[decision]) + " ma " +
                         std::to_string(shape.distinct) +
                         " roznych wartosci na " + std::to_string(rows.size()) +
                         " przykladow - to raczej nie jest "
                         "klasa; wskaz kolumne klasy opcja --class NAZWA");
    }
  }

  std::string& out = *output;
  out.clear();
  out += "! converted from " +
         Comment_text(input.substr(input.find_last_of('/') + 1)) +
         " by qen-convert\n**ATTRIBUTES\ndecision: " + names[decision] + "\n";
  for (std::size_t k = 0; k < n; ++k) {
    const Declaration& d = declarations[k];
    out += names[k];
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
  if (summary != nullptr) {
    *summary = Conversion_summary();
    summary->written = static_cast<long>(rows.size());
    summary->dropped = static_cast<long>(dropped.size());
    for (std::size_t k = 0; k < n; ++k) {
      const std::string& type = declarations[k].type;
      long& count = type == "omitt"        ? summary->omitted
                    : type == "integer"    ? summary->integer
                    : type == "continuous" ? summary->continuous
                                           : summary->nominal;
      if (k != decision) ++count;
      summary->missing += shapes[k].missing;
    }
    summary->class_name = names[decision];
    const Declaration& d = declarations[decision];
    std::unordered_map<std::string, long> counts;
    for (const Table_row* row : rows) {
      const std::string& value = row->values[decision];
      const auto it = d.renamed.find(value);
      ++counts[it == d.renamed.end() ? value : it->second];
    }
    for (const std::string& value : d.values) {
      summary->classes.emplace_back(value, counts[value]);
    }
    summary->renamed = renamed;
  }
  for (const Table_row* row : rows) {
    for (std::size_t k = 0; k < n; ++k) {
      if (k > 0) out += ", ";
      const std::string& value = row->values[k];
      const auto it = declarations[k].renamed.find(value);
      out += it == declarations[k].renamed.end() ? value : it->second;
    }
    out += '\n';
  }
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
