/*
 * Turns the words of one qen-report call into a table on `out`, messages on `err` and up to six
 * output files. The words become an Options record in which each result file carries the settings
 * that stood before it. The result files are read one by one, and repetitions of a data set are
 * merged before labels, ranks and comparisons are computed, since those work on the merged list.
 * Sections that cannot be computed are dropped with a warning, while faulty input ends the run.
 * Output files are first staged, then committed, and the table is printed last, so a failed output
 * leaves no table behind.
 */
#include "report/report_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/files.h"
#include "core/text.h"
#include "report/bayesian_report.h"
#include "report/chart.h"
#include "report/comparison.h"
#include "report/measures.h"
#include "report/post_hoc.h"
#include "report/repetitions.h"
#include "report/report.h"
#include "report/report_page.h"
#include "report/result_summary.h"

namespace qen {

namespace {

// Ends with its own line feed, because Run_report prints it through a bare "%s" after an error and
// through fputs before the help.
constexpr char kUsage[] =
    "Uzycie: qen-report [--csv PLIK] [--svg PLIK] [--splits PLIK] [--compare] "
    "[--test t|wilcoxon] [--ranks] [--post-hoc nemenyi|wilcoxon-holm] "
    "[--control NAZWA] [--cd PLIK] [--html PLIK] [--measure MIARA] "
    "[--rope PUNKTY] [--config QEN.CFG] [--predictions PLIK] [--repetition-of "
    "DANE] <plik wynikowy> [[--config QEN.CFG] [--predictions PLIK] "
    "[--repetition-of DANE] <plik wynikowy>]...\n";

// The defaults named here (t, nemenyi, accuracy, 1 point) repeat the initial values of Options,
// and the accepted words repeat the checks in Parse_arguments. A change in one place needs the
// same change in the other.
constexpr char kHelp[] =
    "Tabela blokow WYNIK plikow wynikowych programu QEN: jeden wiersz na\n"
    "ocene, liczby jak w pliku, '*' przy najlepszej dokladnosci pliku\n"
    "danych i metody testowania; po tabeli miary kazdej oceny (klasa\n"
    "wiekszosciowa, zbalansowana dokladnosc, makro F1, kappa, macierz\n"
    "pomylek) z pliku przewidywan lub z wierszy testowania.\n"
    "  --csv PLIK        te same wiersze jako CSV\n"
    "  --svg PLIK        wykres slupkowy dokladnosci jako SVG\n"
    "  --splits PLIK     dokladnosc kazdego podzialu jako CSV (wymaga\n"
    "                    wierszy szczegolowych podzialow)\n"
    "  --compare         porownania parami ocen na tych samych podzialach\n"
    "                    pliku danych: test t z poprawka Nadeau-Bengio i\n"
    "                    Wilcoxon, dla leaving one out McNemar; werdykt\n"
    "                    z p skorygowanych metoda Holma w grupie par\n"
    "  --test TEST       test werdyktu --compare: t (domyslnie) lub\n"
    "                    wilcoxon; leaving one out zawsze McNemar\n"
    "  --ranks           srednie rangi algorytmow na wielu plikach danych,\n"
    "                    test Friedmana i roznica krytyczna Nemenyi; pod\n"
    "                    nimi test Wilcoxona parami z poprawka Holma oraz\n"
    "                    wygrane, remisy i przegrane wobec kontroli (lub\n"
    "                    pierwszego algorytmu) z werdyktow --compare\n"
    "  --post-hoc TEST   skad grupy rang i diagramu: nemenyi (domyslnie)\n"
    "                    lub wilcoxon-holm\n"
    "  --control NAZWA   algorytm kontrolny rang (jak w naglowku tabeli\n"
    "                    rang, np. 'QEN1 standardowa'): test\n"
    "                    Bonferroniego-Dunna wobec niego\n"
    "  --cd PLIK         diagram roznicy krytycznej rang jako SVG\n"
    "  --html PLIK       raport jako jedna strona HTML\n"
    "  --measure MIARA   miara dla --compare, --ranks i --cd: accuracy\n"
    "                    (domyslnie), balanced, kappa lub macro-f1\n"
    "  --rope PUNKTY     obszar praktycznej rownowaznosci porownan\n"
    "                    bayesowskich --compare i --ranks w punktach miary\n"
    "                    (domyslnie 1); z --csv PLIK takze\n"
    "                    PLIK.porownania.csv\n"
    "  --predictions PLIK  plik przewidywan nastepnego pliku wynikowego;\n"
    "                    bez niego <plik wynikowy>.predictions.csv, gdy\n"
    "                    istnieje\n"
    "  --repetition-of DANE  nastepny plik wynikowy to jedno powtorzenie\n"
    "                    walidacji krzyzowej pliku danych DANE; powtorzenia\n"
    "                    jednego pliku danych i konfiguracji to jeden zbior:\n"
    "                    srednia ze wszystkich podzialow, odchylenie srednich\n"
    "                    powtorzen, w --compare test t z poprawka\n"
    "                    Bouckaerta-Franka\n"
    "  --config QEN.CFG  qen.cfg przebiegu, dotyczy dalszych plikow\n"
    "                    wynikowych (do nastepnego --config); bez niego\n"
    "                    funkcja podobienstwa wynika z kolejnosci blokow\n"
    "  --                koniec opcji\n"
    "  --help            ten opis\n";

// The rope: digits with an optional fraction (no sign, no exponent), at
// most 6 of them before the point.
bool Parse_rope(const std::string& text, double* rope) {
  // Without a point, find gives npos and substr takes the whole text. The split is at the first
  // point, so "1.2.3" leaves the fraction "2.3", which the digit check refuses.
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction =
      point == std::string::npos ? "" : text.substr(point + 1);
  // True for an empty part as well, which is what lets "5." and ".5" through.
  const auto digits = [](const std::string& part) {
    return std::all_of(part.begin(), part.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  // Refuses "" and ".", the two texts that leave both parts empty and would pass the digit check.
  if (whole.empty() && fraction.empty()) return false;
  // Signs, exponents and blanks end here, before the conversion. "999999" passes and "1000000"
  // does not; leading zeros count too, so "0000001" is refused. `*rope` is written only after this
  // check, so a refused text leaves the default in place.
  if (!digits(whole) || !digits(fraction) || whole.size() > 6) return false;
  *rope = Text_to_number(text);
  return true;
}

// One result file with the settings that were in force when its name was read. Parse_arguments
// fills it by position, so the order of the fields matters there.
struct Input {
  std::string path;
  std::string config;         // empty: none
  std::string predictions;    // empty: the one beside the result file, if any
  std::string repetition_of;  // --repetition-of; empty: none
};

// The parsed command line. An empty string means that the option was not given, which works
// because Parse_arguments refuses empty values.
struct Options {
  std::string csv;
  std::string svg;
  std::string splits;
  std::string cd;
  std::string html;
  bool compare = false;
  bool ranks = false;
  Measure measure = Measure::kAccuracy;
  // The `_given` flags exist because the defaults are themselves valid choices: "--test t" leaves
  // `test` as it was, so only the flag can show that a second --test is a repetition.
  bool measure_given = false;
  Verdict_test test = Verdict_test::kT;
  bool test_given = false;
  double rope = 1;  // percentage points (points of the measure)
  bool rope_given = false;
  // Has no option of its own: it is derived from `csv` once the whole command line has been read.
  std::string comparisons_csv;  // beside --csv, with --compare or --ranks
  Post_hoc post_hoc = Post_hoc::kNemenyi;
  bool post_hoc_given = false;
  std::string control;  // empty: none
  std::vector<Input> inputs;
  bool help = false;
};

// Reads the command line; false with the problem in `problem`.
bool Parse_arguments(const std::vector<std::string>& arguments,
                     Options* options, std::string* problem) {
  std::string config;
  // False while a --config waits for its first result file. It starts true because nothing is
  // waiting yet.
  bool config_used = true;
  // This and `repetition_of` hold a value until the next result file takes it; empty means that
  // nothing is waiting.
  std::string predictions;
  std::string repetition_of;
  bool options_end = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // A lone "-" and an empty word count as file names, since an option needs at least two
    // characters. After "--" even a word such as "--csv" is a file name.
    if (options_end || word.size() < 2 || word[0] != '-') {
      // `config` is copied but kept, so it also serves the result files that follow. The other two
      // are cleared below because they belong to this one file. For "--config a x y", both x and y
      // get a; for "--predictions p x y", only x gets p.
      options->inputs.push_back({word, config, predictions, repetition_of});
      config_used = true;
      predictions.clear();
      repetition_of.clear();
      continue;
    }
    if (word == "--") {
      options_end = true;
    } else if (word == "--help" || word == "-h") {
      // The loop goes on after --help, so a faulty option elsewhere on the line is still reported
      // instead of the help.
      options->help = true;
    } else if (word == "--compare") {
      options->compare = true;
    } else if (word == "--ranks") {
      options->ranks = true;
    } else if (word == "--csv" || word == "--svg" || word == "--splits" ||
               word == "--cd" || word == "--html" || word == "--config" ||
               word == "--predictions" || word == "--measure" ||
               word == "--test" || word == "--rope" ||
               word == "--repetition-of" || word == "--post-hoc" ||
               word == "--control") {
      // The next word is taken as the value even when it begins with '-'. An empty value is
      // refused, since an empty string stands for "not given" everywhere in Options.
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        *problem =
            "opcja " + word +
            (word == "--measure"                        ? " wymaga nazwy miary"
             : word == "--test" || word == "--post-hoc" ? " wymaga nazwy testu"
             : word == "--rope"    ? " wymaga liczby punktow"
             : word == "--control" ? " wymaga nazwy algorytmu"
                                   : " wymaga nazwy pliku");
        return false;
      }
      // Advances past the value so that the loop does not read it as a result file. `word` still
      // refers to the option itself, because the vector does not change.
      const std::string& value = arguments[++i];
      if (word == "--config") {
        // A second --config before any result file would silently replace the first one, so it is
        // an error. After a result file it is a normal change of configuration.
        if (!config_used) {
          *problem = "opcja --config " + config +
                     " nie dotyczy zadnego pliku wynikowego";
          return false;
        }
        config = value;
        config_used = false;
        continue;
      }
      if (word == "--predictions") {
        // Still holding a value means that no result file came since the last --predictions, so
        // that one would be lost.
        if (!predictions.empty()) {
          *problem = "opcja --predictions " + predictions +
                     " nie dotyczy zadnego pliku wynikowego";
          return false;
        }
        predictions = value;
        continue;
      }
      if (word == "--repetition-of") {
        if (!repetition_of.empty()) {
          *problem = "opcja --repetition-of " + repetition_of +
                     " nie dotyczy zadnego pliku wynikowego";
          return false;
        }
        repetition_of = value;
        continue;
      }
      if (word == "--test") {
        if (options->test_given) {
          *problem = "opcja --test podana dwa razy";
          return false;
        }
        // Settles that the value is one of two words, so the choice below needs to test for only
        // one of them.
        if (value != "t" && value != "wilcoxon") {
          *problem = "nieznany test " + value + " (--test t|wilcoxon)";
          return false;
        }
        options->test =
            value == "t" ? Verdict_test::kT : Verdict_test::kWilcoxon;
        options->test_given = true;
        continue;
      }
      if (word == "--rope") {
        if (options->rope_given) {
          *problem = "opcja --rope podana dwa razy";
          return false;
        }
        // Writes into the options only on success. Values such as "-1" and "1e3" fail here.
        if (!Parse_rope(value, &options->rope)) {
          *problem = "zla wartosc opcji --rope: " + value +
                     " (oczekiwano nieujemnej liczby dziesietnej, np. 0.5)";
          return false;
        }
        options->rope_given = true;
        continue;
      }
      if (word == "--post-hoc") {
        if (options->post_hoc_given) {
          *problem = "opcja --post-hoc podana dwa razy";
          return false;
        }
        if (value != "nemenyi" && value != "wilcoxon-holm") {
          *problem = "nieznany test post hoc " + value +
                     " (--post-hoc nemenyi|wilcoxon-holm)";
          return false;
        }
        options->post_hoc =
            value == "nemenyi" ? Post_hoc::kNemenyi : Post_hoc::kWilcoxonHolm;
        options->post_hoc_given = true;
        continue;
      }
      if (word == "--control") {
        // Needs no flag: the control has no default, so a filled string already shows that the
        // option was given.
        if (!options->control.empty()) {
          *problem = "opcja --control podana dwa razy";
          return false;
        }
        options->control = value;
        continue;
      }
      if (word == "--measure") {
        if (options->measure_given) {
          *problem = "opcja --measure podana dwa razy";
          return false;
        }
        // The list of names lives in Parse_measure; the message below and the usage text repeat
        // it.
        if (!Parse_measure(value, &options->measure)) {
          *problem = "nieznana miara " + value +
                     " (--measure accuracy|balanced|kappa|macro-f1)";
          return false;
        }
        options->measure_given = true;
        continue;
      }
      // Reached by the five options that just name an output file, with --html as what remains. A
      // new option that takes a value needs its own branch above, or its value would end up in
      // `html`.
      std::string& target = word == "--csv"      ? options->csv
                            : word == "--svg"    ? options->svg
                            : word == "--splits" ? options->splits
                            : word == "--cd"     ? options->cd
                                                 : options->html;
      if (!target.empty()) {
        *problem = "opcja " + word + " podana dwa razy";
        return false;
      }
      target = value;
    } else {
      *problem = "nieznana opcja " + word;
      return false;
    }
  }
  // Help needs no result file, so the checks for leftover settings and for inputs are skipped.
  if (options->help) return true;
  // The checks inside the loop see a setting only when the same option comes again; these three
  // catch one that stands after the last result file.
  if (!config_used) {
    *problem = "opcja --config " + config +
               " nie dotyczy zadnego pliku wynikowego; podaj ja przed "
               "plikiem wynikowym";
    return false;
  }
  if (!predictions.empty()) {
    *problem = "opcja --predictions " + predictions +
               " nie dotyczy zadnego pliku wynikowego; podaj ja przed "
               "plikiem wynikowym";
    return false;
  }
  if (!repetition_of.empty()) {
    *problem = "opcja --repetition-of " + repetition_of +
               " nie dotyczy zadnego pliku wynikowego; podaj ja przed "
               "plikiem wynikowym";
    return false;
  }
  if (options->inputs.empty()) {
    *problem = "brak pliku wynikowego";
    return false;
  }
  // Done after the loop because --csv may stand before or after --compare and --ranks. For
  // example, "--csv wyniki.csv --ranks" also gives "wyniki.csv.porownania.csv".
  if (!options->csv.empty() && (options->compare || options->ranks)) {
    options->comparisons_csv = options->csv + ".porownania.csv";
  }
  return true;
}

// The output files with their options.
std::vector<std::pair<const char*, const std::string*>> Output_paths(
    const Options& options) {
  // The pointers lead into `options`, which must outlive the returned list. The derived
  // comparisons file has its own label so that a message about it is not taken for one about
  // --csv.
  return {{"--csv", &options.csv},
          {"--svg", &options.svg},
          {"--splits", &options.splits},
          {"--cd", &options.cd},
          {"--html", &options.html},
          {"--csv (porownania)", &options.comparisons_csv}};
}

// An output that would overwrite an input, or another output.
bool Check_outputs(const Options& options, std::string* problem) {
  // Goes through the outputs in use against the files named on the command line as inputs, so that
  // a typing slip cannot destroy a result file, a configuration or a predictions file.
  for (const auto& [option, output] : Output_paths(options)) {
    if (output->empty()) continue;
    for (const Input& input : options.inputs) {
      for (const std::string* read :
           {&input.path, &input.config, &input.predictions}) {
        if (!read->empty() && Same_file(*output, *read)) {
          *problem =
              "plik wyjsciowy " + *output + " jest czytanym plikiem " + *read;
          return false;
        }
      }
    }
  }
  const auto outputs = Output_paths(options);
  // Starting `b` after `a` compares each pair once and no output with itself. The derived path
  // takes part: "--csv a --ranks --html a.porownania.csv" is refused.
  for (std::size_t a = 0; a < outputs.size(); ++a) {
    for (std::size_t b = a + 1; b < outputs.size(); ++b) {
      const std::string& first = *outputs[a].second;
      if (!first.empty() && !outputs[b].second->empty() &&
          Same_file(first, *outputs[b].second)) {
        *problem = std::string(outputs[a].first) + " i " + outputs[b].first +
                   " wskazuja ten sam plik " + first;
        return false;
      }
    }
  }
  return true;
}

void Print(std::FILE* err, const char* kind, const std::string& file,
           const Note& note) {
  if (note.line > 0) {
    std::fprintf(err, "%s - %s\n", kind,
                 Located(file, note.line, note.text).c_str());
  } else {
    std::fprintf(err, "%s - %s: %s\n", kind, file.c_str(), note.text.c_str());
  }
}

// One configuration file as loaded, kept even when loading failed, so that `ok` answers for later
// result files without a second attempt.
struct Loaded_config {
  bool ok = false;
  Cfg cfg;
};

// Reads the result file of `input` into `file`, with its notes printed.
bool Read_input(std::FILE* err, const Input& input,
                std::map<std::string, Loaded_config>& configs,
                Result_file* file) {
  // Stays null when no --config applied to this result file; Attribute_similarity receives it in
  // that form.
  const Cfg* cfg = nullptr;
  if (!input.config.empty()) {
    auto found = configs.find(input.config);
    // The map is keyed by the path as typed. A configuration shared by many result files is loaded
    // once, and its messages appear once.
    if (found == configs.end()) {
      // operator[] creates the entry in place. References and pointers into a std::map survive
      // later insertions, so `cfg` below stays valid while other configurations are added.
      Loaded_config& loaded = configs[input.config];
      std::string error;
      std::vector<std::string> warnings;
      loaded.ok = Load_run_config(input.config, &loaded.cfg, &error, &warnings);
      if (!loaded.ok) Print(err, "BLAD", input.config, {0, error});
      // Printed for a failed load too, as the warnings may help to explain it.
      for (const std::string& warning : warnings) {
        Print(err, "UWAGA", input.config, {0, warning});
      }
      found = configs.find(input.config);
    }
    // No message here: the error was printed when the entry was made, perhaps for an earlier
    // result file.
    if (!found->second.ok) return false;
    cfg = &found->second.cfg;
  }
  Note error;
  // The && keeps Attribute_similarity away from a file that could not be read, and leaves `error`
  // with the message of the step that failed.
  const bool read = Read_result_file(input.path, file, &error) &&
                    Attribute_similarity(file, cfg, input.config, &error);
  // Before the test of `read`, so the warnings gathered up to a failure are shown ahead of the
  // error.
  for (const Note& warning : file->warnings) {
    Print(err, "UWAGA", input.path, warning);
  }
  if (!read) {
    Print(err, "BLAD", input.path, error);
    return false;
  }
  // The measures: the predictions file given, else the one beside the
  // result file, else the test trace.
  std::string predictions = input.predictions;
  if (predictions.empty()) {
    // Appended to the full name: "a.txt" looks for "a.txt.predictions.csv".
    const std::string beside = input.path + ".predictions.csv";
    std::error_code failure;
    // This overload reports trouble through `failure` and does not throw; a path that cannot be
    // examined then counts as having no predictions file.
    if (std::filesystem::exists(beside, failure)) predictions = beside;
  }
  file->config = input.config;
  // Runs before the predictions are read, so that what a predictions file supplies comes after the
  // figures from the trace.
  Set_trace_measures(file);
  if (!predictions.empty()) {
    std::vector<Note> warnings;
    // A predictions file that cannot be parsed fails the whole input, also when it was found
    // beside the result file and not named by the user.
    const bool parsed = Read_predictions(predictions, file, &warnings, &error);
    for (const Note& warning : warnings) {
      Print(err, "UWAGA", predictions, warning);
    }
    if (!parsed) {
      Print(err, "BLAD", predictions, error);
      return false;
    }
  }
  // Last, because the warnings are to judge the measures left by both sources.
  for (const Note& warning : Measure_warnings(*file)) {
    Print(err, "UWAGA", input.path, warning);
  }
  return true;
}

}  // namespace

int Run_report(const std::vector<std::string>& arguments, std::FILE* out,
               std::FILE* err) {
  Options options;
  std::string problem;
  // The outputs are compared only after a successful parse, since that step settles the derived
  // path. With --help nothing is written, so the check is skipped.
  if (!Parse_arguments(arguments, &options, &problem) ||
      (!options.help && !Check_outputs(options, &problem))) {
    std::fprintf(err, "BLAD - %s\n%s", problem.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, out);
    std::fputs(kHelp, out);
    return 0;
  }

  // Every file is read, so that every problem is told at once.
  std::map<std::string, Loaded_config> configs;
  std::vector<Result_file> files;
  bool failed = false;
  for (const Input& input : options.inputs) {
    Result_file file;
    if (Read_input(err, input, configs, &file)) {
      // Only complete files enter the list. As one failure ends the run below, files[i] belongs to
      // options.inputs[i] from there on, which the merging relies on.
      files.push_back(std::move(file));
    } else {
      failed = true;
    }
  }
  if (failed) return 1;
  // Repetitions of one data set become one file; --splits keeps the rows
  // of every repetition's own result file.
  std::vector<Result_file> read;
  {
    std::vector<std::string> repetition_of;
    for (const Input& input : options.inputs) {
      repetition_of.push_back(input.repetition_of);
      // Testing `read.empty()` makes the copy at the first repetition and not again for the
      // others.
      if (!input.repetition_of.empty() && !options.splits.empty() &&
          read.empty()) {
        read = files;
      }
    }
    std::string error;
    std::vector<std::string> unchecked;
    // Works on `files` in place, so the list may get shorter and no longer match options.inputs.
    // Labels, ranks and comparisons are therefore computed after this step.
    if (!Merge_repetitions(&files, repetition_of, &unchecked, &error)) {
      std::fprintf(err, "BLAD - %s\n", error.c_str());
      return 1;
    }
    for (const std::string& note : unchecked) {
      std::fprintf(err, "UWAGA - %s\n", note.c_str());
    }
  }

  // A section that cannot be computed is left out with a warning naming
  // why; the rest is written. The per-split outputs use the files with
  // detail lines.
  std::vector<std::string> left_out;
  // Only these two options require detail lines here; without them the files are not checked and
  // nobody is warned.
  if (!options.splits.empty() || options.compare) {
    std::size_t with_splits = 0;
    for (const Result_file& file : files) {
      std::string reason;
      if (Has_splits(file, &reason)) {
        ++with_splits;
      } else {
        // Builds one sentence for the options in use: with both given it ends in "--compare i
        // --splits", with one it names just that one.
        Print(
            err, "UWAGA", file.path,
            {0, reason + "; plik pominiety w " +
                    (options.compare ? std::string("--compare") : "") +
                    (options.compare && !options.splits.empty() ? " i " : "") +
                    (options.splits.empty() ? std::string() : "--splits")});
      }
    }
    // One usable file is enough to keep the sections; they are dropped only when no file has
    // splits.
    if (with_splits == 0) {
      if (options.compare) left_out.push_back("--compare");
      if (!options.splits.empty()) left_out.push_back("--splits");
    }
  }
  // From here on `compare` means asked for and possible, while `options.compare` is just the
  // request.
  const bool compare =
      options.compare && std::find(left_out.begin(), left_out.end(),
                                   "--compare") == left_out.end();
  // A copy that can be emptied; an empty path is what makes the output loops below skip a file.
  std::string splits_path = options.splits;
  if (!left_out.empty()) {
    for (const std::string& section : left_out) {
      std::fprintf(err,
                   "UWAGA - %s: zaden plik wynikowy nie ma kompletnych "
                   "wierszy podzialow; pominiete\n",
                   section.c_str());
    }
    if (std::find(left_out.begin(), left_out.end(), "--splits") !=
        left_out.end()) {
      splits_path.clear();
    }
  }
  bool by_result_file = false;
  // Entry f labels files[f]. The same labels go to the ranks, the comparisons and the text, so
  // their rows can be matched by name.
  const std::vector<std::string> labels = File_labels(files, &by_result_file);
  Rank_table ranks;
  std::string no_ranks;
  // Html counts as a request because the page has its own section for ranks. When nothing asks for
  // them the call is skipped, and `ranks` and `no_ranks` stay empty.
  const bool ranked =
      (options.ranks || !options.cd.empty() || !options.html.empty()) &&
      Rank_learners(files, labels, &ranks, &no_ranks, options.measure);
  std::string cd_path = options.cd;
  // With --html alone there is no warning here: the page receives `no_ranks` and can tell the
  // reason itself.
  if ((options.ranks || !options.cd.empty()) && !ranked) {
    std::fprintf(err, "UWAGA - %s: %s; pominiete%s\n",
                 options.ranks && !options.cd.empty() ? "--ranks i --cd"
                 : options.ranks                      ? "--ranks"
                                                      : "--cd",
                 no_ranks.c_str(),
                 options.cd.empty()
                     ? ""
                     : (", " + options.cd + " nie zapisany").c_str());
    cd_path.clear();
  }
  std::vector<File_comparison> comparisons;
  // Needed beyond --compare: the page shows the comparisons, and the tests under the ranks take
  // them as input.
  if (compare || !options.html.empty() || (options.ranks && ranked)) {
    comparisons =
        Compare_learners(files, labels, options.measure, options.test);
  }
  if (!comparisons.empty()) Add_correlated_t(&comparisons, options.rope);
  std::optional<Bayes_ranks> bayes_ranks;
  // A diagram from --cd alone has no Bayesian part, so the work is spared in that case.
  if (ranked && (options.ranks || !options.html.empty())) {
    bayes_ranks = Bayesian_ranks(ranks, options.rope);
  }
  // An empty list with a name, so that `compared` can refer to something when --compare is off
  // although `comparisons` was filled for the page or the ranks.
  const std::vector<File_comparison> no_comparisons;
  const std::vector<File_comparison>& compared =
      compare ? comparisons : no_comparisons;
  // When this is not null, `bayes_ranks` holds a value, because its condition above covers this
  // one. The two places that dereference `*bayes_ranks` depend on that.
  const Rank_table* ranks_shown = options.ranks && ranked ? &ranks : nullptr;
  // The tests under the ranks; the control is known only now.
  Post_hoc_tests post_hoc;
  if (ranked) {
    std::optional<std::size_t> control;
    if (!options.control.empty()) {
      control = Learner_column(ranks, options.control);
      // An unknown name ends the run before any output is written. The message lists the names
      // that would have been accepted, in quotes because they may contain spaces.
      if (!control) {
        std::string names;
        for (const std::string& name : ranks.learners) {
          names += (names.empty() ? "'" : ", '") + name + "'";
        }
        std::fprintf(err,
                     "BLAD - --control %s: nie ma takiego algorytmu w "
                     "rangach; algorytmy rang: %s\n",
                     Printable(options.control).c_str(), names.c_str());
        return 1;
      }
    }
    // Comes before the ranks are drawn or printed, since --post-hoc decides where their groups
    // come from. An empty `control` means that no test against a control was asked for.
    post_hoc = Run_post_hoc(&ranks, comparisons, options.post_hoc, control);
  }
  std::vector<std::string> measure_notes;
  if (compare) measure_notes = Measure_notes(comparisons);
  // The notes of the ranks belong to the options that show ranks on the console or in the diagram;
  // a page alone does not bring them to `err`.
  if (options.ranks || !options.cd.empty()) {
    measure_notes.insert(measure_notes.end(), ranks.notes.begin(),
                         ranks.notes.end());
    measure_notes.insert(measure_notes.end(), ranks.unchecked.begin(),
                         ranks.unchecked.end());
  }
  for (const std::string& note : measure_notes) {
    std::fprintf(err, "UWAGA - %s\n", note.c_str());
  }
  // Passes only the parts that are shown somewhere, an empty list or a null pointer for the rest,
  // so no warning concerns figures the user does not get.
  for (const std::string& note : Convergence_notes(
           compare || !options.html.empty() ? comparisons : no_comparisons,
           ranked && (options.ranks || !options.html.empty()) ? &ranks
                                                              : nullptr)) {
    std::fprintf(err, "UWAGA - %s\n", note.c_str());
  }

  // Every output is written before any is renamed into place.
  Staged_file csv, svg, splits, cd, html, comparisons_csv;
  // Ties a path to its staged file and to the function that makes its text. The members are
  // references to locals of Run_report, so an Output must not outlive the call.
  struct Output {
    const std::string& path;
    Staged_file& staged;
    std::function<std::string()> make;
  };
  // The texts are made when the loop calls `make`, so an output that was not asked for costs
  // nothing. The lambdas capture by reference and see the final state of the locals.
  const Output outputs[] = {
      {options.csv, csv, [&] { return Csv_text(files); }},
      {options.svg, svg, [&] { return Svg_text(files); }},
      {splits_path, splits,
       [&] { return Splits_csv_text(read.empty() ? files : read); }},
      {cd_path, cd, [&] { return Cd_svg(ranks); }},
      {options.html, html,
       [&] {
         Page_content page;
         // The page borrows the files through a pointer; they live until Run_report returns.
         page.files = &files;
         page.comparisons = comparisons;
         page.ranked = ranked;
         page.ranks = ranks;
         page.post_hoc = post_hoc;
         page.no_ranks = no_ranks;
         page.bayes_ranks = bayes_ranks;
         return Html_text(page);
       }},
      {options.comparisons_csv, comparisons_csv, [&] {
         // The null pointers tell the writer that the ranks are not part of this file, for
         // instance with --compare alone.
         return Comparisons_csv_text(
             compared, ranks_shown,
             ranks_shown != nullptr ? &*bayes_ranks : nullptr,
             post_hoc.wilcoxon);
       }}};
  std::string error;
  // First pass: a text that cannot be written ends the run while no output has been committed yet.
  for (const Output& output : outputs) {
    if (!output.path.empty() &&
        !output.staged.Write(output.path, output.make(), &error)) {
      Print(err, "BLAD", output.path, {0, error});
      return 1;
    }
  }
  // Second pass, entered only when all requested outputs were written in full.
  for (const Output& output : outputs) {
    if (!output.path.empty() && !output.staged.Commit(&error)) {
      Print(err, "BLAD", output.path, {0, error});
      return 1;
    }
  }
  // Built as one string and printed after the files, so a run that failed on an output prints no
  // table that looks like success.
  std::string table = Table_text(files) + Repetitions_text(files, labels) +
                      Measures_text(files, labels);
  if (compare) table += Comparison_text(comparisons);
  if (options.ranks && ranked) {
    table += Ranks_text(ranks) + Post_hoc_text(ranks, post_hoc);
  }
  if (ranks_shown != nullptr) {
    table += Bayesian_ranks_text(ranks, *bayes_ranks);
  }
  // The flush is part of the check: output is buffered, so a full disk or similar trouble may show
  // up only then.
  if (std::fputs(table.c_str(), out) < 0 || std::fflush(out) != 0) {
    return 1;
  }
  // Nothing to report: no file holds a complete block.
  const bool nothing =
      std::all_of(files.begin(), files.end(),
                  [](const Result_file& file) { return file.blocks.empty(); });
  return nothing ? 3 : 0;
}

}  // namespace qen
