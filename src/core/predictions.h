// The predictions file: one CSV row (RFC 4180) per test classification of
// a run, in the order in which the run tests its examples, after a header
// row. A row names the evaluation (learner, similarity function and test
// method, in the result file's words), the split as the result file
// numbers it, the test example's position in the data file (from 1), its
// class, the class that holds a strict majority of the voters (empty when
// none does or the CD is empty), whether the vote counts it correct, the
// highest similarity as the test trace prints it, how many CD examples
// share that similarity and whether they carry more than one class.
//
// The rows are streamed, through a bounded buffer, into a file staged
// beside its target (Streamed_file): only Commit, at the end of a run that
// completed, puts it under its name.
#ifndef QEN_PREDICTIONS_H_
#define QEN_PREDICTIONS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/output.h"
#include "core/settings.h"
#include "core/splitting.h"

namespace qen {

inline constexpr char kPredictionsHeader[] =
    "algorytm,podobienstwo,metoda,podzial,przypadek,klasa,przewidziana,"
    "poprawna,podobienstwo_max,remis,remis_klas\n";

// What the vote over one test example's neighbour list gives.
struct Prediction {
  std::string_view klasa;  // the example's class
  bool cd_empty = false;   // no CD: nothing below counts
  // The class that holds a strict majority of the voters, if one does.
  bool predicted = false;
  std::string_view predicted_class;
  bool correct = false;
  float top = 0.0f;          // the highest similarity
  std::size_t tied = 0;      // CD examples of the highest similarity
  bool tie_classes = false;  // ... of more than one class
};

// `text` as one CSV field: quoted, its quotes doubled, when it holds a
// comma, a quote, a carriage return or a line feed.
void Append_csv_field(std::string& out, std::string_view text);

class Predictions_file {
 public:
  // Starts the file that will stand at `path` and writes its header row.
  [[nodiscard]] bool Open(const std::string& path, std::string* error);

  // The evaluation whose rows follow: `method` as its summary block
  // names it after "Metoda testowania : ".
  void Begin_evaluation(Learner qen, Similarity_form fs,
                        std::string_view method);
  // The split whose rows follow, numbered as the result file numbers it;
  // its test examples are those that `training` does not mark, in file
  // order. `training` must live until the split's last row.
  void Begin_split(long number, const Training_mask& training);
  // The row of the split's next test example.
  void Add(const Prediction& prediction);
  // The same in steps, for rows made on several threads: the position in
  // the data file of the split's next test example; the text of a row of
  // the split (which may be called at once for different rows); and rows
  // so made, written in order.
  std::size_t Next_position();
  void Append_row(std::string& out, std::size_t position,
                  const Prediction& prediction) const;
  void Write(std::string_view rows) { sink_->Write(rows); }

  // Whether every write so far succeeded, and the errno of the first that
  // failed.
  bool ok() const { return sink_ == nullptr || sink_->ok(); }
  int error_number() const { return sink_ ? sink_->error_number() : 0; }
  // Writes what is left and puts the file under its name.
  [[nodiscard]] bool Commit(std::string* error);

 private:
  Streamed_file file_;
  std::unique_ptr<Sink> sink_;  // writes to file_
  std::string evaluation_;      // the first three fields, with their commas
  std::string split_;           // ... and the split's number
  const Training_mask* training_ = nullptr;
  std::size_t next_ = 0;  // where the next test example is looked for
  std::string row_;
};

}  // namespace qen

#endif  // QEN_PREDICTIONS_H_
