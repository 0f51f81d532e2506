// The texts of the result file that more than one module writes or reads:
// the head, the learners' traces, the test, the CD listing and the summary
// block. Both evaluations write them, and qen-report reads the head and the
// summary block back, so each text is spelled here once.
#ifndef QEN_RESULT_FORMAT_H_
#define QEN_RESULT_FORMAT_H_

#include <cstddef>
#include <string_view>

namespace qen::format {

// The program's title lines, followed by an empty line.
inline constexpr char kBanner[] =
    "Program QEN - implementacja algorytmow QEN1, QEN2, QEN3 i QEN4\n"
    "Wersja 2.0 (beta)\n"
    "\n";
// The length of the first line of `text`, without its line feed.
constexpr std::size_t First_line_length(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\n') ++length;
  return length;
}
// The first line of the banner, without its line feed.
inline constexpr std::string_view kBannerLine(kBanner,
                                              First_line_length(kBanner));
inline constexpr char kDataLabel[] = "Plik zrodlowy: ";
inline constexpr char kResultLabel[] = "Plik wynikowy: ";

// A learner's trace: its head (the learner's name) and one line per
// training example (similarity and verdict).
inline constexpr char kLearnerHead[] =
    "\n---------przetwarzanie algorytmu %s-------------\n";
inline constexpr char kTraceLine[] = "%f - %s\n";
// The trace line of Qen3 (whether an acceptable example classified) and of
// Qen4.
inline constexpr char kAcceptableTraceLine[] = "%f - %s Akceptowalny:%d\n";
inline constexpr char kAcceptanceTraceLine[] = "%f - %s Akceptacja:%d\n";
inline constexpr char kLearnerTail[] =
    "---------koniec przetwarzania algorytmu %s-------------\n\n";
// The size of the CD after learning: Qen1 and Qen2, Qen3, Qen4.
inline constexpr char kCdCountSimple[] = "\nLiczba przypadkow w CD : %ld\n";
inline constexpr char kCdCountQen3[] = "\nLiczba przypadkow w CD: %ld\n";
inline constexpr char kCdCountQen4[] = "\nLiczba przypadk\363w w CD: %ld\n";

inline constexpr char kCdListHead[] =
    "\n-------------Przypadki przyjete do CD-----------------\n";
inline constexpr char kCdListTail[] =
    "----------------------Koniec CD-----------------------\n";

inline constexpr char kTestHead[] = "\n---------testowanie CD-------------\n";
// Similarity of the nearest neighbour, verdict, decision of the example.
inline constexpr char kTestLine[] = "S:%f - C:%s WE:%s\n";
inline constexpr char kTestTail[] =
    "---------koniec testowania CD-------------\n\n";

// The summary block: the labels in their order.
inline constexpr std::string_view kRule =
    "================================================";
inline constexpr std::string_view kWynik = "WYNIK";
inline constexpr std::string_view kLearnerLabel = "Algorytm : QEN";
inline constexpr std::string_view kMethodLabel = "Metoda testowania : ";
// The methods after kMethodLabel: leave-one-out, "<k>" kFoldsSuffix,
// "<n>" kRandomSuffix " ".
inline constexpr std::string_view kLeaveOneOut = "leaving one out";
inline constexpr std::string_view kFoldsSuffix = "-fold cross validation";
inline constexpr std::string_view kRandomSuffix = " razy podzial losowy";
inline constexpr std::string_view kPartLabel = "Procent przypadkow uczacych : ";
inline constexpr std::string_view kAttributesLabel = "Ilosc atrybutow : ";
inline constexpr std::string_view kExamplesLabel =
    "Ilosc przypadkow w bazie : ";
inline constexpr std::string_view kTrainingLabel =
    "Ilosc przypadkow uczacych : ";
inline constexpr std::string_view kCdMeanLabel =
    "Srednia ilosc przypadkow w CD : ";
inline constexpr std::string_view kAccuracyLabel =
    "Dokladnosc klasyfikowania : ";
inline constexpr std::string_view kSpreadLabel = "Odchylenie standardowe : ";

}  // namespace qen::format

#endif  // QEN_RESULT_FORMAT_H_
