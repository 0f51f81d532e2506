// The fast evaluation: the same splits, learners and tests as the literal
// readers and learners of the other modules, to the last byte of output,
// but on examples read once and held as rows of codes, with the
// similarities of one example to the whole CD computed in blocks, the
// neighbour list ranked instead of built, the independent
// classifications (the test, and Qen1's trace) spread over threads, and
// each classification of Qen2 to Qen4's learning against a large CD split
// over them by ranges of the CD.
//
// The temporary files are still written for every split, as the literal
// evaluation writes them; what the learner and the test read from them is
// taken from memory, with the values the files would give back.
#ifndef QEN_ENGINE_H_
#define QEN_ENGINE_H_

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/output.h"
#include "core/random.h"
#include "core/records.h"
#include "core/run_settings.h"
#include "core/scanner.h"
#include "core/split_evaluator.h"
#include "fast/encoding.h"

namespace qen {

class Engine final : public Split_evaluator {
 public:
  // Reads the examples of the data file `is` and releases its text, which
  // nothing reads again. settings.threads bounds the threads of the
  // parallel parts, and the kernel, index and split settings choose how
  // the work is done (the output is the same under each); threads that
  // cannot be started are warned of on `warnings` (when not null). When
  // `places` holds the places of the example values in the text of `is`
  // (Get_range made them), the values are taken from there instead of read
  // again; the places are released.
  Engine(TExample_Base& EB, Scanner& is, const Run_settings& settings,
         std::FILE* warnings = nullptr, Example_places* places = nullptr);
  ~Engine() override;

  // Whether the fast evaluation reproduces the literal one for this data
  // file: it needs attributes. Repeated names are served as the literal
  // lookups by name serve them: the statistics record that a name finds
  // first, the first decision attribute for the statistics and the class
  // counts, the last one for the verdicts.
  static bool Applies(const TExample_Base& EB);

  unsigned long long pairs() const override;

  // The split's lines come from memory, as the data file's examples were
  // read once.
  [[nodiscard]] bool Write_split(const Training_mask& training, Sink& set1,
                                 Sink& set2, std::string* error) override;
  [[nodiscard]] bool Learn_and_test(const Training_mask& training, Sink& os,
                                    const Evaluation& e, Random& random,
                                    Split_result* result,
                                    std::string* error) override;
  void Delete_CD() override;

 private:
  // The codes of the examples whose values stand at `places` in `text`.
  void Code_places(const std::string& text, Example_places& places);

  class State;
  std::unique_ptr<State> state_;
};

}  // namespace qen

#endif  // QEN_ENGINE_H_
