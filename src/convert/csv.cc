#include "convert/csv.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/text.h"

namespace qen {
namespace {

// Reads the rows of a text one at a time with a given separator.
class Row_reader {
 public:
  Row_reader(std::string_view text, char separator)
      : text_(text), separator_(separator) {}

  bool at_end() const { return pos_ >= text_.size(); }

  // Reads the next row into *row; *blank tells whether its line is empty
  // or holds only blanks. On a fault sets the line and the problem.
  bool Next(Csv_row* row, bool* blank, int* error_line, std::string* problem);

 private:
  bool Is_blank(char c) const {
    return c == ' ' || (c == '\t' && separator_ != '\t');
  }
  void Skip_blanks() {
    while (pos_ < text_.size() && Is_blank(text_[pos_])) ++pos_;
  }
  // Whether a field ends here: at the separator, a line end (LF, CRLF or
  // CR) or the end.
  bool At_field_end() const {
    if (pos_ >= text_.size()) return true;
    const char c = text_[pos_];
    return c == separator_ || c == '\n' || c == '\r';
  }

  std::string_view text_;
  char separator_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

bool Row_reader::Next(Csv_row* row, bool* blank, int* error_line,
                      std::string* problem) {
  const std::size_t n = text_.size();
  row->line = line_;
  row->fields.clear();
  bool quoted = false;
  for (;;) {
    Skip_blanks();
    std::string field;
    if (pos_ < n && text_[pos_] == '"') {
      quoted = true;
      const int start_line = line_;
      ++pos_;
      for (;;) {
        if (pos_ >= n) {
          *error_line = start_line;
          *problem = "cudzyslow otwarty w tej linii nie zostal zamkniety";
          return false;
        }
        const char c = text_[pos_];
        if (c == '"') {
          if (pos_ + 1 < n && text_[pos_ + 1] == '"') {
            field += '"';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        ++pos_;
        if (c == '\r' && pos_ < n && text_[pos_] == '\n') continue;  // CRLF
        if (c == '\n' || c == '\r') {  // a line break, read as LF
          ++line_;
          field += '\n';
          continue;
        }
        field += c;
      }
      Skip_blanks();
      if (!At_field_end()) {
        *error_line = line_;
        *problem = std::string("po cudzyslowie zamykajacym pole oczekiwano ") +
                   (separator_ == '\t'
                        ? "tabulatora"
                        : std::string("separatora '") + separator_ + "'") +
                   " albo konca wiersza";
        return false;
      }
    } else {
      const std::size_t start = pos_;
      while (!At_field_end()) ++pos_;
      std::size_t end = pos_;
      while (end > start && Is_blank(text_[end - 1])) --end;
      field.assign(text_.substr(start, end - start));
    }
    row->fields.push_back(std::move(field));
    if (pos_ >= n) break;
    if (text_[pos_] == separator_) {
      ++pos_;
      continue;
    }
    // The line end: LF, CRLF or CR.
    if (text_[pos_++] == '\r' && pos_ < n && text_[pos_] == '\n') ++pos_;
    ++line_;
    break;
  }
  *blank = !quoted && row->fields.size() == 1 && row->fields[0].empty();
  return true;
}

constexpr char kNoHeaderHint[] =
    "; plik bez wiersza naglowka czyta opcja --no-header";

// A header field that is no number and stands again below it is a value:
// the file has no header.
bool Check_header(const std::string& name, const Csv_file& csv,
                  std::string* error) {
  const std::vector<std::string>& header = csv.rows[0].fields;
  for (std::size_t r = 1; r < csv.rows.size(); ++r) {
    for (std::size_t k = 0; k < header.size(); ++k) {
      double number;
      if (header[k].empty() || csv.rows[r].fields[k] != header[k] ||
          Parse_number(header[k], &number)) {
        continue;
      }
      return Fail_at_line(
          name, csv.rows[0].line,
          Format("brak wiersza naglowka? - nazwa kolumny %zu '%s' jest tez "
                 "jej wartoscia w linii %d",
                 k + 1, header[k].c_str(), csv.rows[r].line) +
              kNoHeaderHint,
          error);
    }
  }
  return true;
}

// The first line of `text` as messages show it: quoted, cut short.
std::string Seen_line(std::string_view text) {
  constexpr std::size_t kShown = 60;
  std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  if (line.size() <= kShown) return Quoted(std::string(line));
  return Quoted(std::string(line.substr(0, kShown))) + "...";
}

// How many fields the line holds when runs of blanks separate them (quotes
// kept together), as R's write.table writes by default.
std::size_t Blank_separated_fields(std::string_view line) {
  std::size_t fields = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    ++fields;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '"') quoted = !quoted;
      ++i;
    }
  }
  return fields;
}

// Whether the file's fields are separated by blanks alone: its first two
// lines have no comma, semicolon or tab and split at blanks into several
// fields, the second perhaps into one more (the row names).
bool Blank_separated(std::string_view text) {
  const std::vector<std::string_view> lines = Input_lines(text);
  if (lines.size() < 2) return false;
  for (std::size_t i = 0; i < 2; ++i) {
    if (lines[i].find_first_of(",;\t") != std::string_view::npos ||
        Blank_separated_fields(lines[i]) < 2) {
      return false;
    }
  }
  return true;
}

}  // namespace

char Detect_separator(std::string_view text) {
  text = Without_bom(text);
  char best = 0;
  std::size_t best_fields = 0;
  char widest = ',';
  std::size_t widest_fields = 1;
  for (const char separator : {',', ';', '\t'}) {
    Row_reader reader(text, separator);
    Csv_row header;
    bool blank = false;
    int line = 0;
    std::string problem;
    if (!reader.Next(&header, &blank, &line, &problem)) continue;
    const std::size_t fields = header.fields.size();
    if (fields < 2) continue;
    if (fields > widest_fields) {
      widest = separator;
      widest_fields = fields;
    }
    // Every row as long as the header, or every one a field longer (the
    // row names under a header without a field for them).
    bool consistent = true;
    std::size_t row_fields = 0;
    for (std::size_t rows = 1;
         rows < kSeparatorProbeRows && !reader.at_end();) {
      Csv_row row;
      if (!reader.Next(&row, &blank, &line, &problem)) {
        consistent = false;
        break;
      }
      if (blank) continue;
      ++rows;
      if (row_fields == 0 &&
          (row.fields.size() == fields || row.fields.size() == fields + 1)) {
        row_fields = row.fields.size();
      }
      if (row.fields.size() != row_fields) {
        consistent = false;
        break;
      }
    }
    if (row_fields == 0) row_fields = fields;
    if (consistent && row_fields > best_fields) {
      best = separator;
      best_fields = row_fields;
    }
  }
  return best != 0 ? best : widest;
}

bool Read_csv(const std::string& name, std::string_view text, Csv_file* csv,
              std::string* error, bool no_header) {
  csv->rows.clear();
  text = Without_bom(text);
  if (!Check_text(name, text, error)) return false;
  if (text.empty()) {
    return Fail_at_line(name, 1, "brak wiersza naglowka - plik jest pusty",
                        error);
  }
  if (!no_header && Blank_separated(text)) {
    return Fail_at_line(
        name, 1,
        "pola rozdzielone spacjami (jak zapisuje write.table w R bez "
        "opcji sep) - czytam pliki rozdzielane ',', ';' albo tabulatorem; "
        "zapisz plik w R przez write.csv albo write.table(..., sep=\",\")",
        error);
  }
  csv->separator = Detect_separator(text);
  Row_reader reader(text, csv->separator);
  Csv_row row;
  bool blank = false;
  int line = 0;
  std::string problem;
  if (!reader.Next(&row, &blank, &line, &problem)) {
    return Fail_at_line(name, line, problem, error);
  }
  if (blank) {
    return Fail_at_line(
        name, 1, "brak wiersza naglowka - pierwszy wiersz jest pusty", error);
  }
  std::size_t columns = row.fields.size();
  if (no_header) {
    Csv_row header;
    for (std::size_t k = 1; k < columns; ++k) {
      header.fields.push_back(Format("a%zu", k));
    }
    header.fields.push_back("class");
    csv->rows.push_back(std::move(header));
  } else {
    // Empty fields are names to be made up; the header is missing when
    // every named field is a number, or none is named.
    bool all_numbers = true;
    bool all_empty = true;
    bool some_empty = false;
    for (std::size_t k = 0; k < columns; ++k) {
      some_empty = some_empty || row.fields[k].empty();
      if (row.fields[k].empty()) continue;
      all_empty = false;
      double number;
      all_numbers = all_numbers && Parse_number(row.fields[k], &number);
    }
    if (all_empty) {
      return Fail_at_line(name, row.line,
                          "brak wiersza naglowka - pierwszy wiersz " +
                              Seen_line(text) +
                              " ma same puste pola, a powinien nazywac "
                              "kolumny",
                          error);
    }
    if (all_numbers) {
      return Fail_at_line(name, row.line,
                          "brak wiersza naglowka - pierwszy wiersz " +
                              Seen_line(text) + " zawiera same liczby" +
                              (some_empty ? " i puste pola" : "") +
                              ", a powinien nazywac kolumny" + kNoHeaderHint,
                          error);
    }
  }
  csv->rows.push_back(std::move(row));
  bool first = true;
  int widened_by = 0;  // the line of the first row, when it widened the header
  while (!reader.at_end()) {
    if (!reader.Next(&row, &blank, &line, &problem)) {
      return Fail_at_line(name, line, problem, error);
    }
    if (blank) continue;
    // A header a field shorter than the rows (R's write.table) leaves out
    // the name of the row names' column.
    if (first && !no_header && row.fields.size() == columns + 1) {
      csv->rows[0].fields.insert(csv->rows[0].fields.begin(), std::string());
      ++columns;
      widened_by = row.line;
    }
    first = false;
    if (row.fields.size() != columns) {
      return Fail_at_line(
          name, row.line,
          Format("oczekiwano %zu pol (jak w wierszu ", columns) +
              (widened_by > 0 ? Format("%d, o jedno wiecej niz w wierszu "
                                       "naglowka",
                                       widened_by)
                              : std::string("naglowka")) +
              Format("), znaleziono %zu", row.fields.size()),
          error);
    }
    csv->rows.push_back(std::move(row));
  }
  if (!no_header) return Check_header(name, *csv, error);
  return true;
}

bool Read_csv_table(const std::string& name, std::string_view text,
                    Table* table, std::string* error, bool no_header,
                    const std::vector<std::string>& missing,
                    bool keep_row_names, std::vector<std::string>* notices) {
  Csv_file csv;
  if (!Read_csv(name, text, &csv, error, no_header)) return false;
  table->columns.clear();
  table->rows.clear();
  table->separator = csv.separator;
  // Row names: a first column without a name, of texts that are all there
  // and all different.
  bool row_names = !no_header && csv.rows[0].fields.size() > 1 &&
                   csv.rows[0].fields[0].empty();
  {
    std::unordered_set<std::string_view> labels;
    for (std::size_t r = 1; r < csv.rows.size() && row_names; ++r) {
      const std::string& label = csv.rows[r].fields[0];
      row_names =
          !label.empty() && label != "NA" && labels.insert(label).second;
    }
  }
  if (row_names && notices != nullptr) {
    notices->push_back(
        name + ":" + std::to_string(csv.rows[0].line) +
        ": kolumna 1 bez nazwy, z inna wartoscia w kazdym wierszu, to nazwy "
        "wierszy (jak je zapisuja R i pandas) - " +
        (keep_row_names ? "zapisana jako atrybut (opcja --keep-row-names)"
                        : "pominieta; zapisze ja jako atrybut opcja "
                          "--keep-row-names"));
  }
  const std::size_t skipped = row_names && !keep_row_names ? 1 : 0;
  for (std::size_t k = skipped; k < csv.rows[0].fields.size(); ++k) {
    Table_column column;
    column.name = std::move(csv.rows[0].fields[k]);
    table->columns.push_back(std::move(column));
  }
  for (std::size_t r = 1; r < csv.rows.size(); ++r) {
    Table_row row;
    row.line = csv.rows[r].line;
    row.values = std::move(csv.rows[r].fields);
    if (skipped > 0) row.values.erase(row.values.begin());
    for (std::string& value : row.values) {
      if (value.empty() || value == "NA" ||
          std::find(missing.begin(), missing.end(), value) != missing.end()) {
        value = std::string(kMissing);
      }
    }
    table->rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace qen
