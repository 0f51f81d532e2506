/*
 * Each row starts with a prefix built in two stages: Begin_evaluation makes its first three
 * fields, and Begin_split copies them and adds the split number. Open comes first, then these two
 * in that order, then the rows. Next_position moves a cursor through the training mask, so its
 * calls must follow row order.
 */
#include "core/predictions.h"

#include <cstdio>

#include "core/text.h"

namespace qen {

void Append_csv_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

bool Predictions_file::Open(const std::string& path, std::string* error) {
  if (!file_.Open(path, error)) return false;
  sink_ = std::make_unique<Sink>(file_.stream());
  sink_->Write(kPredictionsHeader);
  return true;
}

void Predictions_file::Begin_evaluation(Learner qen, Similarity_form fs,
                                        std::string_view method) {
  evaluation_ = Format("QEN%d,", Number(qen));
  evaluation_ += fs == Similarity_form::kStandard ||
                         fs == Similarity_form::kWeightedStandard
                     ? "standardowa,"
                     : "NN,";
  Append_csv_field(evaluation_, method);
  evaluation_ += ',';
}

void Predictions_file::Begin_split(long number, const Training_mask& training) {
  split_ = evaluation_;
  split_ += std::to_string(number);
  split_ += ',';
  training_ = &training;
  next_ = 0;
}

// Leaves next_ just past the example found, which is also its position counted from 1. With a mask
// of 1,0,1,0 the calls give 2, then 4.
std::size_t Predictions_file::Next_position() {
  // The next example that the split does not train on.
  while (next_ < training_->size() && (*training_)[next_]) ++next_;
  return ++next_;
}

void Predictions_file::Append_row(std::string& out, std::size_t position,
                                  const Prediction& p) const {
  out += split_;
  out += std::to_string(position);
  out += ',';
  Append_csv_field(out, p.klasa);
  out += ',';
  if (!p.cd_empty && p.predicted) Append_csv_field(out, p.predicted_class);
  out += p.correct && !p.cd_empty ? ",1," : ",0,";
  if (!p.cd_empty) {
    // The largest float takes 39 digits before the point, so 128 bytes hold any value.
    char top[128];
    std::snprintf(top, sizeof top, "%f", static_cast<double>(p.top));
    out += top;
  }
  out += ',';
  out += p.cd_empty ? "0" : std::to_string(p.tied);
  out += !p.cd_empty && p.tie_classes ? ",1\n" : ",0\n";
}

void Predictions_file::Add(const Prediction& p) {
  row_.clear();
  Append_row(row_, Next_position(), p);
  sink_->Write(row_);
}

bool Predictions_file::Commit(std::string* error) {
  if (sink_ == nullptr) return false;
  const bool written = sink_->Flush();
  const int error_number = sink_->error_number();
  // Detached after the flush, so that destroying the sink does not flush again; the errno is taken
  // before the sink goes.
  sink_->Detach();
  sink_.reset();
  if (!written) {
    *error = "nie mozna zapisac pliku (" + System_reason(error_number) + ")";
    return false;
  }
  return file_.Commit(error);
}

}  // namespace qen
