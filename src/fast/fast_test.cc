// The classification of an example against the CD, and the test of a CD,
// writing what the literal test writes.
#include "engine_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// Picks the search through the index or the full scan, by what Indexed says of the plan and the
// CD's size. The indexed way can still end in the scan, when its search reports itself flat.
Classifier::Outcome Classifier::Classify(const Similarity_plan& plan,
                                         const Code* row, std::size_t n,
                                         long knn, Scratch& scratch) const {
  if (Indexed(plan, n)) return Classify_indexed(plan, row, n, knn, scratch);
  return Classify_unindexed(plan, row, n, knn, scratch);
}

// With param 1 the buffer named similarity holds distance sums at this point, not similarities,
// and Decide reads it as such. With another param it is passed on unfilled and Decide computes the
// similarities into it.
Classifier::Outcome Classifier::Classify_unindexed(const Similarity_plan& plan,
                                                   const Code* row,
                                                   std::size_t n, long knn,
                                                   Scratch& scratch) const {
  scratch.similarity.resize(n);
  if (plan.param == 1) {
    Distance_sums(plan, cd.columns(), row, codes, tables, 0, n,
                  scratch.similarity.data(), scratch.kernel);
  }
  return Decide(plan, row, n, knn, scratch.similarity.data(), scratch);
}

namespace {

// The largest sum whose similarity is that of `lowest`, a positive sum: the
// sums from `lowest` to it are the interval of that similarity.
float Interval_end(float lowest) {
  const float top = Similarity_of_sum(lowest);
  float high = lowest;
  // Rounding to float gives neighbouring sums the same similarity, so the end is found by stepping
  // one float at a time. Just below 2, a step of 2^-23 in the sum moves 1/sqrt(sum) by about a
  // third of the spacing of floats there, so about three sums share one similarity.
  for (;;) {
    const float next =
        std::nextafter(high, std::numeric_limits<float>::infinity());
    if (Similarity_of_sum(next) != top) break;
    high = next;
  }
  return high;
}

}  // namespace

// Counts the sums of 0 apart from the interval of the smallest positive sum, since one range
// cannot tell which of the two is the top of the whole CD; Top_merge settles that. For the sums 0,
// 4, 4, 9 it gives one zero, lowest 4 and two voters. A lowest of infinity means that there is no
// positive sum.
void Classifier::Count_sums(const float* sums, const Code* classes,
                            std::size_t m, Code own, Top_counts& t) {
  // Set before the return for an empty range, because Classify_split uses the same records again
  // for its next example and the merge would otherwise add old counts.
  t.lowest = std::numeric_limits<float>::infinity();
  t.voters = t.agreeing = t.zeros = t.zeros_agreeing = 0;
  if (m == 0) return;
  const float smallest = Smallest(sums, m);
  if (smallest == 0.0f) {
    for (std::size_t j = 0; j < m; ++j) {
      if (sums[j] != 0.0f && sums[j] < t.lowest) t.lowest = sums[j];
    }
    // The interval from 1 to 0 is empty, so no positive sum is counted here; zeros are counted
    // through the flag alone.
    Count_in_interval(sums, classes, m, 1.0f, 0.0f, true, own, &t.zeros,
                      &t.zeros_agreeing);
  } else {
    t.lowest = smallest;
  }
  if (t.lowest != std::numeric_limits<float>::infinity()) {
    Count_in_interval(sums, classes, m, t.lowest, Interval_end(t.lowest), false,
                      own, &t.voters, &t.agreeing);
  }
}

// Gives 0 when the variable is unset, does not begin with a number, or holds zero or less. The
// number ends at the first character that is not a digit, so "300x" gives 300.
std::size_t Split_cd_setting() {
  if (const char* setting = std::getenv("QEN_SPLIT_CD")) {
    const long least = std::strtol(setting, nullptr, 10);
    if (least > 0) return static_cast<std::size_t>(least);
  }
  return 0;
}

// The more steps a comparison takes, the fewer examples make a range worth a thread, down to 64.
// With a least size of 64 and 8 threads, 1000 examples give 15, cut to 8 ranges; 200 give 3; 50
// give 0, raised to 1.
std::size_t Classifier::Range_count(std::size_t n,
                                    const Similarity_plan& plan) const {
  if (workers.threads() <= 1) return 1;
  const std::size_t least =
      split_cd > 0
          ? split_cd
          : std::max<std::size_t>(
                kSplitWork / std::max<std::size_t>(plan.steps.size(), 1), 64);
  return std::clamp<std::size_t>(n / least, 1,
                                 static_cast<std::size_t>(workers.threads()));
}

