/*
 * Runs the configured evaluation of one learner as a series of train-and-test splits and writes
 * its summary block. Test_EB1 and Test_EB2 each supply a callable that picks the training mask of
 * split i and hands it to Run_split, which cuts the temporary files and then learns and tests.
 * Run_splits drives that callable and passes each Split_result to Finish_split, which adds it to
 * the shared Sums and cleans up before the next split. The summary is written from Sums only when
 * all splits have succeeded; a failure returns false.
 */
#include "run/evaluation.h"

#include <cmath>
#include <string>

#include "core/interrupt.h"
#include "core/result_format.h"
#include "core/splitting.h"
#include "core/temporary_files.h"
#include "core/text.h"
#include "fast/engine.h"
#include "literal/literal_evaluator.h"
#include "literal/statistics.h"
#include "run/progress.h"

namespace qen {
namespace {

// Totals of one evaluation, filled split by split in Finish_split and read once by
// Write_summary_tail.
struct Sums {
  float accur = 0.0f;
  float accur2 = 0.0f;
  float cd_number = 0.0f;
  // Whether every split so far had the same accuracy: the float sums can
  // leave a small positive v for equal accuracies such as 66.67, whose
  // spread is still 0.
  bool all_equal = true;
  // Holds a real accuracy only once splits is above 0.
  float first = 0.0f;
  long splits = 0;

