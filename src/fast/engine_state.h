// The state of the fast evaluation, in owners of one job each: the
// temporary-file lines (Set_lines), the decision classes of the verdict
// codes (Counted_classes), and the state of the evaluation of a split
// (Engine::State: the data set of codes, engine.cc, with the statistics
// gathered from it, gathered_statistics.h; the learners, fast_learners.cc,
// where one Qen3 or Qen4 learning is an Acceptance_learning of its own;
// the test of a CD, scoring.cc), which classifies through a Classifier
// (classifier.h).
// Only those files include it.
#ifndef QEN_ENGINE_STATE_H_
#define QEN_ENGINE_STATE_H_

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/predictions.h"
#include "core/records.h"
#include "fast/cd_index.h"
#include "fast/cd_store.h"
#include "fast/classifier.h"
#include "fast/encoding.h"
#include "fast/engine.h"
#include "fast/gathered_statistics.h"
#include "fast/kernel.h"
#include "fast/parallel.h"
#include "fast/ranking.h"

namespace qen {

// Below this many attribute comparisons a parallel region costs more than
// it saves.
inline constexpr double kParallelWork = 2e6;

// The example line of a temporary file: values joined by commas, an empty
// value written as "." when `dot_for_empty`.
void Append_line(std::string& line, const Value_codes& codes, const Code* row,
                 std::size_t width, bool dot_for_empty);

inline std::vector<char> Nominal_flags(const TExample_Base& EB) {
  std::vector<char> nominal;
  for (const TTAttribute& at : EB.attributes) nominal.push_back(at.Is_enum());
  return nominal;
}

// The temporary-file lines of the data examples, made at the first split
// and written from there in runs.
class Set_lines {
 public:
  // The example reader removes one final full stop each time it reads a
  // value: "x.." in the data file is read as "x.", written so to the
  // temporary files and read back from them as "x", the text of its code.
  // Notes the temporary-file text of such a value; they come in example
  // and attribute order. Every other value is written as the text of its
  // code ("." when that is empty).
  void Note_stop(std::size_t example, std::size_t attribute, std::string text) {
    stop_texts_.push_back({example, attribute, std::move(text)});
  }
  // Writes the line of each example of `data` to set1 when it is a
  // training example, else to set2; the lines are made at the first call,
  // on up to `threads` threads.
  void Write(const Rows& data, const Value_codes& codes, std::size_t width,
             const Training_mask& training, Sink& set1, Sink& set2,
             int threads);

 private:
  void Make(const Rows& data, const Value_codes& codes, std::size_t width,
            int threads);

  struct Stop_text {
    std::size_t example;
    std::size_t attribute;
    std::string text;
  };
  std::vector<Stop_text> stop_texts_;
  // Example i's line is text_[start_[i], start_[i + 1]).
  std::string text_;
  std::vector<std::size_t> start_;
};

// For each verdict code, the code of the same text as a decision value:
// the class whose count the literal lookup by text finds. It holds for the
// life of the engine, as codes are only ever added.
class Counted_classes {
 public:
  // The decision code of `code`, a code of the verdict attribute, its
  // text interned as a decision value the first time.
  Code Look_up(Value_codes& codes, std::size_t decision, std::size_t verdict,
               Code code) {
    const std::size_t c = static_cast<std::size_t>(code);
    if (c >= of_.size()) of_.resize(c + 1, -1);
    if (of_[c] < 0) of_[c] = codes.Intern(decision, codes.Text(verdict, code));
    return of_[c];
  }
  // The decision code of a verdict code looked up before.
  Code operator[](Code code) const {
    return of_[static_cast<std::size_t>(code)];
  }

 private:
  std::vector<Code> of_;  // -1 where not looked up yet
};

// What the evaluation of a split works on: the data set of codes, the CD,
// the statistics with their distance tables and repairs, and the learners
// and the test over them.
class Engine::State {
 public:
  State(TExample_Base& base, const Run_settings& settings,
        std::FILE* warning_file)
      : EB(base),
        workers(settings.threads, warning_file),
        codes(base),
        width(base.attributes.size()),
        nominal(Nominal_flags(base)),
        data(width),
        decision(base.decision),
        verdict(base.decision_copy),
        avx2(Avx2_forms(settings.kernel)),
        statistics(base, codes, decision),
        classifier(cd, codes, statistics.tables(), data, nominal, verdict,
                   workers, settings.split_cd, settings.index, avx2) {}

  TExample_Base& EB;
  Workers workers;
  Value_codes codes;
  std::size_t width;
  std::vector<char> nominal;  // per attribute: declared with a value list
  Rows data;                  // the values the temporary files give
  Set_lines set_lines;        // their lines in the temporary files
  // The decision attribute that the lookups find (the statistics, the
  // class counts, the repairs) and the one whose value a similarity walk
  // copies last (the verdicts): two attributes when the decision
  // attribute's name is declared more than once.
  std::size_t decision;
  std::size_t verdict;
  // Whether the kernel's AVX2 forms run (the plans carry it too).
  bool avx2;

  // The CD, in linking order, with the classification records.
  Cd_store cd;
  Gathered_statistics statistics;
  Classifier classifier;

  void Clear_cd() { cd.Clear(width, nominal); }

  void Add_to_cd(const Code* row, const Cd_record& record) {
    cd.Add(row, record, codes, &statistics.tables());
  }

  // Qen1 and Qen2.
  [[nodiscard]] bool Simple_learner(const std::vector<const Code*>& rows,
                                    const std::vector<long>& from, Sink& os,
                                    int fs, int info, long knn, int stat,
                                    bool keep_all, std::string* error);

  // Qen3 and Qen4, through one Acceptance_learning (fast_learners.cc),
  // which holds everything the learning keeps from example to example.
  [[nodiscard]] bool Acceptance_learner(const std::vector<const Code*>& rows,
                                        const std::vector<long>& from, Sink& os,
                                        int fs, float accept, float drop_z,
                                        int info, long knn, int stat,
                                        Random& random, bool weighted,
                                        std::string* error);

  void Save_cd(Sink& os) const;

  // Test: the share of test examples that the CD classifies correctly.
  // With `predictions`, each test example's row goes there, in order.
  bool Test(const std::vector<const Code*>& rows, Sink& os, int fs, int info,
            long knn, int stat, float* result, std::string* error,
            Predictions_file* predictions = nullptr);

 private:
  using Outcome = Classifier::Outcome;
  using Scratch = Classifier::Scratch;
  class Acceptance_learning;

  // Qen2 with one voter and statistics that stay as they are: a batch of
  // examples is classified at once against the CD as it stands, by ranges
  // over the team, and then each example, in order, against the examples
  // that those before it in the batch added, which follow the ranges in CD
  // order.
  [[nodiscard]] bool Learn_in_batches(const Similarity_plan& plan,
                                      const std::vector<const Code*>& rows,
                                      const std::vector<long>& from, Sink& os,
                                      int info, std::string* error);

  // Writes the texts of the pieces in order. When a signal left pieces
  // undone, writes those before the first one of them, as the examples
  // before the signal, and fails.
  static bool Write_done(const std::vector<std::string>& text,
                         const std::vector<char>& done, Sink& os,
                         std::string* error);

  // The decision classes of the verdict codes, for every Qen3 and Qen4
  // learning of the engine.
  Counted_classes counted_class;
};

}  // namespace qen

#endif  // QEN_ENGINE_STATE_H_
