/*
 * Runs the converter's command line from arguments to written file. Run_conversion reads the
 * options first, then the whole input into memory, settles the format, and builds the complete
 * output text before the destination is touched. CSV and ARFF input become a Table that Convert
 * turns into a data file; a file already in the data format goes through Reorder_data_file, which
 * changes the order of its examples and not its declarations. Notices, errors and the summary go
 * to `err`, so that `out` carries nothing but the help or the data. The exit code is 0 on success,
 * 2 for a wrong call and 1 for other failures.
 */
#include "convert/convert_command.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "convert/arff.h"
#include "convert/csv.h"
#include "convert/data_file_rows.h"
#include "core/files.h"
#include "core/scanner.h"
#include "core/text.h"

namespace qen {

namespace {

constexpr char kUsage[] =
    "Uzycie: qen-convert [--class NAZWA] [--omit NAZWA]... [--nominal "
    "NAZWA]... [--na TEKST]...\n"
    "                   [--format csv|arff|qen] [--no-header] "
    "[--keep-row-names]\n"
    "                   [--decimal-comma|--decimal-point] "
    "[--shuffle|--stratify K] [--seed N]\n"
    "                   [--verbose] [--help] [--] "
    "<plik wejsciowy> <plik wynikowy>\n";

constexpr char kHelp[] =
    "Zapisuje plik danych programu QEN z pliku CSV (wiersz naglowka;\n"
    "separator ',', ';' albo tabulator) albo ARFF (rozszerzenie .arff), albo\n"
    "zapisuje plik danych QEN (ze slowem **ATTRIBUTES) z przykladami w innej\n"
    "kolejnosci.\n"
    "  --class NAZWA     atrybut decyzyjny (domyslnie ostatnia kolumna)\n"
    "  --omit NAZWA      kolumna zapisana jako (omitt); mozna powtarzac;\n"
    "                    --omit '' to kolumna bez nazwy w naglowku\n"
    "  --nominal NAZWA   kolumna liczb zapisana jako atrybut nominalny;\n"
    "                    mozna powtarzac\n"
    "  --na TEKST        w pliku CSV TEKST to tez brakujaca wartosc (jak ?,\n"
    "                    puste pole i NA); mozna powtarzac\n"
    "  --format csv|arff|qen  format pliku wejsciowego bez wzgledu na nazwe\n"
    "  --no-header       plik CSV bez wiersza naglowka: kolumny a1, a2, ...,\n"
    "                    ostatnia class\n"
    "  --keep-row-names  pierwsza kolumna bez nazwy z nazwami wierszy (z R\n"
    "                    albo pandas) zapisana jako atrybut, nie pominieta\n"
    "  --decimal-comma   liczby z przecinkiem dziesietnym w kazdym pliku CSV\n"
    "  --decimal-point   nigdy nie czytaj przecinka jako dziesietnego\n"
    "  --shuffle         przyklady w losowej kolejnosci\n"
    "  --stratify K      przyklady tak, by kazdy z K kolejnych foldow\n"
    "                    walidacji krzyzowej qen mial klasy w proporcji\n"
    "  --seed N          ziarno losowania (domyslnie 1)\n"
    "  --verbose         kazda zmieniona nazwa i wartosc osobno\n"
    "  --                koniec opcji\n"
    "  --help            ten opis\n"
    "Plik wejsciowy '-' to standardowe wejscie, plik wynikowy '-' to\n"
    "standardowe wyjscie.\n";

// Returns the exit code for a badly formed command line, so that callers can write `return
// Wrong_call(...)`. The usage text follows the problem, unlike in Failure, where the call itself
// was well formed.
int Wrong_call(std::FILE* err, const std::string& problem) {
  std::fprintf(err, "BLAD - %s\n%s", problem.c_str(), kUsage);
  return 2;
}

int Failure(std::FILE* err, const std::string& message) {
  std::fprintf(err, "BLAD - %s\n", message.c_str());
  return 1;
}

// Compares the extension without regard to case, so "x.ARFF" counts. Standard input, named "stdin"
// by the caller, has no extension and so is not taken for ARFF by name.
bool Is_arff_name(const std::string& path) {
  return Ascii_lower(std::filesystem::path(path).extension().string()) ==
         ".arff";
}

// A whole number of decimal digits that fits `*value`.
bool Parse_count(const std::string& text, std::uint64_t* value) {
  // from_chars takes no blanks and, for an unsigned type, no minus sign; it reports an error for
  // empty text and for a number beyond 64 bits. The comparison of `ptr` with `end` refuses
  // trailing characters: "12x" stops at the "x". The error test comes first, so an empty text is
  // refused before text[0] is looked at.
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && text[0] != '+';
}

// "<input>: klasa 'name', wartosci: n - v1 c1, v2 c2, ...", the list cut
// short without `verbose`.
std::string Class_line(const std::string& input, const std::string& name,
                       const std::vector<std::pair<std::string, long>>& classes,
                       bool verbose) {
  // With 11 classes and no `verbose`, ten are listed and the eleventh is replaced by the hint;
  // with exactly ten the loop ends before the hint. The count in front of the list is the full one
  // either way.
  constexpr std::size_t kShownClasses = 10;
  std::string line = input + ": klasa " + Quoted(name) +
                     ", wartosci: " + std::to_string(classes.size());
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (i == kShownClasses && !verbose) {
      line += ", ... (wszystkie: opcja --verbose)";
      break;
    }
    line += (i == 0 ? " - " : ", ") + classes[i].first + " " +
            std::to_string(classes[i].second);
  }
  return line;
}

// Reorders the examples of a data file.
bool Reorder_data_file(const std::string& input, const std::string& text,
                       const Conversion_options& options, std::string* data,
                       std::vector<std::string>* notices, bool verbose,
                       std::vector<std::string>* summary, std::string* error,
                       std::size_t* written) {
  // On a read error the function returns with *error set by the reader and leaves *data, *written
  // and the summary as they were; the caller looks at them only after success.
  Data_file_rows rows;
  if (!Read_data_file_rows(input, text, &rows, error)) return false;
  *written = rows.examples.size();
  *data = Data_file_text(rows, Output_order(rows.classes, options));
  if (rows.joined > 0) {
    notices->push_back(input + ": przyklady zapisane w kilku liniach: " +
                       std::to_string(rows.joined) +
                       " - kazdy zapisany w jednej linii (wartosci bez zmian, "
                       "komentarze miedzy nimi pominiete)");
  }
  if (rows.comment_lines > 0) {
    notices->push_back(input + ": linie komentarza miedzy przykladami: " +
                       std::to_string(rows.comment_lines) + " - pominiete");
  }
  summary->push_back(
      input + ": zapisano przykladow: " + std::to_string(rows.examples.size()) +
      " (deklaracje bez zmian)");
  // Counts the examples of each class in one pass. `classes` keeps the order of first appearance
  // in the input, and `index` maps a class to its place there: for the classes b, a, b it holds b
  // at 0 and a at 1, and the counts end as b 2, a 1.
  std::vector<std::pair<std::string, long>> classes;
  std::unordered_map<std::string, std::size_t> index;
  for (const std::string& value : rows.classes) {
    // classes.size() is the place a new class is about to take. try_emplace leaves an existing
    // entry alone, so `it->second` is the right place in both cases.
    const auto [it, added] = index.try_emplace(value, classes.size());
    if (added) classes.emplace_back(value, 0);
    ++classes[it->second].second;
  }
  summary->push_back(Class_line(input, rows.decision, classes, verbose));
  return true;
}

}  // namespace