// Cuts at multiples of eight, so that only the last examples of the CD can fall outside the
// kernels' groups of eight lanes. Neighbouring ranges share an edge, hence no gap or overlap. For
// n = 20 and two ranges there are 3 groups and the ranges are [0, 8) and [8, 20). With more ranges
// than groups some are empty, which Count_range allows.
std::pair<std::size_t, std::size_t> Classifier::Range(std::size_t n,
                                                      std::size_t ranges,
                                                      std::size_t p) {
  const std::size_t groups = (n + 7) / 8;
  const auto edge = [&](std::size_t q) {
    return std::min(n, groups * q / ranges * 8);
  };
  return {edge(p), edge(p + 1)};
}

// Adds one range's counts to those of the whole CD. Zeros are added before the early return,
// because a range may hold zero sums and no positive one.
void Classifier::Top_merge::Add(const Top_counts& t) {
  zeros_ += t.zeros;
  zeros_agreeing_ += t.zeros_agreeing;
  if (t.voters == 0) return;
  // Ranges are compared by similarity, not by sum: two ranges may have different lowest sums that
  // round to the same similarity, and their voters then belong to one group.
  const float top = sums_ ? Similarity_of_sum(t.lowest) : t.lowest;
  if (!any_ || top > best_) {
    any_ = true;
    best_ = top;
    voters_ = agreeing_ = 0;
  }
  if (top == best_) {
    voters_ += t.voters;
    agreeing_ += t.agreeing;
  }
}

// Settles the top over the whole CD once each range has been added. In similarity mode the merged
// counts stand as they are; with sums the zeros still have to be weighed against the best positive
// sum.
Classifier::Outcome Classifier::Top_merge::Result(std::size_t* voters) const {
  float top = best_;
  std::size_t count = voters_;
  std::size_t agreeing = agreeing_;
  if (sums_) {
    const float from_positive = any_ ? best_ : 0.0f;
    // A sum of 0 counts as 10000, but a tiny positive sum can beat it: 1e-10 gives 100000. The
    // zeros then do not vote. If the best positive sum gives exactly 10000, both groups vote
    // together.
    top = zeros_ > 0 ? std::max(10000.0f, from_positive) : from_positive;
    if (!any_ || from_positive != top) count = agreeing = 0;
    if (zeros_ > 0 && top == 10000.0f) {
      count += zeros_;
      agreeing += zeros_agreeing_;
    }
  }
  *voters = count;
  // A strict majority is needed: 3 agreeing of 4 is correct, 2 of 4 is not, and neither is 0 of 0.
  return {2 * agreeing > count, top, top};
}

// Entry 0 of `out` and of `classes` both stand for CD example `begin`, so the counting needs no
// offset. With param 1 the counts are of sums; otherwise t.lowest holds the range's highest
// similarity and the zero counts stay 0, which is how a Top_merge made without sums reads them.
void Classifier::Count_range(const Similarity_plan& plan, const Code* row,
                             std::size_t begin, std::size_t end, long knn,
                             Sum_lanes& lanes, float* out,
                             Top_counts& t) const {
  const Code own = row[verdict];
  const Code* classes = cd.columns().code[verdict].data() + begin;
  const std::size_t m = end - begin;
  if (plan.param == 1) {
    if (lanes.Prepare(plan, cd.columns(), row, codes)) {
      if (knn <= 1) {
        // Only the top group counts: a sum that cannot reach this range's
        // top cannot reach the whole CD's either.
        Sum_lanes::Pruning pruning;
        lanes.Pruned_sums(begin, end, out, pruning);
      } else {
        // With knn above 1 the vote may have to rank the whole CD, so the sums are needed in full;
        // pruning would leave infinity in place of those it passed over.
        lanes.Sums(begin, end, out);
      }
    } else {
      Distance_sums(plan, cd.columns(), row, codes, tables, begin, end, out,
                    lanes);
    }
    Count_sums(out, classes, m, own, t);
    return;
  }
  t.voters = t.agreeing = t.zeros = t.zeros_agreeing = 0;
  if (m == 0) return;
  Similarities(plan, cd.columns(), row, codes, tables, begin, end, out, lanes);
  t.lowest = Largest(out, m);
  // Count_in_interval judges a value of 0 by its flag and not by the interval. When the highest
  // similarity is itself 0, as when nothing matches, the flag must be set for those nodes to vote.
  Count_in_interval(out, classes, m, t.lowest, t.lowest, t.lowest == 0.0f, own,
                    &t.voters, &t.agreeing);
}

