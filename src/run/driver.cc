// About 700 lines: the steps of a run share the result file, its error
// texts and the checks of the call that this file makes.
#include "run/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/config.h"
#include "core/data_file.h"
#include "core/files.h"
#include "core/interrupt.h"
#include "core/output.h"
#include "core/predictions.h"
#include "core/random.h"
#include "core/records.h"
#include "core/scanner.h"
#include "core/temporary_files.h"
#include "core/text.h"
#include "fast/parallel.h"
#include "literal/acceptance.h"
#include "run/evaluation.h"
#include "run/progress.h"
#include "run/usage.h"

namespace qen {
namespace {

int Stop(std::FILE* console, const std::string& error_line,
         const char* usage = "") {
  std::fputs(error_line.c_str(), console);
  std::fputs(kBanner, console);
  std::fputs(usage, console);
  std::fputs("PROGRAM zatrzymany!\n", console);
  std::fflush(console);
  return 1;
}

int Stop_with(std::FILE* console, const std::string& message) {
  return Stop(console, "BLAD - " + message + "\n");
}

std::string Write_failure(const std::string& path, int error_number) {
  return path + ": nie mozna zapisac pliku wynikowego (" +
         System_reason(error_number) + ")";
}

// How the messages name the predictions file.
std::string Predictions_named(const std::string& path) {
  return path + ": plik przewidywan (QEN_PREDICTIONS)";
}

// "qen.cfg:<line>" for the field that fills `slot`.
std::string Where(const Cfg& cfg, std::size_t slot) {
  const int line =
      cfg.field_line[static_cast<std::size_t>(Field_of_slot(slot))];
  return line > 0 ? "qen.cfg:" + std::to_string(line) : std::string("qen.cfg");
}

// The largest data file that is read from a pipe or a device.
constexpr std::size_t kDataLimit = kInputLimit;

// The result file. It is opened at the start without being emptied, and
// emptied only when the evaluations begin: a run that fails before leaves
// a file that existed as it was, and a new one as the run would have
// written it.
class Result_file {
 public:
  bool Open(const std::string& path) {
    path_ = path;
    struct stat status;
    existed_ = ::stat(path.c_str(), &status) == 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    file_.reset(::fdopen(fd, "wb"));
    if (!file_) ::close(fd);
    return file_ != nullptr;
  }
  // Empties the file for the run's output.
  bool Begin(std::string* error) {
    struct stat status;
    const int fd = fileno(file_.get());
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        ::ftruncate(fd, 0) != 0) {
      *error = Write_failure(path_, errno);
      return false;
    }
    return true;
  }
  // A run that fails before Begin: a file made by this run gets `text`
  // (what the run had written up to its failure), an older one stays.
  void Abandon(const std::string& text) {
    if (existed_ || !file_) return;
    std::fwrite(text.data(), 1, text.size(), file_.get());
    std::fflush(file_.get());
  }
  std::FILE* file() const { return file_.get(); }
  // Closes the file; false when that fails.
  bool Close() { return std::fclose(file_.release()) == 0; }