  // Accuracies 50 and 100 give accur 150, accur2 12500 and all_equal false.
  void Add(float result) {
    if (splits++ == 0) {
      first = result;
    } else if (result != first) {
      all_equal = false;
    }
    // The arithmetic is done in double, but each total goes back into a float after every split.
    // Totals kept in double could print different digits in the summary.
    accur = F(static_cast<double>(accur) + static_cast<double>(result));
    accur2 = F(static_cast<double>(accur2) +
               static_cast<double>(result) * static_cast<double>(result));
  }
};

// The end of a split: the sums, the accuracy line, releasing the CD, the
// statistics listings and removing the temporary files.
bool Finish_split(TExample_Base& EB, Sink& os, const Evaluation& e,
                  std::FILE* console, Split_evaluator& evaluator,
                  Progress* progress, const Split_result& result, Sums& sums,
                  std::string* error) {
  sums.cd_number = F(static_cast<double>(sums.cd_number) +
                     static_cast<double>(result.cd_size));
  sums.Add(result.accuracy);
  if (e.info != 1) {
    os.Printf(format::kSplitAccuracyLine, static_cast<double>(result.accuracy));
  }
  // Accuracy and CD size were already copied into the result, so the CD can be released here,
  // before the next split learns its own.
  EB.CD.clear();
  evaluator.Delete_CD();
  if (e.screen == 1) {
    std::fputc('#', console);
    std::fflush(console);
  }
  // The listing travels in the result as text, which lets it follow the accuracy line although it
  // was gathered earlier.
  os.Write(result.statistics);
  // These conditions must match those in Prepare_statistics, so that only structures that were
  // created are reset.
  if (e.stat != Stat_mode::kNone || e.missing != Missing_mode::kNone) {
    Reset_stat_struct(EB);
  }
  if (e.missing != Missing_mode::kNone) Reset_nstat_struct(EB);
  if (!Remove_temporary(kTrainingFile, error) ||
      !Remove_temporary(kTestFile, error)) {
    return false;
  }
  if (e.missing == Missing_mode::kBeforeLearning &&
      !Remove_temporary(kRepairedFile, error))
    return false;
  if (progress != nullptr) progress->Split_done();
  return true;
}

// One split: `header` writes what comes before its examples are cut, and
// `after` what follows; then the split is learned and tested.
template <typename Header, typename After>
bool Run_split(Split_evaluator& evaluator, const Training_mask& training,
               Sink& os, const Evaluation& e, Random& random,
               Split_result* result, std::string* error, Header header,
               After after) {
  {
    // The inner block ends the life of both outputs before learning starts. Closing them
    // explicitly first lets a failed close stop the split with an error.
    Temporary_output set1(kTrainingFile);
    Temporary_output set2(kTestFile);
    if (!set1.opened(error) || !set2.opened(error)) return false;
    // Called only once both files are open, so a failed open leaves no split line in the results.
    header();
    if (!evaluator.Write_split(training, set1.sink(), set2.sink(), error)) {
      return false;
    }
    // Reached only after a successful cut; Test_EB1 relies on this to move on to its next fold.
    after();
    if (!set1.Close(error) || !set2.Close(error)) return false;
  }
  return evaluator.Learn_and_test(training, os, e, random, result, error);
}

// Builds the statistics structures that the settings need before the first
// split.
void Prepare_statistics(TExample_Base& EB, const Evaluation& e) {
  // Missing-value handling needs the general statistics too, even when no statistics listing was
  // asked for.
  if (e.stat != Stat_mode::kNone || e.missing != Missing_mode::kNone)
    Create_stat_struct(EB);
  if (e.missing != Missing_mode::kNone) Create_nstat_struct(EB);
}

void Release_statistics(TExample_Base& EB, const Evaluation& e,
                        std::FILE* console) {
  // Ends the row of '#' marks that Finish_split printed, one per split.
  if (e.screen == 1) {
    std::fputc('\n', console);
    std::fflush(console);
  }
  if (e.stat != Stat_mode::kNone || e.missing != Missing_mode::kNone)
    Delete_stat(EB);
  if (e.missing != Missing_mode::kNone) Delete_nstat(EB);
}

void Write_summary_tail(Sink& os, const TExample_Base& EB, const Evaluation& e,
                        double training, const Sums& sums) {
  // The divisor of both means, so at least one split must have been run.
  const double n = static_cast<double>(e.number);
  os.Write(format::kAttributesLabel);
  os.Printf("%ld\n", EB.Number_attrib);
  os.Write(format::kExamplesLabel);
  os.Printf("%ld\n", EB.Number_test_examples);
  os.Write(format::kTrainingLabel);
  os.Printf("%.0f\n", training);
  os.Write(format::kCdMeanLabel);
  os.Printf("%.2f\n", static_cast<double>(sums.cd_number) / n);
  os.Write(format::kAccuracyLabel);
  os.Printf("%.2f\n", static_cast<double>(sums.accur) / n);
  // A single split has no spread, and n - 1 would be 0.
  if (e.number > 1) {
    // 0.8 times the sample standard deviation of the split accuracies.
    const double v =
        static_cast<double>(sums.accur2) -
        static_cast<double>(sums.accur) * static_cast<double>(sums.accur) / n;
    os.Write(format::kSpreadLabel);
    // Accuracies 50 and 100 give v = 12500 - 22500 / 2 = 1250 and print 0.8 * sqrt(1250) = 28.28.
    // The test also keeps a v that rounding made negative away from the square root.
    if (v > 0 && !sums.all_equal) {
      os.Printf("%.2lf\n", 0.8 * std::sqrt(v / (n - 1)));
    } else {
      os.Write("0.00\n");
    }
  }
  os.Write(format::kRule);
  os.Put('\n');
}

void Write_summary_head(Sink& os, int qen) {
  os.Put('\n');
  os.Write(format::kRule);
  os.Put('\n');
  os.Write(format::kWynik);
  os.Put('\n');
  os.Write(format::kLearnerLabel);
  // The line break belongs to the number: outside 1 to 4 neither is written.
  if (qen >= 1 && qen <= 4) os.Printf("%d\n", qen);
}

// The e.number splits of an evaluation: `one(i, &result)` cuts, learns
// and tests split i; the statistics structures live from before the first
// split to after the last.
template <typename One>
bool Run_splits(TExample_Base& EB, Split_evaluator& evaluator, Sink& os,
                const Evaluation& e, std::FILE* console, Progress* progress,
                Sums* sums, std::string* error, One one) {
  Prepare_statistics(EB, e);
  for (long i = 0; i < e.number; ++i) {
    // Made anew for each split, the guard goes out of scope on every way out of the loop body,
    // early returns included.
    Temporary_files_guard guard(e.missing == Missing_mode::kBeforeLearning);
    if (!Check_interrupt(error)) return false;
    Split_result result;
    // A split that fails to learn or test never reaches Finish_split, so it adds nothing to the
    // sums.
    if (!one(i, &result) || !Finish_split(EB, os, e, console, evaluator,
                                          progress, result, *sums, error)) {
      return false;
    }
  }
  Release_statistics(EB, e, console);
  return true;
}

}  // namespace

std::unique_ptr<Split_evaluator> Make_split_evaluator(
    TExample_Base& EB, Scanner& is, Example_places* places,
    const std::string& data_path, const Run_settings& settings,
    std::FILE* warnings) {
  // The literal choice skips the engine altogether. Any other choice takes the engine where it
  // applies, and only an explicit request for the fast one warns when falling back.
  if (settings.evaluation != Evaluation_choice::literal) {
    if (Engine::Applies(EB)) {
      return std::make_unique<Engine>(EB, is, settings, warnings, places);
    }
    if (settings.evaluation == Evaluation_choice::fast) {
      std::fprintf(warnings,
                   "UWAGA - QEN_EVALUATION=fast: szybka ocena nie obsluguje "
                   "pliku %s (brak atrybutow); uzyto oceny doslownej\n",
                   data_path.c_str());
    }
  }
  // The literal evaluator is not given the places, so their contents are dropped here.
  if (places != nullptr) *places = Example_places{};
  return std::make_unique<Literal_evaluator>(EB, is);
}

bool Test_EB1(TExample_Base& EB, Split_evaluator& evaluator, Sink& os,
              const Evaluation& e, Random& random, std::FILE* console,
              Progress* progress, std::string* error) {
  const long N = EB.Number_test_examples;
  // First example of the current fold, counted from 1. The fold callable changes it by reference,
  // so folds must run in ascending i.
  long cur_pos = 1;
  Sums sums;
  if (e.predictions != nullptr) {
    e.predictions->Begin_evaluation(
        e.qen, e.fs,
        e.number == N
            ? std::string(format::kLeaveOneOut)
            : std::to_string(e.number) + std::string(format::kFoldsSuffix));
  }
  // Splits are numbered downwards: with 10 folds, i = 0 is reported as 10 and i = 9 as 1.
  const auto fold = [&](long i, Split_result* result) {
    const long size = Fold_size(N, e.number, i, cur_pos);
    const Training_mask training = Fold_mask(N, cur_pos, size);
    if (e.predictions != nullptr)
      e.predictions->Begin_split(e.number - i, training);
    return Run_split(
        evaluator, training, os, e, random, result, error,
        [&] {
          if (e.info != 1) os.Printf(format::kSplitLine, e.number - i);
        },
        [&] {
          if (e.info != 1) {
            os.Printf(format::kFoldLine, cur_pos, size);
          }
          // Must come after the fold line, which prints the old start. A fold of 15 starting at 1
          // puts the next start at 16.
          cur_pos += size;
        });
  };
  if (!Run_splits(EB, evaluator, os, e, console, progress, &sums, error,
                  fold)) {
    return false;
  }
  Write_summary_head(os, Number(e.qen));
  os.Write(format::kMethodLabel);
  if (e.number == N) {
    os.Write(format::kLeaveOneOut);
    os.Put('\n');
  } else {
    os.Printf("%ld", e.number);
    os.Write(format::kFoldsSuffix);
    os.Put('\n');
  }
  // The mean training size, as folds may differ in size: 150 examples in 10 folds give 150 - 15 =
  // 135, and leave-one-out gives 149.
  Write_summary_tail(os, EB, e,
                     static_cast<double>(N) -
                         static_cast<double>(N) / static_cast<double>(e.number),
                     sums);
  return true;
}

bool Test_EB2(TExample_Base& EB, Split_evaluator& evaluator, Sink& os,
              const Evaluation& e, Random& random, std::FILE* console,
              Progress* progress, std::string* error) {
  const long N = EB.Number_test_examples;
  Sums sums;
  if (e.predictions != nullptr) {
    e.predictions->Begin_evaluation(
        e.qen, e.fs,
        std::to_string(e.number) + std::string(format::kRandomSuffix));
  }
  const auto draw = [&](long i, Split_result* result) {
    // The mask comes from the same generator that is then passed on to learning, so changing the
    // order of these steps can change the splits drawn.
    const Training_mask training = Random_mask(N, e.part, random);
    // Random splits are numbered upwards from 1, unlike the folds of Test_EB1.
    if (e.predictions != nullptr) e.predictions->Begin_split(i + 1, training);
    return Run_split(
        evaluator, training, os, e, random, result, error,
        [&] {
          if (e.info != 1) os.Printf(format::kSplitLine, i + 1);
        },
        [] {});
  };
  if (!Run_splits(EB, evaluator, os, e, console, progress, &sums, error,
                  draw)) {
    return false;
  }
  Write_summary_head(os, Number(e.qen));
  os.Write(format::kMethodLabel);
  os.Printf("%ld", e.number);
  os.Write(format::kRandomSuffix);
  os.Write(" \n");
  // The training size that follows is the nominal share, not a count from the masks: 150 examples
  // at 70 percent give 105.
  os.Write(format::kPartLabel);
  os.Printf("%ld\n", e.part);
  Write_summary_tail(
      os, EB, e, static_cast<double>(N) * (static_cast<double>(e.part) / 100.0),
      sums);
  return true;
}

}  // namespace qen