// Classifies one example with the CD shared out among the threads. Each range writes its own slice
// of the buffer and its own entry of top_ranges, so the ranges need no lock, but two calls on the
// same classifier must not overlap.
Classifier::Outcome Classifier::Classify_split(const Similarity_plan& plan,
                                               const Code* row, std::size_t n,
                                               long knn, Scratch& scratch) {
  const bool sums = plan.param == 1;
  const std::size_t ranges = Range_count(n, plan);
  // A single range normally goes to Classify. With sums and knn of at most 1 it stays here, since
  // Count_range can prune and Classify_unindexed does not.
  if (ranges <= 1 && !(sums && knn <= 1)) {
    return Classify(plan, row, n, knn, scratch);
  }
  scratch.similarity.resize(n);
  float* value = scratch.similarity.data();
  auto work = [&](int r) {
    const std::size_t p = static_cast<std::size_t>(r);
    const auto [begin, end] = Range(n, ranges, p);
    Top_range& t = top_ranges[p];
    Count_range(plan, row, begin, end, knn, t.lanes, value + begin, t);
  };
  Split(ranges, work);
  // This path does not go through Decide, which otherwise adds to the tally. Relaxed order is
  // enough for a plain count.
  pairs.fetch_add(n, std::memory_order_relaxed);
  Top_merge merge(sums);
  for (std::size_t p = 0; p < ranges; ++p) merge.Add(top_ranges[p]);
  std::size_t voters;
  const Outcome outcome = merge.Result(&voters);
  // Two or more nodes sharing the top decide among themselves, whatever knn is. A lone top node
  // decides only when knn is at most 1; else the nearest knn must vote.
  if (voters > 1 || knn <= 1) return outcome;
  // The ranking works on similarities while the buffer still holds sums, so they are converted in
  // place, over the same ranges, before the vote.
  if (sums) {
    auto similarities = [&](int r) {
      const auto [begin, end] = Range(n, ranges, static_cast<std::size_t>(r));
      Similarities_of_sums(value + begin, end - begin);
    };
    Split(ranges, similarities);
  }
  return Vote_all(cd.columns().code[verdict].data(), row[verdict], n, knn,
                  value, scratch);
}

// Decides from the whole CD. With param 1 `value` must already hold the sums; otherwise it is
// output space that is filled here. n must be at least 1, because Largest and Smallest read the
// first value unconditionally.
Classifier::Outcome Classifier::Decide(const Similarity_plan& plan,
                                       const Code* row, std::size_t n, long knn,
                                       float* value, Scratch& scratch) const {
  pairs.fetch_add(n, std::memory_order_relaxed);
  const Code own = row[verdict];
  const Code* classes = cd.columns().code[verdict].data();
  if (plan.param == 1) return Decide_sums(classes, own, n, knn, value, scratch);
  Similarities(plan, cd.columns(), row, codes, tables, 0, n, value,
               scratch.kernel);
  // The top group: every node of the highest similarity.
  const float top = Largest(value, n);
  std::size_t voters = 0;
  std::size_t agreeing = 0;
  Count_in_interval(value, classes, n, top, top, top == 0.0f, own, &voters,
                    &agreeing);
  if (voters > 1 || knn <= 1) {
    Outcome o{2 * agreeing > voters, top, top};
    // The details of the group serve the predictions file alone, so they are skipped when none is
    // written.
    if (scratch.predicting) {
      Fill_group(o, value, classes, n, top, top, top == 0.0f, own, voters,
                 agreeing, scratch);
    }
    return o;
  }
  return Vote_all(classes, own, n, knn, value, scratch);
}

// Serves both the full scan and the candidates of an index search, so n may be less than the CD's
// size but not 0. `value` is overwritten with similarities when the decision goes on to Vote_all.
Classifier::Outcome Classifier::Decide_sums(const Code* classes, Code own,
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
    // The zeros are set aside to find the smallest positive sum, which is needed even when zeros
    // exist because it may have a similarity of 10000 or more.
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
    high = Interval_end(lowest);
  }
  std::size_t voters = 0;
  std::size_t agreeing = 0;
  // Zeros vote only when the top is their own 10000; a positive sum below about 1e-8 can put the
  // top above that.
  Count_in_interval(value, classes, n, low, high, zero && top == 10000.0f, own,
                    &voters, &agreeing);
  if (voters > 1 || knn <= 1) {
    Outcome o{2 * agreeing > voters, top, top};
    if (scratch.predicting) {
      Fill_group(o, value, classes, n, low, high, zero && top == 10000.0f, own,
                 voters, agreeing, scratch);
    }
    return o;
  }
  for (std::size_t j = 0; j < n; ++j) value[j] = Similarity_of_sum(value[j]);
  return Vote_all(classes, own, n, knn, value, scratch);
}

