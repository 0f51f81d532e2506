/*
 * Runs one split from temporary files and reports accuracy, CD size and statistics. Write_split
 * puts the two parts of the data file into separate outputs; Learn_and_test then reads the
 * training and test files back, prepares statistics and missing values, runs the chosen learner
 * and tests the CD it leaves in the shared TExample_Base. The CD stays there until Delete_CD
 * empties it or another learner run starts. A step that fails ends the chain with false.
 */
#include "literal/literal_evaluator.h"

#include <cstring>

#include "core/data_file.h"
#include "core/interrupt.h"
#include "core/result_format.h"
#include "core/temporary_files.h"
#include "core/text.h"
#include "literal/acceptance.h"
#include "literal/learners.h"
#include "literal/missing_values.h"
#include "literal/neighbours.h"
#include "literal/statistics.h"

namespace qen {
namespace {

bool Open_input(const char* name, Scanner* scanner, std::string* error) {
  std::string reason;
  if (Scanner::Open(name, scanner, &reason)) return true;
  *error = std::string(name) + ": nie mozna odczytac pliku tymczasowego (" +
           reason + ")";
  return false;
}

// A split's learning and test, once set1.txt and set2.txt are written.
bool Learn_and_test_files(TExample_Base& EB, Sink& os, const Evaluation& e,
                          Random& random, float* result, std::string* error) {
  Scanner training;
  Scanner test;
  if (!Open_input(kTrainingFile, &training, error)) return false;
  if (!Open_input(kTestFile, &test, error)) return false;
  if (e.missing != Missing_mode::kNone &&
      !Make_nstatistics(training, EB, error))
    return false;
  // Statistics are needed up front in two cases: the similarity is to use them from the first
  // example on, or missing values are to be filled from them.
  if (e.stat == Stat_mode::kBeforeLearning ||
      e.missing != Missing_mode::kNone) {
    if (!Make_statistics(training, EB, error)) return false;
    if (e.missing == Missing_mode::kBeforeLearning) {
      Temporary_output repaired(kRepairedFile);
      if (!repaired.opened(error)) return false;
      // The repaired copy has to be closed before it is reopened for reading, so that buffered
      // output reaches the file. After this, `training` reads the repaired examples.
      if (!Make_missing_value_free_file(training, EB, repaired.sink(), error) ||
          !repaired.Close(error) ||
          !Open_input(kRepairedFile, &training, error)) {
        return false;
      }
    }
    // In this mode the counts made above served only to fill missing values. The learner counts
    // the examples again as it reads them, so without the reset each one would count twice.
    if (e.stat == Stat_mode::kWhileLearning) Reset_stat_struct(EB);
  }
  if (!Check_interrupt(error)) return false;
  bool learned = true;
  switch (e.qen) {
    case Learner::kQen1:
    case Learner::kQen2:
      learned = (e.qen == Learner::kQen1 ? Qen1 : Qen2)(
          EB, training, os, Number(e.fs), e.info, e.knn, Number(e.stat), error);
      break;
    case Learner::kQen3:
    case Learner::kQen4:
      learned = (e.qen == Learner::kQen3 ? Qen3 : Qen4)(
          EB, training, os, Number(e.fs), Significance_level(e.accept_interval),
          Significance_level(e.drop_interval), e.info, e.knn, Number(e.stat),
          random, error);
      break;
    default:
      break;
  }
  if (!learned || !Check_interrupt(error)) return false;
  // Comes before Save_CD so that the listing and the test both see the filled values, while the
  // learner itself worked with the gaps.
  if (e.missing == Missing_mode::kAfterLearning) Delete_missing_value_in_CD(EB);
  if (e.info != 1) Save_CD(os, EB);
  // The form depends on the learner as well as on fs, since Qen4 switches to the weighted
  // similarity only in its own copy of fs.
  return Test(EB, test, os, Number(Test_form(e.qen, e.fs)), e.info, e.knn,
              Number(e.stat), Number(e.missing), result, error, e.predictions);
}

}  // namespace

bool Test(TExample_Base& EB, Scanner& is, Sink& os, int fs, int info, long knn,
          int stat, int missing, float* result, std::string* error,
          Predictions_file* predictions) {
  // Examples met with an empty CD still raise `count` and so lower the percentage. 3 correct out
  // of 4 give 75.
  long count = 0;
  long correct_count = 0;
  is.rewind();
  std::string decision_in;
  std::string decision_cd;
  if (info != 1) os.Write(format::kTestHead);
  TTExample_Group example;
  while (Next_example(is)) {
    ++count;
    if (!Check_interrupt(error)) return false;
    if (!Read_example(is, example, EB.Number_attrib, error)) return false;
    // The gaps are filled before the list is built, since the similarities are computed from these
    // values.
    if (missing != 0) Delete_missing_value_in_example(EB, example);
    const Neighbour_list list = Build_list(EB, example, fs, stat, decision_in,
                                           decision_cd, nullptr, 0, 0, nullptr);
    Prediction row;
    row.cd_empty = list.empty();
    if (!list.empty()) {
      const char* classification = Get_answer(list, decision_in, knn);
      if (info != 1) {
        os.Printf(format::kTestLine,
                  static_cast<double>(list.front().similarity), classification,
                  decision_in.c_str());
      }
      row.correct = std::strcmp(classification, kCorrect) == 0;
      if (row.correct) ++correct_count;
    }
    // A row goes out for each test example, even with an empty CD; in that case only klasa and
    // cd_empty are set here.
    if (predictions != nullptr) {
      row.klasa = example.values[EB.decision_copy];
      if (!list.empty()) {
        const Vote_detail detail = Get_vote_detail(list, knn);
        // The vote can end without a class, so the pointer is checked before it is read.
        row.predicted = detail.predicted != nullptr;
        if (row.predicted) row.predicted_class = *detail.predicted;
        row.top = list.front().similarity;
        row.tied = static_cast<std::size_t>(detail.tied);
        row.tie_classes = detail.tie_classes;
      }
      predictions->Add(row);
    }
  }
  if (info != 1) os.Write(format::kTestTail);
  *result = count == 0 ? 0.0f
                       : F(100.0 * (static_cast<double>(correct_count) /
                                    static_cast<double>(count)));
  return true;
}

void Save_CD(Sink& os, const TExample_Base& EB) {
  os.Write(format::kCdListHead);
  const std::size_t size = EB.CD.size();
  for (std::size_t position = 1; position <= size; ++position) {
    // Goes by list position, not by storage index: examples stored as a, b, c are listed as 1:a,
    // 2:c, 3:b. The printed numbers match number_in_CD in the neighbour lists.
    const TTExample_Group& ex = EB.CD[List_index(position, size)];
    os.Printf("%zu:", position);
    for (std::size_t i = 0; i < ex.values.size(); ++i) {
      if (i > 0) os.Put(',');
      os.Write(ex.values[i]);
    }
    os.Put('\n');
  }
  os.Write(format::kCdListTail);
}

// Both objects are held by reference and must outlive the evaluator.
Literal_evaluator::Literal_evaluator(TExample_Base& EB, Scanner& is)
    : EB_(EB), is_(is) {}

bool Literal_evaluator::Write_split(const Training_mask& training, Sink& set1,
                                    Sink& set2, std::string* error) {
  // The qen:: is needed because the member of the same name hides the free function.
  return qen::Write_split(is_, set1, set2, EB_.Number_attrib, training, error);
}

// The mask goes unused, because the split is already fixed in the files. Write_split therefore has
// to run first, and its output must be readable on disk by now.
bool Literal_evaluator::Learn_and_test(const Training_mask&, Sink& os,
                                       const Evaluation& e, Random& random,
                                       Split_result* result,
                                       std::string* error) {
  if (!Learn_and_test_files(EB_, os, e, random, &result->accuracy, error)) {
    return false;
  }
  result->cd_size = EB_.Number_CD_examples;
  result->statistics = Statistics_listings(EB_, e);
  return true;
}

// Number_CD_examples keeps its value here; the learners reset it together with the CD when a run
// starts.
void Literal_evaluator::Delete_CD() { EB_.CD.clear(); }

}  // namespace qen
