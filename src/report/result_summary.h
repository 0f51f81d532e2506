// A result file of the program as the report reads it: the head with the
// data file's name, and the summary blocks ("WYNIK"), one per evaluation,
// with their numbers kept as the texts written. Only lines inside a block
// are summary data; the detail lines between blocks are skipped.
//
// The blocks do not name their similarity function. It is taken from the
// run's qen.cfg, which fixes the whole sequence of blocks (standard, then
// NN; learners QEN1..QEN4; random splits, cross validation, leave-one-out),
// or, without it, inferred from the order of the blocks: the sequence of
// one function rises strictly in (learner, method), so a block that does
// not rise starts the NN blocks.
//
// Problems are returned as a line (0 for none) and a text; the caller puts
// the file name in front.
#ifndef QEN_RESULT_SUMMARY_H_
#define QEN_RESULT_SUMMARY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/result_format.h"
#include "report/measures.h"

namespace qen {

// The line of 48 "=" that opens and closes a summary block.
inline constexpr std::string_view kSummaryRule = format::kRule;

enum class Method { kRandomSplits = 0, kCrossValidation = 1, kLeaveOneOut = 2 };

enum class Similarity_function { kUnknown, kStandard, kNN };

struct Note {
  long line = 0;  // 0: the note is about the whole file
  std::string text;
};

// One split of an evaluation as its detail lines tell it, numbers as the
// texts written.
struct Split_score {
  long line = 0;       // the line of "Podzial:"
  std::string number;  // as the file numbers it (cross validation counts down)
  // The fold size of "Pozycja:.. - Ilosc:.." (cross validation only);
  // empty when not written.
  std::string test_examples;
  std::string cd_size;   // the learner's "Liczba przypadkow w CD"; may be empty
  std::string accuracy;  // "Dokladnosc klasyfikowania" of the split
  // The test trace "S:.. - C:correct WE:<class>": each test example's
  // class and verdict; empty without a test trace.
  Classification_counts trace;
};

struct Summary_block {
  long line = 0;    // the line of "WYNIK"
  int learner = 0;  // 1..4
  // "Metoda testowania : leaving one out": also written for a cross
  // validation with as many folds as examples.
  bool leaving_one_out = false;
  // The method as attributed: from the method line, except that a
  // "leaving one out" block may turn out to be a cross validation.
  Method method = Method::kCrossValidation;
  // The split or fold count of the method line; for "leaving one out" the
  // number of examples.
  std::string count;
  std::string percent;     // "Procent przypadkow uczacych" (random splits only)
  std::string attributes;  // "Ilosc atrybutow"
  std::string examples;    // "Ilosc przypadkow w bazie"
  std::string training;    // "Ilosc przypadkow uczacych"
  std::string cd_mean;     // "Srednia ilosc przypadkow w CD"
  std::string accuracy;    // "Dokladnosc klasyfikowania"
  std::string deviation;   // "Odchylenie standardowe"; empty when absent
  Similarity_function similarity = Similarity_function::kUnknown;
  // The splits from the detail lines before the block, one per split of
  // the method line; empty without detail lines.
  std::vector<Split_score> splits;
  // Measures beyond the accuracy, where the predictions file or the test
  // trace of the detail lines tells them.
  std::optional<Evaluation_measures> measures;
  // The runs merged into this block (repetitions of a cross validation,
  // their splits one after another); 0: the block of one run.
  int repetitions = 0;
};

struct Result_file {
  std::string path;  // as given to the report
  // The qen.cfg given with it (--config); empty: none.
  std::string config;
  std::string data_file;              // "Plik zrodlowy:" of the head
  std::vector<Summary_block> blocks;  // the complete blocks, in file order
  std::vector<Note> warnings;
  // Whether the file holds detail lines (a split header).
  bool details = false;
  // The result files merged into this one as repetitions of its data
  // file, in their order; empty: the file as read.
  std::vector<std::string> repetitions;
};

// Reads the head and every complete block of `text`, with the splits of
// each block when the file holds detail lines. An incomplete last block
// (the file ends inside it) is left out with a warning; so are the splits
// of a block whose split lines are incomplete or do not match its count. Fails
// on a text that does not begin with the program's banner, a malformed head,
// a block with a missing or malformed line, an accuracy (of a block or of a
// split) that is not a number from 0 to 100, and a line that holds a byte 0.
[[nodiscard]] bool Parse_result_file(std::string_view text, Result_file* file,
                                     Note* error);

// Reads the result file at `path` as Parse_result_file reads a text, line
// by line, so that only what the report keeps is held in memory (a few
// lines, the head, the blocks and their splits). A file that is not a
// regular one (a pipe, a device) is read only up to kInputLimit bytes and
// up to its first byte 0. Sets file->path.
[[nodiscard]] bool Read_result_file(const std::string& path, Result_file* file,
                                    Note* error);

// One block of a run as qen.cfg orders it.
struct Expected_block {
  Similarity_function similarity = Similarity_function::kStandard;
  int learner = 1;
  Method method = Method::kCrossValidation;
  long count = 0;    // splits or folds; unused for leave-one-out
  long percent = 0;  // random splits only
};

// The blocks that a run with `cfg` writes, in their order.
std::vector<Expected_block> Expected_blocks(const Cfg& cfg);

// Sets the similarity function (and the method of "leaving one out"
// blocks) of every block. With `cfg` the blocks must be the expected ones
// (fewer is a warning: an interrupted run); `config_name` names qen.cfg in
// the notes. Without `cfg` the functions are inferred; when there is only
// one sequence they stay unknown, with a warning. Also fails when blocks
// disagree in the number of attributes or examples, as one run's never do.
[[nodiscard]] bool Attribute_similarity(Result_file* file, const Cfg* cfg,
                                        const std::string& config_name,
                                        Note* error);

// Reads the qen.cfg at `path` as the program does (one that is not a
// regular file only up to kConfigLimit bytes and up to its first byte 0).
// Fails when it cannot be read or holds no field at all; a warning when
// fields are missing. The texts do not name the file.
[[nodiscard]] bool Load_run_config(const std::string& path, Cfg* cfg,
                                   std::string* error,
                                   std::vector<std::string>* warnings);

// "QEN1".."QEN4".
std::string Learner_name(int learner);
// "standardowa", "NN" or "?".
const char* Similarity_label(Similarity_function fs);

// The method as the report shows it: "10-fold cross validation", "leaving
// one out", "5 x podzial losowy 70%".
std::string Method_text(const Summary_block& block);
// The learner and the method: "QEN2, 10-fold cross validation".
std::string Describe(const Summary_block& block);

}  // namespace qen

#endif  // QEN_RESULT_SUMMARY_H_