// Lets the ranking choose the voters when the top group is a single node. The outcome takes the
// similarity of the node the ranking returns and, apart from it, the highest of all; on the other
// paths the two are the same value.
Classifier::Outcome Classifier::Vote_all(const Code* classes, Code own,
                                         std::size_t n, long knn, float* value,
                                         Scratch& scratch) const {
  scratch.agree.resize(n);
  for (std::size_t j = 0; j < n; ++j) scratch.agree[j] = classes[j] == own;
  Ranking ranking(value, n, scratch.ranking);
  const Ranking::Verdict v = ranking.Vote(scratch.agree, knn, nullptr);
  Outcome o{v.correct, value[v.node], *std::max_element(value, value + n)};
  if (scratch.predicting) {
    // The head alone has the highest similarity; the first knn nodes vote.
    const std::vector<std::size_t>& voters = ranking.voters();
    std::size_t agreeing = 0;
    for (const std::size_t j : voters) agreeing += classes[j] == own;
    o.tied = 1;
    // Unlike a tied top group, the voters here can have different similarities, so they are
    // visited through the ranking's list and not by an interval.
    Fill_majority(o, own, voters.size(), agreeing, scratch, [&](auto visit) {
      for (const std::size_t j : voters) visit(classes[j]);
    });
    o.tie_classes = false;
  }
  return o;
}

// Search must run first, as flat and Found read what it leaves in the scratch. When it is flat the
// example is scanned after all, and Decide then adds the n comparisons of the scan to those of the
// search.
Classifier::Outcome Classifier::Classify_indexed(const Similarity_plan& plan,
                                                 const Code* row, std::size_t n,
                                                 long knn,
                                                 Scratch& scratch) const {
  pairs.fetch_add(
      Searched().Search(plan, row, codes, tables, n, knn, scratch.index),
      std::memory_order_relaxed);
  if (scratch.index.flat())
    return Classify_unindexed(plan, row, n, knn, scratch);
  return Decide_found(Searched().Found(0, knn, scratch.index), row, knn,
                      scratch);
}

