// The classification of an example against the CD, and the test of a CD,
// writing what the literal test writes.
#include "engine_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>
#include "acceptance.h"
#include "cd_store.h"
#include "data_file.h"
#include "interrupt.h"
#include "kernel.h"
#include "missing_values.h"
#include "neighbours.h"
#include "parallel.h"
#include "ranking.h"
#include "result_format.h"
#include "splitting.h"
#include "statistics.h"
#include "temporary_files.h"
#include "text.h"
#include "weights.h"

namespace qen {

Engine::State::Outcome Engine::State::Classify(const Similarity_plan& plan,
                                               const Code* row, std::size_t n,
                                               long knn,
                                               Scratch& scratch) const {
  if (Indexed(plan, n)) return Classify_indexed(plan, row, n, knn, scratch);
  scratch.similarity.resize(n);
  if (plan.param == 1) {
    Distance_sums(plan, cd.columns(), row, codes, tables, 0, n,
                  scratch.similarity.data());
  }
  return Decide(plan, row, n, knn, scratch.similarity.data(), scratch);
}

Engine::State::Outcome Engine::State::Decide(const Similarity_plan& plan,
                                             const Code* row, std::size_t n,
                                             long knn, float* value,
                                             Scratch& scratch) const {
  pairs.fetch_add(n, std::memory_order_relaxed);
  const Code own = row[verdict];
  const Code* classes = cd.columns().code[verdict].data();
  if (plan.param == 1) return Decide_sums(classes, own, n, knn, value, scratch);
  Similarities(plan, cd.columns(), row, codes, tables, 0, n, value);
  // The top group: every node of the highest similarity.
  const float top = Largest(value, n);
  std::size_t voters = 0;
  std::size_t agreeing = 0;
  Count_in_interval(value, classes, n, top, top, top == 0.0f, own, &voters,
                    &agreeing);
  if (voters > 1 || knn <= 1) return {2 * agreeing > voters, top, top};
  return Vote_all(classes, own, n, knn, value, scratch);
}

Engine::State::Outcome Engine::State::Decide_sums(const Code* classes, Code own,
                                                  std::size_t n, long knn,
                                                  float* value,
                                                  Scratch& scratch) const {
  // On the sums of the terms: the highest similarity belongs to the
  // smallest positive sum, or is 10000 for a sum of 0, and the sums
  // that give it form one interval (plus the zeros when it is 10000).
  const float smallest = Smallest(value, n);
  const bool zero = smallest == 0.0f;
  float lowest = smallest;
  if (zero) {
    lowest = std::numeric_limits<float>::infinity();
    for (std::size_t j = 0; j < n; ++j) {
      if (value[j] != 0.0f && value[j] < lowest) lowest = value[j];
    }
  }
  const bool positive = lowest != std::numeric_limits<float>::infinity();
  const float from_positive = positive ? Similarity_of_sum(lowest) : 0.0f;
  const float top = zero ? std::max(10000.0f, from_positive) : from_positive;
  float low = lowest;
  float high = lowest;
  if (!positive || from_positive != top) {
    low = 1.0f;  // no positive sum reaches the top
    high = 0.0f;
  } else {
    for (;;) {
      const float next =
          std::nextafter(high, std::numeric_limits<float>::infinity());
      if (Similarity_of_sum(next) != top) break;
      high = next;
    }
  }
  std::size_t voters = 0;
  std::size_t agreeing = 0;
  Count_in_interval(value, classes, n, low, high, zero && top == 10000.0f, own,
                    &voters, &agreeing);
  if (voters > 1 || knn <= 1) return {2 * agreeing > voters, top, top};
  for (std::size_t j = 0; j < n; ++j) value[j] = Similarity_of_sum(value[j]);
  return Vote_all(classes, own, n, knn, value, scratch);
}

Engine::State::Outcome Engine::State::Vote_all(const Code* classes, Code own,
                                               std::size_t n, long knn,
                                               float* value,
                                               Scratch& scratch) const {
  scratch.agree.resize(n);
  for (std::size_t j = 0; j < n; ++j) scratch.agree[j] = classes[j] == own;
  Ranking ranking(value, n, scratch.ranking);
  const Ranking::Verdict v = ranking.Vote(scratch.agree, knn, nullptr);
  return {v.correct, value[v.node], *std::max_element(value, value + n)};
}

Engine::State::Outcome Engine::State::Classify_indexed(
    const Similarity_plan& plan, const Code* row, std::size_t n, long knn,
    Scratch& scratch) const {
  pairs.fetch_add(index.Search(plan, row, codes, tables, n, knn, scratch.index),
                  std::memory_order_relaxed);
  const std::vector<Cd_index::Candidate>& found = scratch.index.found;
  const std::size_t m = found.size();
  const Code* classes = cd.columns().code[verdict].data();
  scratch.similarity.resize(m);
  scratch.classes.resize(m);
  for (std::size_t i = 0; i < m; ++i) {
    scratch.similarity[i] = found[i].sum;
    scratch.classes[i] = classes[found[i].node];
  }
  return Decide_sums(scratch.classes.data(), row[verdict], m, knn,
                     scratch.similarity.data(), scratch);
}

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
                         std::string* error) {
  if (info != 1) os.Write(format::kTestHead);
  const Similarity_plan plan = Similarity_plan::Make(EB, fs, stat);
  if (Uses_tables(plan)) tables.Build(EB);
  const Index_scope indexed(*this, plan, rows.size());
  const std::size_t n = cd.size();
  const std::size_t count = rows.size();
  constexpr std::size_t kPiece = 16;
  const std::size_t pieces = (count + kPiece - 1) / kPiece;
  std::vector<std::string> text(pieces);
  std::vector<char> done(pieces, n == 0);
  std::vector<long> correct_in(pieces, 0);
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  const double work = static_cast<double>(count) * static_cast<double>(n) *
                      static_cast<double>(plan.steps.size());
  if (n > 0) {
    Parallel_for(pieces, work > kParallelWork ? threads : 1,
                 [&](std::size_t piece, int thread) {
                   if (Interrupted() != 0) return;
                   done[piece] = 1;
                   Scratch& s = scratch[static_cast<std::size_t>(thread)];
                   const std::size_t first = piece * kPiece;
                   Classify_group(
                       plan, rows, first, std::min(kPiece, count - first),
                       [n](std::size_t) { return n; }, knn, s,
                       [&](std::size_t i, const Outcome& v) {
                         if (v.correct) ++correct_in[piece];
                         if (info != 1) {
                           text[piece] += Format(
                               format::kTestLine, static_cast<double>(v.top),
                               v.correct ? kCorrect : kIncorrect,
                               codes.Text(verdict, rows[i][verdict]).c_str());
                         }
                       });
                 });
  }
  if (!Write_done(text, done, os, error)) return false;
  long correct_count = 0;
  for (long in_piece : correct_in) correct_count += in_piece;
  if (info != 1) os.Write(format::kTestTail);
  *result = count == 0 ? 0.0f
                       : F(100.0 * (static_cast<double>(correct_count) /
                                    static_cast<double>(count)));
  return true;
}
}  // namespace qen
