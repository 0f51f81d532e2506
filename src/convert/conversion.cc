#include "conversion.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "arff.h"
#include "csv.h"
#include "files.h"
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
std::vector<std::string> Distinct_legal(
    const std::vector<std::string>& texts,
    std::string (*legal)(std::string_view), std::string_view mark) {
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

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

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

bool Fail_at_line(const std::string& name, int line,
                  const std::string& problem, std::string* error) {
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
             std::vector<std::string>* notices, std::string* error) {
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

  std::vector<const Table_row*> rows;
  for (const Table_row& row : table.rows) {
    if (row.values[decision] == kMissing) {
      notices->push_back(input + ":" + std::to_string(row.line) +
                         ": brak wartosci atrybutu decyzyjnego " +
                         Quoted(originals[decision]) + " - przyklad pominiety");
    } else {
      rows.push_back(&row);
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (names[k] != originals[k]) {
      notices->push_back(input + ": nazwa atrybutu " + Quoted(originals[k]) +
                         " zapisana jako " + Quoted(names[k]));
    }
  }

  std::vector<Declaration> declarations(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Table_column& column = columns[k];
    const std::string where = " atrybutu " + Quoted(originals[k]);
    // The known values in order of first appearance.
    std::vector<std::string> distinct;
    std::unordered_set<std::string> seen;
    bool words = false;  // a value that is no number at all
    const Table_row* too_large = nullptr;  // the first number beyond a float
    bool whole = true;
    for (const Table_row* row : rows) {
      const std::string& value = row->values[k];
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
    Declaration& d = declarations[k];
    auto rename = [&](const std::vector<std::string>& from,
                      const std::vector<std::string>& to) {
      for (std::size_t i = 0; i < from.size(); ++i) {
        if (from[i] == to[i]) continue;
        d.renamed.emplace(from[i], to[i]);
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
        notices->push_back(
            input + ":" + std::to_string(too_large->line) + ": wartosc " +
            Quoted(too_large->values[k]) + where + " " + kBeyondFloatRange +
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

namespace {

constexpr char kUsage[] =
    "Uzycie: qen-convert [--class NAZWA] [--omit NAZWA]... [--nominal "
    "NAZWA]... [--format csv|arff] <plik wejsciowy> <plik wynikowy>\n";

constexpr char kHelp[] =
    "Zapisuje plik danych programu QEN z pliku CSV (wiersz naglowka;\n"
    "separator ',', ';' albo tabulator) albo ARFF (rozszerzenie .arff).\n"
    "  --class NAZWA     atrybut decyzyjny (domyslnie ostatnia kolumna)\n"
    "  --omit NAZWA      kolumna zapisana jako (omitt); mozna powtarzac\n"
    "  --nominal NAZWA   kolumna liczb zapisana jako atrybut nominalny;\n"
    "                    mozna powtarzac\n"
    "  --format csv|arff format pliku wejsciowego bez wzgledu na nazwe\n"
    "  --                koniec opcji\n"
    "  --help            ten opis\n"
    "Plik wynikowy '-' to standardowe wyjscie.\n";

int Wrong_call(std::FILE* err, const std::string& problem) {
  std::fprintf(err, "BLAD - %s\n%s", problem.c_str(), kUsage);
  return 2;
}

int Failure(std::FILE* err, const std::string& message) {
  std::fprintf(err, "BLAD - %s\n", message.c_str());
  return 1;
}

bool Is_arff_name(const std::string& path) {
  return Ascii_lower(std::filesystem::path(path).extension().string()) ==
         ".arff";
}

}  // namespace

int Run_conversion(const std::vector<std::string>& arguments, std::FILE* out,
                   std::FILE* err) {
  Conversion_options options;
  std::string format;
  std::vector<std::string> files;
  bool class_given = false;
  bool options_end = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, out);
      std::fputs(kHelp, out);
      return 0;
    }
    if (argument != "--class" && argument != "--omit" &&
        argument != "--nominal" && argument != "--format") {
      return Wrong_call(err, "nieznana opcja " + Quoted(argument));
    }
    if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
      return Wrong_call(err, "opcja " + argument + " wymaga argumentu");
    }
    const std::string& value = arguments[++i];
    if (argument == "--class") {
      if (class_given) {
        return Wrong_call(err, "opcja --class podana wiecej niz raz");
      }
      class_given = true;
      options.class_name = value;
    } else if (argument == "--omit") {
      options.omit.push_back(value);
    } else if (argument == "--nominal") {
      options.nominal.push_back(value);
    } else if (value == "csv" || value == "arff") {
      format = value;
    } else {
      return Wrong_call(err, "opcja --format przyjmuje csv albo arff, podano " +
                                 Quoted(value));
    }
  }
  if (files.size() != 2) {
    return Wrong_call(err, files.size() < 2
                               ? "brak pliku wejsciowego albo wynikowego"
                               : "za duzo argumentow");
  }
  const std::string& input = files[0];
  const std::string& output = files[1];

  std::string text;
  std::string reason;
  if (!Read_whole_file(input, &text, &reason)) {
    return Failure(err, input + ": nie mozna odczytac pliku wejsciowego (" +
                            reason + ")");
  }
  const bool to_standard_output = output == "-";
  if (!to_standard_output && Same_file(input, output)) {
    return Failure(err, output + ": plik wynikowy jest plikiem wejsciowym " +
                            input + "; jego zapis zniszczylby dane");
  }
  const bool arff = format.empty() ? Is_arff_name(input) : format == "arff";
  Table table;
  std::string error;
  if (!(arff ? Read_arff(input, text, &table, &error)
             : Read_csv_table(input, text, &table, &error))) {
    return Failure(err, error);
  }
  std::string data;
  std::vector<std::string> notices;
  const bool converted =
      Convert(table, options, input, &data, &notices, &error);
  for (const std::string& notice : notices) {
    std::fprintf(err, "UWAGA - %s\n", notice.c_str());
  }
  if (!converted) return Failure(err, error);
  if (to_standard_output) {
    if (std::fwrite(data.data(), 1, data.size(), out) != data.size() ||
        std::fflush(out) != 0) {
      return Failure(err, "nie mozna zapisac pliku wynikowego na standardowe "
                          "wyjscie (" + System_reason(errno) + ")");
    }
    return 0;
  }
  Staged_file staged;
  if (!staged.Write(output, data, &error) || !staged.Commit(&error)) {
    return Failure(err, output + ": " + error);
  }
  return 0;
}

}  // namespace qen