// Copies the candidates' sums and classes side by side, so that Decide_sums can treat them as a
// small CD. From here on a position means a candidate and no longer a CD node. `found` must not be
// empty.
Classifier::Outcome Classifier::Decide_found(
    const std::vector<Cd_index::Candidate>& found, const Code* row, long knn,
    Scratch& scratch) const {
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

// Lets one index over the whole data serve a CD that is a large part of it, by restricting the
// search to the CD's examples. False means that this index cannot serve the CD.
bool Data_tree::Serve(const Similarity_plan& plan, const Cd_store& cd,
                      const Rows& data, const Value_codes& codes,
                      const std::vector<char>& nominal, Index_use use,
                      Workers& workers) {
  const std::size_t n = cd.size();
  const std::size_t all = data.size();
  // The CD must hold at least three quarters of the data: of 100 examples, 75 pass and 74 do not.
  if (n == 0 || 4 * n < 3 * all || all > kWithinData) return false;
  // Maps a data example to its CD node, with -1 for one outside the CD. A CD made from examples 0,
  // 2 and 3 of four gives 0, -1, 1, 2.
  cd_of_.assign(all, -1);
  long last = -1;
  for (std::size_t j = 0; j < n; ++j) {
    const long source = cd.record(j).source;
    // Sources must rise strictly, which turns away examples without a source, repeated ones and
    // any other order. The rows are compared as pointers, so a CD row stored elsewhere is refused
    // even if its codes are equal.
    if (source <= last || source >= static_cast<long>(all) ||
        cd.row(j) != data.row(static_cast<std::size_t>(source))) {
      return false;
    }
    cd_of_[static_cast<std::size_t>(source)] = static_cast<std::int32_t>(j);
    last = source;
  }
  std::vector<std::pair<std::size_t, Similarity_plan::Kind>> steps;
  for (const Similarity_plan::Step& step : plan.steps)
    steps.emplace_back(step.attribute, step.kind);
  // The index is kept as long as the attributes and kinds of the steps stay the same. Nothing here
  // compares the data or the codes, so one Data_tree must stay with one set of them.
  if (!index_.built() || steps != steps_) {
    CD_columns columns;
    columns.Reset(nominal.size(), nominal);
    std::vector<const Code*> rows(all);
    for (std::size_t i = 0; i < all; ++i) rows[i] = data.row(i);
    columns.Append_all(rows.data(), all, codes, nullptr, workers.Team());
    index_.Build(plan, columns, Cd_index::Leaf(use), workers.Team());
    steps_ = std::move(steps);
  }
  // Needed for a reused index too, since the map has just been refilled for this CD.
  index_.Search_within(&cd_of_);
  return true;
}

void Engine::State::Save_cd(Sink& os) const {
  os.Write(format::kCdListHead);
  const std::size_t n = cd.size();
  std::string line;
  // p is the printed number, counted from 1; List_index turns it into the node to print, so the
  // listing need not follow the order of storage.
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

// Classifies in an order that suits the index, puts each outcome back at its example's own number,
// then builds and writes the text in the order of the examples. With info 1 no listing is written,
// but the correct answers are still counted. When Write_done fails, it returns before the
// predictions, the closing text and *result.
bool Engine::State::Test(const std::vector<const Code*>& rows, Sink& os, int fs,
                         int info, long knn, int stat, float* result,
                         std::string* error, Predictions_file* predictions) {
  if (info != 1) os.Write(format::kTestHead);
  const Similarity_plan plan = Similarity_plan::Make(EB, fs, stat);
  // The table steps of the plan read these, so they must be built before the first example is
  // classified.
  if (Uses_tables(plan)) tables.Build(EB);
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
  // Rounded up, so the last piece may be short: 100 examples in pieces of 16 make 7 pieces, the
  // last of 4.
  const std::size_t pieces = (count + piece_size - 1) / piece_size;
  std::vector<Scratch> scratch(static_cast<std::size_t>(workers.threads()));
  // The decisions fill in what the rows need only when they are written.
  for (Scratch& one : scratch) one.predicting = predictions != nullptr;
  // Multiplied as doubles, because the product of three counts could overflow an integer.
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
    // Being stable, the sort keeps examples of the same leaf in their original order.
    std::stable_sort(
        order.begin(), order.end(),
        [&](std::uint32_t a, std::uint32_t b) { return home[a] < home[b]; });
  }
  std::vector<const Code*> ordered(count);
  for (std::size_t i = 0; i < count; ++i) ordered[i] = rows[order[i]];
  std::vector<Outcome> outcome(count);
  // One char per example, so that threads can set neighbouring entries without a race, which
  // packed bits would not allow. With an empty CD the examples count as classified from the start:
  // their pieces pass as done with no lines and none correct.
  std::vector<char> classified(count, n == 0);
  if (n > 0) {
    workers.For_pieces(pieces, parallel, [&](std::size_t piece, int thread) {
      // A signal makes the remaining pieces return at once; their examples keep classified at 0,
      // which later stops the output there.
      if (Interrupted() != 0) return;
      Scratch& s = scratch[static_cast<std::size_t>(thread)];
      const std::size_t first = piece * piece_size;
      classifier.Classify_group(
          plan, ordered, first, std::min(piece_size, count - first),
          [n](std::size_t) { return n; }, knn, s,
          [&](std::size_t i, const Outcome& v) {
            // i is a place in the sorted order, and order[i] is the example's own number.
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
          // These pieces are cut from the original order, not the sorted one, so one of them can
          // mix examples from several classified pieces. Hence the check example by example;
          // returning leaves done at 0.
          if (!classified[i]) return;
        }
        for (std::size_t i = piece * piece_size; i < last && n > 0; ++i) {
          const Outcome& v = outcome[i];
          if (v.correct) ++correct_in[piece];
          if (info != 1) {
            text[piece] +=
                Format(format::kTestLine, static_cast<double>(v.top),
                       v.correct ? kCorrect : kIncorrect,
                       codes.Text(verdict, rows[i][verdict]).c_str());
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
      // Positions are taken on one thread before the parallel part, so that they follow the
      // examples and not the timing of the threads.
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
      // The last window can be shorter than the buffer, whose remaining entries still hold text
      // already written.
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
