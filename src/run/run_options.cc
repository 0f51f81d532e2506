/*
 * Builds the settings of a run by giving each caller's option precedence over its environment
 * variable. Settings_of calls getenv and hands the raw text, possibly null, to one small parser
 * per setting; most parsers treat an empty value like an unset one. Text that a parser with a
 * warnings list does not know is reported there and replaced by a default, so a bad variable does
 * not stop the run.
 */
#include "run/run_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "core/text.h"
#include "fast/cd_index.h"
#include "fast/kernel.h"

namespace qen {
namespace {

constexpr long kMostThreads = 1024;

int Cores() {
  // hardware_concurrency may return 0 when the number is not known; one thread is used then.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

// QEN_THREADS when it holds a positive number (at most kMostThreads),
// otherwise every core the machine has.
int Threads_of(const char* setting) {
  if (setting != nullptr) {
    // Only leading digits count here: "8x" gives 8, and text without a number gives 0 and falls
    // through to the cores. A number too large for long comes back as the largest long, which the
    // cap turns into 1024 before the cast to int.
    const long threads = std::strtol(setting, nullptr, 10);
    if (threads > 0) return static_cast<int>(std::min(threads, kMostThreads));
  }
  return Cores();
}

// The warning for a QEN_THREADS that Threads_of does not take as it
// stands, with what is used instead; empty when it is unset, empty or a
// number from 1 to kMostThreads.
std::string Thread_setting_warning(const char* setting) {
  if (setting == nullptr || *setting == '\0') return "";
  char* end = nullptr;
  // strtol reports overflow only through errno and leaves it alone on success, so it has to be
  // cleared first.
  errno = 0;
  const long threads = std::strtol(setting, &end, 10);
  // The whole text must be one number: digits were found, nothing follows them, and the value fits
  // a long.
  const bool whole = end != setting && *end == '\0' && errno == 0;
  if (whole && threads > 0 && threads <= kMostThreads) return "";
  const int used = Threads_of(setting);
  // The ending must agree with Threads_of: "8x" is reported as unknown but 8 threads are used,
  // while "0" or "abc" falls back to the number of cores. "2000" passes as a whole number and gets
  // the message about the limit, with 1024 used.
  const std::string instead = threads > 0
                                  ? Format("uzyto %d", used)
                                  : Format("uzyto %d (liczba rdzeni)", used);
  if (whole && threads > kMostThreads) {
    return Format("QEN_THREADS: %s watkow to wiecej niz %ld; ", setting,
                  kMostThreads) +
           instead;
  }
  return Format(
             "QEN_THREADS: nieznana wartosc '%s' (liczba watkow od 1 do "
             "%ld); ",
             setting, kMostThreads) +
         instead;
}

Index_use Index_of(const char* setting, std::vector<std::string>* warnings) {
  if (setting == nullptr || *setting == '\0') return Index_use::kLarge;
  // The comparison is exact and case-sensitive, so "OFF" draws the warning and leaves the default.
  if (std::strcmp(setting, "off") == 0) return Index_use::kOff;
  if (std::strcmp(setting, "all") == 0) return Index_use::kAll;
  warnings->push_back(
      "QEN_INDEX: nieznana wartosc '" + std::string(setting) +
      "' (off lub all); drzewo k-d sluzy jak domyslnie, dla CD od " +
      std::to_string(Cd_index::kCrossover) + " przykladow");
  return Index_use::kLarge;
}

Kernel_form Kernel_of(const char* setting, std::vector<std::string>* warnings) {
  if (setting == nullptr || *setting == '\0') return Kernel_form::kAvx2;
  if (std::strcmp(setting, "scalar") == 0) return Kernel_form::kScalar;
  // The text names the forms that Avx2_forms reports for the default request, so the user reads
  // which ones apply; the returned value is kAvx2 either way.
  warnings->push_back(
      "QEN_KERNEL: nieznana wartosc '" + std::string(setting) +
      "' (scalar); uzyto " +
      (Avx2_forms(Kernel_form::kAvx2) ? "postaci AVX2" : "postaci skalarnych") +
      ", jak domyslnie");
  return Kernel_form::kAvx2;
}

Evaluation_choice Evaluation_of(const char* setting,
                                std::vector<std::string>* warnings) {
  if (setting == nullptr || *setting == '\0') {
    return Evaluation_choice::automatic;
  }
  const std::string_view value(setting);
  if (value == "literal") return Evaluation_choice::literal;
  if (value == "fast") return Evaluation_choice::fast;
  warnings->push_back("QEN_EVALUATION: nieznana wartosc '" +
                      std::string(setting) +
                      "' (literal lub fast); uzyto fast");
  return Evaluation_choice::automatic;
}

std::size_t Split_cd_of(const char* setting) {
  if (setting != nullptr) {
    // Takes leading digits like Threads_of, but without a cap; zero, negative or non-numeric text
    // ends as 0.
    const long least = std::strtol(setting, nullptr, 10);
    if (least > 0) return static_cast<std::size_t>(least);
  }
  return 0;
}

}  // namespace

Run_settings Settings_of(const Run_options& options,
                         std::vector<std::string>* warnings) {
  Run_settings settings;
  // A positive option is taken as it is, without the kMostThreads cap; QEN_THREADS is then not
  // read and cannot cause a warning.
  if (options.threads > 0) {
    settings.threads = options.threads;
  } else {
    const char* setting = std::getenv("QEN_THREADS");
    settings.threads = Threads_of(setting);
    const std::string warning = Thread_setting_warning(setting);
    if (!warning.empty()) warnings->push_back(warning);
  }
  // The environment is consulted only when the option is unset, so a bad variable that the caller
  // overrides gives no warning. The next two settings work the same way.
  settings.index = options.index ? *options.index
                                 : Index_of(std::getenv("QEN_INDEX"), warnings);
  settings.kernel = options.kernel
                        ? *options.kernel
                        : Kernel_of(std::getenv("QEN_KERNEL"), warnings);
  settings.evaluation =
      options.evaluation
          ? *options.evaluation
          : Evaluation_of(std::getenv("QEN_EVALUATION"), warnings);
  settings.split_cd = options.split_cd
                          ? *options.split_cd
                          : Split_cd_of(std::getenv("QEN_SPLIT_CD"));
  // Being set is enough: an empty value or "0" also turns the counting on.
  settings.count_pairs = options.count_pairs
                             ? *options.count_pairs
                             : std::getenv("QEN_COUNT_PAIRS") != nullptr;
  // An empty path in the option still counts as set and hides QEN_PREDICTIONS. With neither given,
  // the default of Run_settings stays.
  if (options.predictions) {
    settings.predictions = *options.predictions;
  } else if (const char* setting = std::getenv("QEN_PREDICTIONS")) {
    settings.predictions = setting;
  }
  return settings;
}

}  // namespace qen