 private:
  std::string path_;
  bool existed_ = false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
};

// A data file whose lines end in a bare carriage return reads as one long
// line; a failure to read it is explained by that.
std::string With_line_end_hint(const Scanner& is, const std::string& error) {
  const std::string& text = is.text();
  if (text.find('\n') != std::string::npos ||
      text.find('\r') == std::string::npos) {
    return error;
  }
  return is.name() +
         ":1: linie pliku koncza sie samym znakiem CR, bez LF; zapisz plik "
         "z koncami linii LF lub CR LF (blad odczytu: " +
         error + ")";
}

using Call = Planned_evaluation;

// Refuses settings that an enabled method cannot carry out, and warns of
// those it carries out in a way the user may not expect.
bool Check_settings(const Cfg& cfg, const std::vector<Call>& calls, long N,
                    std::FILE* warnings, std::string* error) {
  bool random = false, folds = false, leave_one_out = false, acceptance = false;
  for (const Call& call : calls) {
    random |= call.method == kRandomSplits;
    folds |= call.method == kCrossValidation;
    leave_one_out |= call.method == kLeaveOneOut;
    acceptance |= call.qen >= Learner::kQen3;
  }
  const struct {
    bool any;
    const char* what;
  } groups[] = {
      {cfg[kQen1] == 1 || cfg[kQen2] == 1 || cfg[kQen3] == 1 || cfg[kQen4] == 1,
       "zadnego algorytmu (pola 1-4)"},
      {cfg[kStandard] == 1 || cfg[kNN] == 1,
       "zadnej funkcji podobienstwa (pola 5-6)"},
      {cfg[kRandomSplits] == 1 || cfg[kCrossValidation] == 1 ||
           cfg[kLeaveOneOut] == 1,
       "zadnej metody testowania (pola 14, 17, 19)"},
  };
  for (const auto& group : groups) {
    if (!group.any) {
      std::fprintf(warnings,
                   "UWAGA - qen.cfg: nie wlaczono %s; nic nie zostanie "
                   "policzone\n",
                   group.what);
    }
  }
  if (calls.empty()) return true;
  struct Needed {
    bool needed;
    std::size_t slot;
    const char* meaning;
  };
  const Needed needed[] = {
      {acceptance, kAcceptLevel, "poziom ufnosci akceptacji"},
      {acceptance, kDropLevel, "poziom ufnosci usuwania"},
      {true, kKnn, "liczba sasiadow"},
      {cfg[kStatSwitch] == 1, kStat, "tryb statystyk"},
      {cfg[kMissingSwitch] == 1, kMissingMode, "tryb brakujacych wartosci"},
      {random, kSplitCount, "liczba podzialow losowych"},
      {random, kSplitPart, "procent przypadkow uczacych"},
      {folds, kFolds, "liczba foldow"},
  };
  for (const Needed& n : needed) {
    if (n.needed && !Has_number(cfg, n.slot)) {
      const auto field = static_cast<std::size_t>(Field_of_slot(n.slot));
      const char end = cfg.field_end[field];
      *error = Where(cfg, n.slot) +
               Format(": pole %zu (%s) nie zawiera liczby: '%s'", field,
                      n.meaning, cfg.field_text[field].c_str()) +
               (end == '\t' ? " (tabulator konczy tekst pola liczbowego; "
                              "przed liczba moga stac tylko spacje)"
                : end == '\n' || end == '\r'
                    ? " (koniec linii konczy tekst pola liczbowego)"
                    : "");
      return false;
    }
  }
  if (random && cfg[kSplitCount] < 1) {
    *error = Where(cfg, kSplitCount) +
             Format(
                 ": liczba podzialow losowych musi byc co najmniej 1, "
                 "jest %d",
                 cfg[kSplitCount]);
    return false;
  }
  if (random && (cfg[kSplitPart] < 0 || cfg[kSplitPart] > 100)) {
    *error = Where(cfg, kSplitPart) +
             Format(
                 ": procent przypadkow uczacych musi lezec miedzy 0 a 100, "
                 "jest %d",
                 cfg[kSplitPart]);
    return false;
  }
  if (folds && cfg[kFolds] < 1) {
    *error =
        Where(cfg, kFolds) +
        Format(": liczba foldow musi byc co najmniej 1, jest %d", cfg[kFolds]);
    return false;
  }
  if (leave_one_out && N < 1) {
    *error = Where(cfg, kLeaveOneOut) +
             ": leaving one out wymaga co najmniej jednego przypadku, "
             "plik danych nie ma zadnego";
    return false;
  }
  if (cfg[kStatSwitch] == 1 && (cfg[kStat] < 0 || cfg[kStat] > 2)) {
    *error =
        Where(cfg, kStat) +
        Format(": tryb statystyk musi byc 0, 1 lub 2, jest %d", cfg[kStat]);
    return false;
  }
  if (cfg[kMissingSwitch] == 1 &&
      (cfg[kMissingMode] < 0 || cfg[kMissingMode] > 2)) {
    *error = Where(cfg, kMissingMode) +
             Format(": tryb brakujacych wartosci musi byc 0, 1 lub 2, jest %d",
                    cfg[kMissingMode]);
    return false;
  }
  if (cfg[kKnn] < 1) {
    std::fprintf(
        warnings,
        "UWAGA - %s: liczba sasiadow '%s' daje %d, mniej niz 1; "
        "glosuje 1 sasiad\n",
        Where(cfg, kKnn).c_str(),
        cfg.field_text[static_cast<std::size_t>(Field_of_slot(kKnn))].c_str(),
        cfg[kKnn]);
  }
  if (folds && cfg[kFolds] > N) {
    std::fprintf(warnings,
                 "UWAGA - %s: liczba foldow %d jest wieksza niz liczba "
                 "przypadkow %ld; puste foldy licza sie z dokladnoscia 0\n",
                 Where(cfg, kFolds).c_str(), cfg[kFolds], N);
  }
  if (acceptance) {
    for (std::size_t slot : {kAcceptLevel, kDropLevel}) {
      if (Significance_level(cfg[slot]) < 0) {
        std::fprintf(warnings,
                     "UWAGA - %s: poziom ufnosci %d nie wystepuje w tabeli "
                     "(55, 60, 67, 70, 75, 80, 85, 90, 95, 97, 99); "
                     "uzyto z = -1.0\n",
                     Where(cfg, slot).c_str(), cfg[slot]);
      }
    }
  }
  return true;
}

// Refuses a result file that is the data file itself or the working
// directory's qen.cfg, and a data or result file that is one of the
// temporary files of the working directory: each of them would be
// overwritten and the user's data or settings lost. The same holds for a
// predictions file (`predictions_path`, empty for none), which must not be
// the result file either.
bool Check_paths(const std::string& data_path, const std::string& result_path,
                 const std::string& predictions_path, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The head of the result file names both files on a line of their own,
  // which such a name would break.
  for (const std::string* path : {&data_path, &result_path}) {
    if (path->find('\n') != std::string::npos) {
      std::string shown;
      for (const char c : *path)
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
      *error = shown +
               ": nazwa pliku zawiera znak konca linii (\\n), a naglowek "
               "pliku wynikowego zapisuje ja w jednej linii; zmien nazwe "
               "pliku";
      return false;
    }
  }
  if (Same_file(data_path, result_path)) {
    *error = result_path + ": plik wynikowy jest plikiem danych " + data_path +
             "; jego zapis zniszczylby dane";
    return false;
  }
  if (Same_file(result_path, (fs::current_path(ec) / "qen.cfg").string())) {
    *error = result_path +
             ": plik wynikowy jest plikiem konfiguracyjnym qen.cfg katalogu "
             "roboczego; jego zapis zniszczylby ustawienia";
    return false;
  }
  for (const char* temporary : {"set1.txt", "set2.txt", "set3.txt"}) {
    for (const std::string* path : {&data_path, &result_path}) {
      if (Same_file(*path, (fs::current_path(ec) / temporary).string())) {
        *error = *path + ": to plik tymczasowy " + temporary +
                 " katalogu roboczego, ktory program nadpisuje i usuwa";
        return false;
      }
    }
  }
  if (predictions_path.empty()) return true;
  const std::string named = Predictions_named(predictions_path);
  const struct {
    std::string file;
    std::string what;
  } taken[] = {
      {data_path,
       "jest plikiem danych " + data_path + "; jego zapis zniszczylby dane"},
      {result_path, "jest plikiem wynikowym " + result_path +
                        "; jeden zapis zniszczylby drugi"},
      {(fs::current_path(ec) / "qen.cfg").string(),
       "jest plikiem konfiguracyjnym qen.cfg katalogu roboczego; jego zapis "
       "zniszczylby ustawienia"},
      {(fs::current_path(ec) / "set1.txt").string(),
       "to plik tymczasowy set1.txt katalogu roboczego, ktory program "
       "nadpisuje i usuwa"},
      {(fs::current_path(ec) / "set2.txt").string(),
       "to plik tymczasowy set2.txt katalogu roboczego, ktory program "
       "nadpisuje i usuwa"},
      {(fs::current_path(ec) / "set3.txt").string(),
       "to plik tymczasowy set3.txt katalogu roboczego, ktory program "
       "nadpisuje i usuwa"},
  };
  for (const auto& t : taken) {
    if (Same_file(predictions_path, t.file)) {
      *error = named + " " + t.what;
      return false;
    }
  }
  return true;
}

// Examples sorted by class make contiguous folds that miss classes, and
// learners that read in file order see one class after another.
void Warn_of_class_order(const std::vector<Call>& calls, const Cfg& cfg, long N,
                         const std::string& data_path, std::FILE* warnings) {
  bool folds = false, in_file_order = false;
  for (const Call& call : calls) {
    folds |= call.method == kCrossValidation && cfg[kFolds] < N;
    in_file_order |= call.qen >= Learner::kQen2;
  }
  if (folds) {
    std::fprintf(warnings,
                 "UWAGA - %s: przyklady sa uporzadkowane wedlug klasy; "
                 "kolejne foldy nie zawieraja wszystkich klas (qen-convert "
                 "--stratify %d %s ...)\n",
                 data_path.c_str(), cfg[kFolds], data_path.c_str());
  } else if (in_file_order) {
    std::fprintf(warnings,
                 "UWAGA - %s: przyklady sa uporzadkowane wedlug klasy; QEN2, "
                 "QEN3 i QEN4 ucza sie w kolejnosci pliku (qen-convert "
                 "--shuffle %s ...)\n",
                 data_path.c_str(), data_path.c_str());
  }
}

// The NN similarity counts the attributes whose value texts are equal, and
// numbers with many distinct values are almost never equal: on them it
// tells examples apart by hardly anything.
void Warn_of_numbers_under_nn(const std::vector<Call>& calls,
                              const TExample_Base& EB,
                              const std::vector<long>& distinct,
                              const std::string& data_path,
                              std::FILE* warnings) {
  bool nn = false;
  for (const Call& call : calls) nn |= call.fs == Similarity_form::kNN;
  if (!nn) return;
  std::vector<std::string> names;
  for (std::size_t k = 0; k < distinct.size(); ++k) {
    if (distinct[k] > kManyDistinctValues) {
      names.push_back("'" + EB.attributes[k].name + "'");
    }
  }
  if (names.empty()) return;
  constexpr std::size_t kNamed = 4;
  std::string named;
  for (std::size_t i = 0; i < names.size() && i < kNamed; ++i) {
    named += (i == 0 ? "" : ", ") + names[i];
  }
  if (names.size() > kNamed) {
    named += Format(" i jeszcze %zu", names.size() - kNamed);
  }
  std::fprintf(warnings,
               "UWAGA - %s: %s %s %s wiecej niz %ld roznych wartosci; "
               "funkcja podobienstwa NN liczy udzial atrybutow o rownych "
               "tekstach wartosci, a takie liczby prawie nigdy nie sa rowne "
               "(standardowa funkcja podobienstwa porownuje ich odleglosc)\n",
               data_path.c_str(),
               names.size() == 1 ? "atrybut numeryczny" : "atrybuty numeryczne",
               named.c_str(), names.size() == 1 ? "ma" : "maja",
               kManyDistinctValues);
}

void Announce(std::FILE* console, const Call& call, const Cfg& cfg, long N) {
  std::fprintf(console, "QEN%d (%s)\n", Number(call.qen),
               call.fs == Similarity_form::kStandard
                   ? "standardowa funkcja podobienstwa"
                   : "funkcja podobienstwa NN");
  if (call.method == kRandomSplits) {
    std::fprintf(console,
                 " %d - podzialow losowych, %d - procent przypadkow "
                 "uczacych\n",
                 cfg[kSplitCount], cfg[kSplitPart]);
  } else if (call.method == kCrossValidation) {
    std::fprintf(console, " %d - fold cross validation\n", cfg[kFolds]);
  } else {
    std::fprintf(console, " Leaving one out (%ld)\n", N);
  }
}

// How many splits a call runs, and how the progress line names it.
long Split_count(const Call& call, const Cfg& cfg, long N) {
  if (call.method == kRandomSplits) return cfg[kSplitCount];
  if (call.method == kCrossValidation) return cfg[kFolds];
  return N;
}

std::string Progress_label(const Call& call, const Cfg& cfg, long N) {
  std::string label =
      Format("QEN%d %s ", Number(call.qen),
             call.fs == Similarity_form::kStandard ? "standardowa" : "NN");
  if (call.method == kRandomSplits) {
    label +=
        Format("%d x podzial losowy %d%%", cfg[kSplitCount], cfg[kSplitPart]);
  } else if (call.method == kCrossValidation) {
    label += Format("%d-fold CV", cfg[kFolds]);
  } else {
    label += Format("leave-one-out (%ld)", N);
  }
  return label;
}

// The message of an exception that ends a run.
std::string Failure_of(const std::exception& exception) {
  if (dynamic_cast<const std::bad_alloc*>(&exception) != nullptr) {
    return "za malo pamieci, aby kontynuowac obliczenia";
  }
  if (const auto* system = dynamic_cast<const std::system_error*>(&exception)) {
    const int reason = system->code().value();
    return "blad systemu: " +
           (reason == EAGAIN ? std::string("brak zasobow (limit procesow lub "
                                           "pamieci)")
                             : System_reason(reason));
  }
  return std::string("blad wewnetrzny: ") + exception.what();
}

int Run_unguarded(const std::vector<std::string>& arguments, std::FILE* console,
                  std::FILE* warnings, const Run_options& options) {
  std::string failure;
  if (Explain(arguments, console, &failure)) {
    return failure.empty() ? 0 : Stop_with(console, failure);
  }
  if (arguments.size() != 2) {
    return Stop(console, "BLAD - Zle wywolanie!\n",
                "Wywolanie : QEN <Plik zawierajacy baze przypadkow> "
                "<Plik z rezultatami> \n");
  }
  const std::string& data_path = arguments[0];
  const std::string& result_path = arguments[1];
  // The environment is read here once; its warnings wait until the
  // evaluations are about to start.
  std::vector<std::string> setting_warnings;
  const Run_settings settings = Settings_of(options, &setting_warnings);
  const std::string& predictions_path = settings.predictions;

  Scanner is;
  std::string reason;
  if (!Scanner::Open_input(data_path, kDataLimit, &is, &reason)) {
    std::fprintf(warnings, "BLAD - %s: %s\n", data_path.c_str(),
                 reason.c_str());
    return Stop(console, "BLAD - Nie mozna otworzyc pliku zrodlowego!\n");
  }
  std::string error;
  if (!Check_paths(data_path, result_path, predictions_path, &error)) {
    return Stop_with(console, error);
  }
  Result_file result;
  if (!result.Open(result_path)) {
    return Stop(console, "BLAD - Nie mozna otworzyc pliku wynikowego!\n");
  }
  Cfg cfg;
  if (Read_config(cfg, &reason) == 1) {
    if (!reason.empty()) {
      std::fprintf(warnings, "BLAD - qen.cfg: %s\n", reason.c_str());
    }
    return Stop(console,
                "BLAD - Nie mozna otworzyc pliku konfiguracyjnego qen.cfg !\n");
  }
  if (cfg.fields_found < kConfigFields) {
    std::fprintf(warnings,
                 "UWAGA - qen.cfg: znaleziono %d z %d pol; brakujace "
                 "przelaczniki sa wylaczone, a liczby rowne 0\n",
                 cfg.fields_found, kConfigFields);
  }
  const bool screen = cfg[kScreen] == 1;
  if (screen) {
    std::fputs(kBanner, console);
    std::fputs("Start PROGRAMU!\n", console);
    std::fprintf(console, "Plik zrodlowy: %s\n", data_path.c_str());
    std::fprintf(console, "Plik wynikowy: %s\n", result_path.c_str());
    std::fputs("Czytam plik konfiguracyjny...\nOK\n", console);
    std::fputs("Tworze strukture CD...\n", console);
  }
  Install_interrupt_handlers();
  // The head waits in memory until the run is sure to start evaluating, so
  // that a run which fails before leaves an existing result file as it was.
  Sink head;
  head.Write(kBanner);
  head.Write(format::kDataLabel);
  head.Printf("%s\n", data_path.c_str());
  head.Write(format::kResultLabel);
  head.Printf("%s\n\n", result_path.c_str());
  std::optional<Sink> result_sink;

  std::optional<Progress> progress;
  auto fail = [&](const std::string& message) {
    if (progress) progress->Finish();
    if (result_sink) {
      result_sink->Flush();
    } else {
      result.Abandon(head.text());
    }
    if (const int signal_number = Interrupted()) {
      Stop_with(console, Format("przerwano sygnalem %d", signal_number));
      return 128 + signal_number;
    }
    return Stop_with(console, message);
  };

  try {
    TExample_Base EB;
    std::vector<std::string> data_warnings;
    if (screen) std::fputs("OK\nTworze strukture atrybutow...\n", console);
    if (!Read_attributes(is, EB, &error, &data_warnings)) {
      return fail(With_line_end_hint(is, error));
    }
    if (screen) {
      std::fputs("OK\nSprawdzam zakresy atrybutow numerycznych...\n", console);
    }
    Class_order order;
    // The distinct values are counted only for the warning of the NN
    // similarity, and only when it may run.
    std::vector<long> distinct;
    // The examples are walked in pieces on the threads; the fast
    // evaluation codes them from the places of their values.
    Example_places places;
    Range_walk walk;
    walk.run = [&settings](std::size_t pieces,
                           const std::function<void(std::size_t)>& work) {
      Parallel_for(pieces, settings.threads,
                   [&work](std::size_t piece, int) { work(piece); });
    };
    if (settings.evaluation != Evaluation_choice::literal) {
      walk.places = &places;
    }
    // A text of fewer than two pieces is cut into one piece per thread, of
    // at least kSmallPiece bytes, so that its walk is shared too (letter,
    // 1 MB, on 15 threads: 10 to 16 ms instead of about 24 in one piece).
    constexpr std::size_t kSmallPiece = std::size_t{64} << 10;
    const std::size_t text_bytes = is.text().size();
    if (text_bytes < 2 * walk.piece_bytes && settings.threads > 1) {
      walk.piece_bytes =
          std::max(kSmallPiece,
                   text_bytes / static_cast<std::size_t>(settings.threads) + 1);
    }
    if (!Get_range(is, EB, &error, &data_warnings, &order,
                   cfg[kNN] == 1 ? &distinct : nullptr, &walk)) {
      return fail(With_line_end_hint(is, error));
    }
    for (const std::string& warning : data_warnings) {
      std::fprintf(warnings, "UWAGA - %s\n", warning.c_str());
    }
    if (screen) std::fputs("OK\n", console);

    const std::vector<Call> calls = Run_plan(cfg);
    if (!Check_settings(cfg, calls, EB.Number_test_examples, warnings,
                        &error)) {
      return fail(error);
    }
    if (order.sorted()) {
      Warn_of_class_order(calls, cfg, EB.Number_test_examples, data_path,
                          warnings);
    }
    Warn_of_numbers_under_nn(calls, EB, distinct, data_path, warnings);

    // Two runs in one directory would share the temporary files.
    Working_directory_lock lock;
    if (!calls.empty() && !lock.Acquire()) {
      std::error_code ec;
      return fail(std::filesystem::current_path(ec).string() +
                  ": w tym katalogu roboczym pracuje juz inny program qen; "
                  "pliki tymczasowe set1.txt, set2.txt i set3.txt bylyby "
                  "wspolne, uruchom program w innym katalogu");
    }
    // The examples are read into the evaluator before the result file is
    // emptied, so that a run without the memory for them leaves it as it
    // was.
    std::unique_ptr<Split_evaluator> evaluator;
    if (!calls.empty()) {
      for (const std::string& warning : setting_warnings) {
        std::fprintf(warnings, "UWAGA - %s\n", warning.c_str());
      }
      evaluator =
          Make_split_evaluator(EB, is, &places, data_path, settings, warnings);
    }
    // A predictions file that cannot be made stops the run before the
    // result file is emptied.
    std::optional<Predictions_file> predictions;
    if (!predictions_path.empty()) {
      predictions.emplace();
      if (!predictions->Open(predictions_path, &error)) {
        return fail(Predictions_named(predictions_path) + ": " + error);
      }
    }
    if (!result.Begin(&error)) return fail(error);
    result_sink.emplace(result.file());
    Sink& os = *result_sink;
    os.Write(head.text());

    if (cfg[kListing] == 1) {
      if (screen) {
        std::fputs("Zapisuje strukture atrybutow do pliku wyjsciowego...\n",
                   console);
      }
      Save_attrib(os, EB);
      if (screen) std::fputs("OK\n", console);
    }
    if (screen)
      std::fputs("Rozpoczynam testowanie pliku wejsciowego...\n", console);

    Random random;
    if (!calls.empty() &&
        Progress::Wanted(fileno(warnings), fileno(console), screen)) {
      long total = 0;
      for (const Call& call : calls) {
        total += Split_count(call, cfg, EB.Number_test_examples);
      }
      // Without a thread for it, the run goes on without the line.
      try {
        progress.emplace(warnings, total);
      } catch (const std::system_error&) {
        progress.reset();
      }
    }
    for (const Call& call : calls) {
      if (screen) {
        Announce(console, call, cfg, EB.Number_test_examples);
        std::fflush(console);
      }
      if (progress) {
        progress->Begin(Progress_label(call, cfg, EB.Number_test_examples),
                        Split_count(call, cfg, EB.Number_test_examples));
      }
      Evaluation e;
      e.qen = call.qen;
      e.fs = call.fs;
      e.info = cfg[kInfo];
      e.screen = cfg[kScreen];
      e.accept_interval = cfg[kAcceptLevel];
      e.drop_interval = cfg[kDropLevel];
      e.knn = cfg[kKnn];
      // Both modes were checked to be 0, 1 or 2.
      e.stat = static_cast<Stat_mode>(cfg[kStat]);
      e.missing = static_cast<Missing_mode>(cfg[kMissingMode]);
      e.number = Split_count(call, cfg, EB.Number_test_examples);
      e.predictions = predictions ? &*predictions : nullptr;
      bool done;
      if (call.method == kRandomSplits) {
        e.part = cfg[kSplitPart];
        done = Test_EB2(EB, *evaluator, os, e, random, console,
                        progress ? &*progress : nullptr, &error);
      } else {
        done = Test_EB1(EB, *evaluator, os, e, random, console,
                        progress ? &*progress : nullptr, &error);
      }
      if (!done) return fail(error);
      if (!os.ok()) return fail(Write_failure(result_path, os.error_number()));
      if (predictions && !predictions->ok()) {
        return fail(Predictions_named(predictions_path) +
                    ": nie mozna zapisac pliku (" +
                    System_reason(predictions->error_number()) + ")");
      }
    }
    if (progress) progress->Finish();
    if (screen) {
      std::fputs("OK\n", console);
      std::fputs("Usuwam strukture atrybutow...\n", console);
    }
    EB.attributes.clear();  // Delete_attrib
    if (screen) std::fputs("OK\n", console);
    const bool written = os.Flush();
    const int write_error = os.error_number();
    os.Detach();
    if (!written) {
      result.Close();
      return Stop_with(console, Write_failure(result_path, write_error));
    }
    if (!result.Close()) {
      return Stop_with(console, Write_failure(result_path, errno));
    }
    if (predictions && !predictions->Commit(&error)) {
      return Stop_with(console,
                       Predictions_named(predictions_path) + ": " + error);
    }
    if (screen) std::fputs("Koniec PROGRAMU!\n", console);
    std::fflush(console);
    // For the benchmarks: how many similarity pairs the run needed.
    if (evaluator != nullptr && settings.count_pairs) {
      std::fprintf(warnings, "pairs %llu\n", evaluator->pairs());
    }
    return 0;
  } catch (const std::exception& exception) {
    // What the evaluations could not get (memory, a thread) stops the run
    // as any failure does: the temporary files are removed on the way
    // here, and the result file keeps what was written, or stays as it was
    // when the evaluations had not begun.
    return fail(Failure_of(exception));
  }
}

}  // namespace

int Run(const std::vector<std::string>& arguments, std::FILE* console,
        std::FILE* warnings, const Run_options& options) {
  try {
    return Run_unguarded(arguments, console, warnings, options);
  } catch (const std::exception& exception) {
    return Stop_with(console, Failure_of(exception));
  }
}

}  // namespace qen
