// Scoring a split: the test of its test part against the CD, writing what
// the literal test writes (the test trace, the accuracy, the predictions),
// and the CD listing.
#include "fast/engine_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>
#include "core/data_file.h"
#include "core/interrupt.h"
#include "core/result_format.h"
#include "core/splitting.h"
#include "core/temporary_files.h"
#include "core/text.h"
#include "fast/cd_store.h"
#include "fast/kernel.h"
#include "fast/parallel.h"
#include "fast/ranking.h"
#include "literal/neighbours.h"

namespace qen {

void Engine::State::Save_cd(Sink& os) const {
  os.Write(format::kCdListHead);
  const std::size_t n = cd.size();
  std::string line;
  for (std::size_t p = 1; p <= n; ++p) {
    const std::size_t j = List_index(p, n);
    line.clear();
    line += std::to_string(p);
    line += ':';
    const long source = cd.record(j).source;
    Append_line(
        line, codes,
        source >= 0 ? data.row(static_cast<std::size_t>(source)) : cd.row(j),
        width, false);
    line += '\n';
    os.Write(line);
  }
  os.Write(format::kCdListTail);
}

bool Engine::State::Test(const std::vector<const Code*>& rows, Sink& os, int fs,
                         int info, long knn, int stat, float* result,
                         std::string* error, Predictions_file* predictions) {
  if (info != 1) os.Write(format::kTestHead);
  const Similarity_plan plan = Similarity_plan::Make(EB, fs, stat, avx2);
  statistics.Prepare_tables(plan);
  const std::size_t n = cd.size();
  const Classifier::Index_scope indexed(
      classifier, plan, rows, 0, [n](std::size_t) { return n; }, knn, true);
  const std::size_t count = rows.size();
  // Pieces of a group of searches each (sixteen where larger ones would
  // leave threads without work); searched together, the examples of a
  // piece read each leaf once.
  const std::size_t piece_size =
      count >=
              8 * Cd_index::kGroup * static_cast<std::size_t>(workers.threads())
          ? Cd_index::kGroup
          : 16;
  const std::size_t pieces = (count + piece_size - 1) / piece_size;
  std::vector<Scratch> scratch(static_cast<std::size_t>(workers.threads()));
  // The decisions fill in what the rows need only when they are written.
  for (Scratch& one : scratch) one.predicting = predictions != nullptr;
  const double work = static_cast<double>(count) * static_cast<double>(n) *
                      static_cast<double>(plan.steps.size());
  const bool parallel = work > kParallelWork;
  // Through the index the examples are classified in the order of the
  // leaves they fall in, so that one thread's searches read mostly the
  // same leaves; what is written stays in the order of the examples.
  std::vector<std::uint32_t> order(count);
  for (std::size_t i = 0; i < count; ++i)
    order[i] = static_cast<std::uint32_t>(i);
  if (n > 0 && classifier.Indexed(plan, n)) {
    std::vector<std::uint32_t> home(count);
    workers.For_pieces(pieces, parallel, [&](std::size_t piece, int thread) {
      Cd_index::Scratch& s = scratch[static_cast<std::size_t>(thread)].index;
      const std::size_t last = std::min(count, (piece + 1) * piece_size);
      for (std::size_t i = piece * piece_size; i < last; ++i)
        home[i] = classifier.Searched().Home(plan, rows[i], codes, s);
    });
    std::stable_sort(
        order.begin(), order.end(),
        [&](std::uint32_t a, std::uint32_t b) { return home[a] < home[b]; });
  }
  std::vector<const Code*> ordered(count);
  for (std::size_t i = 0; i < count; ++i) ordered[i] = rows[order[i]];
  std::vector<Outcome> outcome(count);
  std::vector<char> classified(count, n == 0);
  if (n > 0) {
    workers.For_pieces(pieces, parallel, [&](std::size_t piece, int thread) {
      if (Interrupted() != 0) return;
      Scratch& s = scratch[static_cast<std::size_t>(thread)];
      const std::size_t first = piece * piece_size;
      classifier.Classify_group(
          plan, ordered, first, std::min(piece_size, count - first),
          [n](std::size_t) { return n; }, knn, s,
          [&](std::size_t i, const Outcome& v) {
            outcome[order[i]] = v;
            classified[order[i]] = 1;
          });
    });
  }
  // The lines, piece by piece in the order of the examples, up to the
  // first piece not wholly classified before a signal.
  std::vector<std::string> text(pieces);
  std::vector<char> done(pieces, 0);
  std::vector<long> correct_in(pieces, 0);
  workers.For_pieces(
      pieces, parallel && info != 1, [&](std::size_t piece, int) {
        const std::size_t last = std::min(count, (piece + 1) * piece_size);
        for (std::size_t i = piece * piece_size; i < last; ++i) {
          if (!classified[i]) return;
        }
        for (std::size_t i = piece * piece_size; i < last && n > 0; ++i) {
          const Outcome& v = outcome[i];
          if (v.correct) ++correct_in[piece];
          if (info != 1) {
            text[piece] += Format(format::kTestLine, static_cast<double>(v.top),
                                  v.correct ? kCorrect : kIncorrect,
                                  codes.Text(verdict, rows[i][verdict]).data());
          }
        }
        done[piece] = 1;
      });
  if (!Write_done(text, done, os, error)) return false;
  long correct_count = 0;
  for (long in_piece : correct_in) correct_count += in_piece;
  if (predictions != nullptr) {
    // The rows, made piece by piece on the team a window of pieces at a
    // time, and written in the order of the examples.
    const std::size_t window =
        8 * static_cast<std::size_t>(std::max(workers.threads(), 1));
    std::vector<std::string> rows_text(std::min(window, pieces));
    std::vector<std::size_t> position(std::min(count, window * piece_size));
    for (std::size_t from = 0; from < pieces; from += window) {
      const std::size_t to = std::min(pieces, from + window);
      const std::size_t first = from * piece_size;
      const std::size_t last = std::min(count, to * piece_size);
      for (std::size_t i = first; i < last; ++i)
        position[i - first] = predictions->Next_position();
      workers.For_pieces(to - from, parallel, [&](std::size_t p, int) {
        std::string& piece_text = rows_text[p];
        piece_text.clear();
        const std::size_t begin = (from + p) * piece_size;
        const std::size_t end = std::min(count, begin + piece_size);
        for (std::size_t i = begin; i < end; ++i) {
          Prediction row;
          row.klasa = codes.Text(verdict, rows[i][verdict]);
          row.cd_empty = n == 0;
          if (n > 0) {
            const Outcome& v = outcome[i];
            row.correct = v.correct;
            row.predicted = v.predicted >= 0;
            if (row.predicted)
              row.predicted_class = codes.Text(verdict, v.predicted);
            row.top = v.top;
            row.tied = v.tied;
            row.tie_classes = v.tie_classes;
          }
          predictions->Append_row(piece_text, position[i - first], row);
        }
      });
      for (std::size_t p = 0; p < to - from; ++p)
        predictions->Write(rows_text[p]);
    }
  }
  if (info != 1) os.Write(format::kTestTail);
  *result = count == 0 ? 0.0f
                       : F(100.0 * (static_cast<double>(correct_count) /
                                    static_cast<double>(count)));
  return true;
}
}  // namespace qen
