// The texts of the result file that more than one module writes or reads:
// the head, the learners' traces, the split lines, the test, the CD
// listing and the summary block. Both evaluations write them, and
// qen-report reads the head, the split lines, the test verdicts, the CD
// listings and the summary block back, so each text is spelled here once:
// a line that the report reads by its labels is written through a format
// made of those labels (Line_format).
#ifndef QEN_RESULT_FORMAT_H_
#define QEN_RESULT_FORMAT_H_

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace qen::format {

// A printf format joined at compile time from the labels of its line and
// the conversions between them; it converts to the `const char*` that
// Printf takes.
class Line_format {
 public:
  consteval Line_format(std::initializer_list<std::string_view> parts) {
    std::size_t n = 0;
    for (const std::string_view part : parts) {
      // A format longer than kCapacity does not compile.
      for (const char c : part) text_[n++] = c;
    }
    text_[n] = '\0';
  }
  constexpr operator const char*() const { return text_; }

 private:
  static constexpr std::size_t kCapacity = 80;
  char text_[kCapacity + 1] = {};
};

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
// The size of the CD after learning, each learner's line by its label:
// Qen1 and Qen2, Qen3 (with the single byte 0xF3, an o-acute), Qen4.
inline constexpr std::string_view kCdSizeLabelSimple =
    "Liczba przypadkow w CD : ";
inline constexpr std::string_view kCdSizeLabelQen3 =
    "Liczba przypadk\363w w CD: ";
inline constexpr std::string_view kCdSizeLabelQen4 = "Liczba przypadkow w CD: ";
inline constexpr Line_format kCdSizeLineSimple{"\n", kCdSizeLabelSimple,
                                               "%ld\n"};
inline constexpr Line_format kCdSizeLineQen3{"\n", kCdSizeLabelQen3, "%ld\n"};
inline constexpr Line_format kCdSizeLineQen4{"\n", kCdSizeLabelQen4, "%ld\n"};

inline constexpr char kCdListHead[] =
    "\n-------------Przypadki przyjete do CD-----------------\n";
inline constexpr char kCdListTail[] =
    "----------------------Koniec CD-----------------------\n";

// The listing of the numeric statistics (written only when missing values
// are replaced).
inline constexpr char kNumericStatisticsHead[] =
    "\n-------Wykaz srednich wartosci atrybutow ilosciowych-------\n";

inline constexpr char kTestHead[] = "\n---------testowanie CD-------------\n";
// Similarity of the nearest neighbour, verdict, decision of the example.
inline constexpr std::string_view kTestSimilarityLabel = "S:";
inline constexpr std::string_view kTestVerdictLabel = " - C:";
inline constexpr std::string_view kTestDecisionLabel = " WE:";
inline constexpr Line_format kTestLine{kTestSimilarityLabel, "%f",
                                       kTestVerdictLabel,    "%s",
                                       kTestDecisionLabel,   "%s\n"};
// The verdicts of the test line (and of the learners' traces).
inline constexpr char kCorrect[] = "correct";
inline constexpr char kIncorrect[] = "incorrect";
inline constexpr char kTestTail[] =
    "---------koniec testowania CD-------------\n\n";

// The lines of one split before its learning: its number (cross validation
// counts down), and for cross validation the fold's first example and
// size; after its test, its accuracy (kAccuracyLabel, below).
inline constexpr std::string_view kSplitLabel = "Podzial: ";
inline constexpr Line_format kSplitLine{"\n\n", kSplitLabel, "%ld\n"};
inline constexpr std::string_view kFoldStartLabel = "Pozycja:";
inline constexpr std::string_view kFoldSizeLabel = " - Ilosc:";
inline constexpr Line_format kFoldLine{kFoldStartLabel, "%ld", kFoldSizeLabel,
                                       "%ld\n"};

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

// The accuracy of one split, under the label of the summary's accuracy.
inline constexpr Line_format kSplitAccuracyLine{"\n", kAccuracyLabel, "%.2f\n"};

}  // namespace qen::format

#endif  // QEN_RESULT_FORMAT_H_
