#include "evaluation.h"

#include <cmath>
#include <cstring>

#include "acceptance.h"
#include "data_file.h"
#include "engine.h"
#include "interrupt.h"
#include "learners.h"
#include "missing_values.h"
#include "progress.h"
#include "splitting.h"
#include "statistics.h"
#include "temporary_files.h"
#include "text.h"

namespace qen {
namespace {

bool Open_input(const char* name, Scanner* scanner, std::string* error) {
  std::string reason;
  if (Scanner::Open(name, scanner, &reason)) return true;
  *error = std::string(name) + ": nie mozna odczytac pliku tymczasowego (" +
           reason + ")";
  return false;
}

struct Sums {
  float accur = 0.0f;
  float accur2 = 0.0f;
  float cd_number = 0.0f;
  // Whether every split so far had the same accuracy: the float sums can
  // leave a small positive v for equal accuracies such as 66.67, whose
  // spread is still 0.
  bool all_equal = true;
  float first = 0.0f;
  long splits = 0;

  void Add(float result) {
    if (splits++ == 0) {
      first = result;
    } else if (result != first) {
      all_equal = false;
    }
    accur = F(static_cast<double>(accur) + static_cast<double>(result));
    accur2 = F(static_cast<double>(accur2) +
               static_cast<double>(result) * static_cast<double>(result));
  }
};

// Steps 4 to 11 of a split, once set1.txt and set2.txt are written.
bool Learn_and_test(TExample_Base& EB, Sink& os, const Evaluation& e,
                    Random& random, float* result, std::string* error) {
  Scanner training;
  Scanner test;
  if (!Open_input(kTrainingFile, &training, error)) return false;
  if (!Open_input(kTestFile, &test, error)) return false;
  if (e.missing != 0 && !Make_nstatistics(training, EB, error)) return false;
  if (e.stat == 2 || e.missing != 0) {
    if (!Make_statistics(training, EB, error)) return false;
    if (e.missing == 2) {
      Temporary_output repaired(kRepairedFile);
      if (!repaired.opened(error)) return false;
      if (!Make_missing_value_free_file(training, EB, repaired.sink(), error) ||
          !repaired.Close(error) ||
          !Open_input(kRepairedFile, &training, error)) {
        return false;
      }
    }
    if (e.stat == 1) Reset_stat_struct(EB);
  }
  if (!Check_interrupt(error)) return false;
  bool learned = true;
  switch (e.qen) {
    case 1:
      learned = Qen1(EB, training, os, e.fs, e.info, e.knn, e.stat, error);
      break;
    case 2:
      learned = Qen2(EB, training, os, e.fs, e.info, e.knn, e.stat, error);
      break;
    case 3:
      learned = Qen3(EB, training, os, e.fs,
                     Significance_level(e.accept_interval),
                     Significance_level(e.drop_interval), e.info, e.knn,
                     e.stat, random, error);
      break;
    case 4:
      learned = Qen4(EB, training, os, e.fs,
                     Significance_level(e.accept_interval),
                     Significance_level(e.drop_interval), e.info, e.knn,
                     e.stat, random, error);
      break;
    default:
      break;
  }
  if (!learned || !Check_interrupt(error)) return false;
  if (e.missing == 1) Delete_missing_value_in_CD(EB);
  if (e.info != 1) Save_CD(os, EB);
  return Test(EB, test, os, e.qen == 4 ? e.fs + 2 : e.fs, e.info, e.knn,
              e.stat, e.missing, result, error);
}

// Steps 10 to 19: the sums, the accuracy line, releasing the CD, the
// statistics listings and removing the temporary files.
bool Finish_split(TExample_Base& EB, Sink& os, const Evaluation& e,
                  std::FILE* console, Engine* engine, Progress* progress,
                  float result, Sums& sums, std::string* error) {
  sums.cd_number = F(static_cast<double>(sums.cd_number) +
                     static_cast<double>(EB.Number_CD_examples));
  sums.Add(result);
  if (e.info != 1) {
    os.Printf("\nDokladnosc klasyfikowania : %.2f\n",
              static_cast<double>(result));
  }
  EB.CD.clear();  // Delete_CD
  if (engine != nullptr) engine->Delete_CD();
  if (e.screen == 1) {
    std::fputc('#', console);
    std::fflush(console);
  }
  if (e.stat != 0 || e.missing != 0) {
    if (e.info != 1) Save_statistics(os, EB);
    Reset_stat_struct(EB);
  }
  if (e.missing != 0) {
    if (e.info != 1) Save_nstatistics(os, EB);
    Reset_nstat_struct(EB);
  }
  if (!Remove_temporary(kTrainingFile, error) ||
      !Remove_temporary(kTestFile, error)) {
    return false;
  }
  if (e.missing == 2 && !Remove_temporary(kRepairedFile, error)) return false;
  if (progress != nullptr) progress->Split_done();
  return true;
}

// Opens set1.txt and set2.txt, lets `choose` write the split header and
// mark the training part, writes the split as Div or Div2 would, lets
// `after` write what follows the split, and closes both files.
template <typename Choose, typename After>
bool Write_split(const Engine& engine, const std::vector<char>& training,
                 std::string* error, Choose choose, After after) {
  Temporary_output set1(kTrainingFile);
  Temporary_output set2(kTestFile);
  if (!set1.opened(error) || !set2.opened(error)) return false;
  choose();
  engine.Write_split(training, set1.sink(), set2.sink());
  after();
  return set1.Close(error) && set2.Close(error);
}

// Builds the statistics structures that the settings need before the first
// split.
void Prepare_statistics(TExample_Base& EB, const Evaluation& e) {
  if (e.stat != 0 || e.missing != 0) Create_stat_struct(EB);
  if (e.missing != 0) Create_nstat_struct(EB);
}

void Release_statistics(TExample_Base& EB, const Evaluation& e,
                        std::FILE* console) {
  if (e.screen == 1) {
    std::fputc('\n', console);
    std::fflush(console);
  }
  if (e.stat != 0 || e.missing != 0) Delete_stat(EB);
  if (e.missing != 0) Delete_nstat(EB);
}

void Write_summary_tail(Sink& os, const TExample_Base& EB, const Evaluation& e,
                        double training, const Sums& sums) {
  const double n = static_cast<double>(e.number);
  os.Printf("Ilosc atrybutow : %ld\n", EB.Number_attrib);
  os.Printf("Ilosc przypadkow w bazie : %ld\n", EB.Number_test_examples);
  os.Printf("Ilosc przypadkow uczacych : %.0f\n", training);
  os.Printf("Srednia ilosc przypadkow w CD : %.2f\n",
            static_cast<double>(sums.cd_number) / n);
  os.Printf("Dokladnosc klasyfikowania : %.2f\n",
            static_cast<double>(sums.accur) / n);
  if (e.number > 1) {
    // 0.8 times the sample standard deviation of the split accuracies.
    const double v = static_cast<double>(sums.accur2) -
                     static_cast<double>(sums.accur) *
                         static_cast<double>(sums.accur) / n;
    if (v > 0 && !sums.all_equal) {
      os.Printf("Odchylenie standardowe : %.2lf\n",
                0.8 * std::sqrt(v / (n - 1)));
    } else {
      os.Write("Odchylenie standardowe : 0.00\n");
    }
  }
  os.Write("================================================\n");
}

void Write_summary_head(Sink& os, int qen) {
  os.Write("\n================================================\nWYNIK\n");
  os.Write("Algorytm : QEN");
  if (qen >= 1 && qen <= 4) os.Printf("%d\n", qen);
}

}  // namespace

bool Test(TExample_Base& EB, Scanner& is, Sink& os, int fs, int info,
          long knn, int stat, int missing, float* result, std::string* error) {
  long count = 0;
  long correct_count = 0;
  is.rewind();
  std::string decision_in;
  std::string decision_cd;
  if (info != 1) os.Write("\n---------testowanie CD-------------\n");
  TTExample_Group example;
  while (Next_example(is)) {
    ++count;
    if (!Check_interrupt(error)) return false;
    if (!Read_example(is, example, EB.Number_attrib, error)) return false;
    if (missing != 0) Delete_missing_value_in_example(EB, example);
    const Neighbour_list list = Build_list(EB, example, fs, stat, decision_in,
                                           decision_cd, nullptr, 0, 0, nullptr);
    if (!list.empty()) {
      const char* classification = Get_answer(list, decision_in, knn);
      if (info != 1) {
        os.Printf("S:%f - C:%s WE:%s\n",
                  static_cast<double>(list.front().similarity), classification,
                  decision_in.c_str());
      }
      if (std::strcmp(classification, kCorrect) == 0) ++correct_count;
    }
  }
  if (info != 1) os.Write("---------koniec testowania CD-------------\n\n");
  *result = count == 0 ? 0.0f
                       : F(100.0 * (static_cast<double>(correct_count) /
                                    static_cast<double>(count)));
  return true;
}

void Save_CD(Sink& os, const TExample_Base& EB) {
  os.Write("\n-------------Przypadki przyjete do CD-----------------\n");
  const std::size_t size = EB.CD.size();
  for (std::size_t position = 1; position <= size; ++position) {
    const TTExample_Group& ex = EB.CD[List_index(position, size)];
    os.Printf("%zu:", position);
    for (std::size_t i = 0; i < ex.values.size(); ++i) {
      if (i > 0) os.Put(',');
      os.Write(ex.values[i]);
    }
    os.Put('\n');
  }
  os.Write("----------------------Koniec CD-----------------------\n");
}

bool Test_EB1(TExample_Base& EB, Scanner& is, Sink& os, const Evaluation& e,
              Random& random, std::FILE* console, Engine* engine,
              Progress* progress, std::string* error) {
  const long N = EB.Number_test_examples;
  const long dist = e.number > 0 ? N / e.number : 0;
  long cur_pos = 1;
  Sums sums;
  Prepare_statistics(EB, e);
  for (long i = 0; i < e.number; ++i) {
    Temporary_files_guard guard(e.missing == 2);
    if (!Check_interrupt(error)) return false;
    const long size = (e.number - i) * dist + cur_pos <= N ? dist + 1 : dist;
    float result = 0.0f;
    if (engine != nullptr) {
      std::vector<char> training(static_cast<std::size_t>(N), 1);
      const bool written = Write_split(*engine, training, error, [&] {
        if (e.info != 1) os.Printf("\n\nPodzial: %ld\n", e.number - i);
        for (long c = cur_pos; c < cur_pos + size && c <= N; ++c) {
          training[static_cast<std::size_t>(c - 1)] = 0;
        }
      }, [&] {
        if (e.info != 1) os.Printf("Pozycja:%ld - Ilosc:%ld\n", cur_pos, size);
        cur_pos += size;
      });
      if (!written ||
          !engine->Learn_and_test(training, os, e, random, &result, error)) {
        return false;
      }
    } else {
      {
        Temporary_output training(kTrainingFile);
        Temporary_output test(kTestFile);
        if (!training.opened(error) || !test.opened(error)) return false;
        if (e.info != 1) os.Printf("\n\nPodzial: %ld\n", e.number - i);
        if (!Div(is, training.sink(), test.sink(), EB.Number_attrib, cur_pos,
                 size, error)) {
          return false;
        }
        if (e.info != 1) os.Printf("Pozycja:%ld - Ilosc:%ld\n", cur_pos, size);
        cur_pos += size;
        if (!training.Close(error) || !test.Close(error)) return false;
      }
      if (!Learn_and_test(EB, os, e, random, &result, error)) return false;
    }
    if (!Finish_split(EB, os, e, console, engine, progress, result, sums,
                      error)) {
      return false;
    }
  }
  Release_statistics(EB, e, console);
  Write_summary_head(os, e.qen);
  os.Write("Metoda testowania : ");
  if (e.number == N) {
    os.Write("leaving one out\n");
  } else {
    os.Printf("%ld-fold cross validation\n", e.number);
  }
  Write_summary_tail(
      os, EB, e,
      static_cast<double>(N) -
          static_cast<double>(N) / static_cast<double>(e.number),
      sums);
  return true;
}

bool Test_EB2(TExample_Base& EB, Scanner& is, Sink& os, const Evaluation& e,
              Random& random, std::FILE* console, Engine* engine,
              Progress* progress, std::string* error) {
  const long N = EB.Number_test_examples;
  Sums sums;
  Prepare_statistics(EB, e);
  for (long i = 0; i < e.number; ++i) {
    Temporary_files_guard guard(e.missing == 2);
    if (!Check_interrupt(error)) return false;
    float result = 0.0f;
    if (engine != nullptr) {
      std::vector<char> training(static_cast<std::size_t>(N), 0);
      const bool written = Write_split(*engine, training, error, [&] {
        if (e.info != 1) os.Printf("\n\nPodzial: %ld\n", i + 1);
        for (long number : create_listTN(N, e.part, random)) {
          training[static_cast<std::size_t>(number - 1)] = 1;
        }
      }, [] {});
      if (!written ||
          !engine->Learn_and_test(training, os, e, random, &result, error)) {
        return false;
      }
    } else {
      {
        Temporary_output training(kTrainingFile);
        Temporary_output test(kTestFile);
        if (!training.opened(error) || !test.opened(error)) return false;
        if (e.info != 1) os.Printf("\n\nPodzial: %ld\n", i + 1);
        if (!Div2(is, training.sink(), test.sink(), EB.Number_attrib, N,
                  e.part, random, error)) {
          return false;
        }
        if (!training.Close(error) || !test.Close(error)) return false;
      }
      if (!Learn_and_test(EB, os, e, random, &result, error)) return false;
    }
    if (!Finish_split(EB, os, e, console, engine, progress, result, sums,
                      error)) {
      return false;
    }
  }
  Release_statistics(EB, e, console);
  Write_summary_head(os, e.qen);
  os.Printf("Metoda testowania : %ld razy podzial losowy \n", e.number);
  os.Printf("Procent przypadkow uczacych : %ld\n", e.part);
  Write_summary_tail(
      os, EB, e,
      static_cast<double>(N) * (static_cast<double>(e.part) / 100.0), sums);
  return true;
}

}  // namespace qen