// Meant for the counts of a Convert that succeeded. The lines come back as text, not printed,
// because the caller shows them only once the output is written.
std::vector<std::string> Summary_lines(const Conversion_summary& summary,
                                       const std::string& input, bool verbose) {
  std::vector<std::string> lines;
  lines.push_back(input +
                  ": zapisano przykladow: " + std::to_string(summary.written) +
                  ", pominieto: " + std::to_string(summary.dropped));
  lines.push_back(
      Format("%s: atrybuty poza klasa: ciagle %ld, calkowite %ld, "
             "nominalne %ld, pominiete (omitt) %ld",
             input.c_str(), summary.continuous, summary.integer,
             summary.nominal, summary.omitted));
  lines.push_back(
      Class_line(input, summary.class_name, summary.classes, verbose));
  lines.push_back(input +
                  ": brakujace wartosci: " + std::to_string(summary.missing));
  // The hint at --verbose appears only when something was renamed and the notices did not already
  // list it.
  lines.push_back(
      input +
      ": zmienione nazwy i wartosci: " + std::to_string(summary.renamed) +
      (summary.renamed > 0 && !verbose ? " (kazda osobno: opcja --verbose)"
                                       : ""));
  return lines;
}

int Run_conversion(const std::vector<std::string>& arguments, std::FILE* out,
                   std::FILE* err) {
  Conversion_options options;
  // The default in the structure is true. Here the list depends on --verbose, which may stand
  // anywhere among the arguments, so the final value is set after the loop.
  options.list_renamings = false;
  std::string format;
  std::vector<std::string> files;
  bool class_given = false;
  bool options_end = false;
  bool no_header = false;
  bool keep_row_names = false;
  std::vector<std::string> missing;  // --na
  bool verbose = false;
  std::string decimal;  // the option that chose the decimal commas
  std::string order;    // the option that chose the order
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is shorter than two characters and so counts as a file, which is how standard
    // input and output are named. After "--" even an argument such as "-x.csv" is a file.
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    // Ends the run at once: arguments after it are not checked, while a wrong one before it has
    // already been reported. The usage goes to `out` here, since it was asked for.
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, out);
      std::fputs(kHelp, out);
      return 0;
    }
    if (argument == "--no-header") {
      no_header = true;
      continue;
    }
    if (argument == "--keep-row-names") {
      keep_row_names = true;
      continue;
    }
    if (argument == "--verbose") {
      verbose = true;
      continue;
    }
    if (argument == "--decimal-comma" || argument == "--decimal-point") {
      // Giving the same one of the two options twice is harmless and accepted; only the
      // contradiction is refused.
      if (!decimal.empty() && decimal != argument) {
        return Wrong_call(err,
                          "opcje --decimal-comma i --decimal-point "
                          "wykluczaja sie");
      }
      decimal = argument;
      options.decimal_comma = argument == "--decimal-comma"
                                  ? Decimal_comma::kForce
                                  : Decimal_comma::kNever;
      continue;
    }
    if (argument == "--shuffle" || argument == "--stratify") {
      // Stricter than the decimal options: a repetition of the same option is refused too, as two
      // --stratify could name different numbers of folds.
      if (!order.empty()) {
        return Wrong_call(err,
                          "opcje --shuffle i --stratify wykluczaja sie "
                          "i kazda mozna podac raz");
      }
      order = argument;
    }
    // --shuffle is complete here, whereas --stratify goes on to the code below that fetches its
    // argument.
    if (argument == "--shuffle") {
      options.order = Row_order::kShuffle;
      continue;
    }
    // From here on only options that take an argument remain. The chain below relies on this: its
    // last two branches do not test the name, because only --format can reach them. A new option
    // with an argument needs its name here and a branch of its own before those.
    if (argument != "--class" && argument != "--omit" &&
        argument != "--nominal" && argument != "--na" &&
        argument != "--format" && argument != "--stratify" &&
        argument != "--seed") {
      return Wrong_call(err, "nieznana opcja " + Quoted(argument));
    }
    if (i + 1 == arguments.size()) {
      return Wrong_call(err, "opcja " + argument + " wymaga argumentu");
    }
    // Takes the next argument whatever it looks like, so "--omit --seed" omits a column named
    // "--seed". Advancing `i` keeps the loop from reading the value as an option or a file.
    const std::string& value = arguments[++i];
    // An empty name is the one of a column without a name in the header,
    // but the class is then named as in the data file.
    if (argument == "--class" && value.empty()) {
      return Wrong_call(err,
                        "opcja --class wymaga nazwy; kolumne bez nazwy w "
                        "naglowku wskaz nazwa nadana jej w pliku wynikowym "
                        "(a1, a2, ... wedlug miejsca)");
    }
    std::uint64_t number = 0;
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
    } else if (argument == "--na") {
      missing.push_back(value);
    } else if (argument == "--stratify") {
      // Zero folds are refused, and the upper bound makes the cast to std::size_t below lossless
      // even where that type is narrower than 64 bits.
      if (!Parse_count(value, &number) || number == 0 ||
          number > std::numeric_limits<std::size_t>::max() / 2) {
        return Wrong_call(err,
                          "opcja --stratify przyjmuje liczbe foldow "
                          "(1 lub wiecej), podano " +
                              Quoted(value));
      }
      options.order = Row_order::kStratify;
      options.folds = static_cast<std::size_t>(number);
    } else if (argument == "--seed") {
      if (!Parse_count(value, &number)) {
        return Wrong_call(err,
                          "opcja --seed przyjmuje liczbe calkowita od 0 "
                          "do 18446744073709551615, podano " +
                              Quoted(value));
      }
      options.seed = number;
    } else if (value == "csv" || value == "arff" || value == "qen") {
      format = value;
    } else {
      return Wrong_call(err,
                        "opcja --format przyjmuje csv, arff albo qen, podano " +
                            Quoted(value));
    }
  }
  // Tested after the loop, so a wrong option is reported before a wrong number of files.
  if (files.size() != 2) {
    return Wrong_call(err, files.size() < 2
                               ? "brak pliku wejsciowego albo wynikowego"
                               : "za duzo argumentow");
  }
  const bool from_standard_input = files[0] == "-";
  // The name used in messages, and the path to open unless the input is standard input. A file
  // really called "-" can be given as "./-".
  const std::string input = from_standard_input ? "stdin" : files[0];
  const std::string& output = files[1];

  std::string text;
  std::string reason;
  if (from_standard_input) {
    Scanner scanner;
    if (!Scanner::Open_input("/dev/stdin", kInputLimit, &scanner, &reason)) {
      return Failure(
          err, "nie mozna odczytac standardowego wejscia (" + reason + ")");
    }
    // `text` is a string of its own, so it remains valid when the scanner goes out of scope at the
    // end of this block.
    text = scanner.text();
  } else if (!Read_input_file(input, kInputLimit, &text, &reason)) {
    return Failure(
        err, input + ": nie mozna odczytac pliku wejsciowego (" + reason + ")");
  }
  const bool to_standard_output = output == "-";
  // Stops before anything is written. The comparison needs two paths, so it is left out when
  // either side is "-".
  if (!to_standard_output && !from_standard_input && Same_file(input, output)) {
    return Failure(err, output + ": plik wynikowy jest plikiem wejsciowym " +
                            input + "; jego zapis zniszczylby dane");
  }
  // An explicit --format wins, then the .arff extension, then the look of the text; CSV is what
  // remains. The byte-order mark is taken off for this test only, and the readers get the text as
  // it was read.
  if (format.empty()) {
    format = Is_arff_name(input)                    ? "arff"
             : Is_data_file_text(Without_bom(text)) ? "qen"
                                                    : "csv";
  }
  std::string data;
  std::string error;
  std::vector<std::string> notices;
  std::vector<std::string> summary;
  bool converted = false;
  std::size_t written = 0;
  if (format == "qen") {
    // Declarations are kept as they are in this mode, so options that would change columns or the
    // reading of values are refused rather than ignored. Without --shuffle or --stratify the order
    // stays kAsRead.
    if (class_given || !options.omit.empty() || !options.nominal.empty() ||
        no_header || keep_row_names || !missing.empty() || !decimal.empty()) {
      return Failure(err, input +
                              ": to plik danych programu QEN - mozna "
                              "zmienic tylko kolejnosc jego przykladow "
                              "(--shuffle, --stratify, --seed)");
    }
    converted = Reorder_data_file(input, text, options, &data, &notices,
                                  verbose, &summary, &error, &written);
  } else {
    // Only one option is named even if several were given: --no-header first, then
    // --keep-row-names, then --na.
    if ((no_header || keep_row_names || !missing.empty()) && format == "arff") {
      return Failure(err, input + ": opcja " +
                              (no_header        ? "--no-header"
                               : keep_row_names ? "--keep-row-names"
                                                : "--na") +
                              " dotyczy tylko plikow CSV");
    }
    Table table;
    if (!(format == "arff"
              ? Read_arff(input, text, &table, &error)
              : Read_csv_table(input, text, &table, &error, no_header, missing,
                               keep_row_names, &notices))) {
      // The CSV reader may have added notices before it failed. This return bypasses the common
      // printing below, so they are printed here, ahead of the error.
      for (const std::string& notice : notices) {
        std::fprintf(err, "UWAGA - %s\n", notice.c_str());
      }
      return Failure(err, error);
    }
    options.list_renamings = verbose;
    Conversion_summary counts;
    converted =
        Convert(table, options, input, &data, &notices, &error, &counts);
    if (converted) summary = Summary_lines(counts, input, verbose);
    // Rows dropped for want of a class are not in this count, so the comparison with the folds
    // below uses the examples really written.
    written = static_cast<std::size_t>(counts.written);
  }
  // With 7 examples and --stratify 10 at least three folds must stay empty. That is a notice and
  // not an error: the file is still written.
  if (converted && options.order == Row_order::kStratify &&
      options.folds > written) {
    notices.push_back(
        Format("%s: --stratify %zu: foldow wiecej niz "
               "przykladow (%zu) - ostatnie foldy sa puste",
               input.c_str(), options.folds, written));
  }
  // Printed before the result is tested, so notices gathered by a conversion that failed are shown
  // as well, ahead of its error.
  for (const std::string& notice : notices) {
    std::fprintf(err, "UWAGA - %s\n", notice.c_str());
  }
  if (!converted) return Failure(err, error);
  if (to_standard_output) {
    // Output is buffered, so a full disk or a closed pipe may show only at the flush; a complete
    // fwrite alone does not prove that the data went out.
    if (std::fwrite(data.data(), 1, data.size(), out) != data.size() ||
        std::fflush(out) != 0) {
      return Failure(
          err, "nie mozna zapisac pliku wynikowego na standardowe wyjscie (" +
                   System_reason(errno) + ")");
    }
  } else {
    Staged_file staged;
    // Commit is reached only after Write succeeded, and a failure of either ends the run with code
    // 1 and no summary.
    if (!staged.Write(output, data, &error) || !staged.Commit(&error)) {
      return Failure(err, output + ": " + error);
    }
  }
  // Comes last, so the summary is a sign that the output was written. It goes to `err` because
  // `out` may be holding the data itself.
  for (const std::string& line : summary) {
    std::fprintf(err, "%s\n", line.c_str());
  }
  return 0;
}

}  // namespace qen
