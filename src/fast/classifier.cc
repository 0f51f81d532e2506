// The classification of an example against the CD, as the literal
// learners and test classify it, with the team it is spread over.
#include "fast/classifier.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "core/text.h"
#include "fast/kernel.h"
#include "fast/ranking.h"
#include "fast/table_kernel.h"

namespace qen {

// Starts the team on the first call and returns at once on later ones. A partial start is no
// failure: the work goes on with the threads that did start, after a warning if a stream for it
// was given.
void Workers::Make_team() {
  if (team_) return;
  team_ = std::make_unique<Thread_team>(threads_);
  if (team_->size() >= team_->wanted()) return;
  const int reason = team_->start_error().value();
  if (warnings_ != nullptr) {
    std::fprintf(warnings_,
                 "UWAGA - system nie uruchomil watku %d z %d (%s); obliczenia "
                 "ida dalej na uruchomionych (%d), z tym samym wynikiem\n",
                 team_->size() + 1, team_->wanted(),
                 reason == EAGAIN ? "brak zasobow: limit procesow lub pamieci"
                                  : System_reason(reason).c_str(),
                 team_->size());
  }
  // Reached only when fewer threads started than were wanted, so the thread count now tells what
  // is really there.
  threads_ = team_->size();
}

Classifier::Outcome Classifier::Classify(const Similarity_plan& plan,
                                         const Code* row, std::size_t n,
                                         long knn, Scratch& scratch) const {
  if (Indexed(plan, n)) return Classify_indexed(plan, row, n, knn, scratch);
  return Classify_unindexed(plan, row, n, knn, scratch);
}

Classifier::Outcome Classifier::Classify_unindexed(const Similarity_plan& plan,
                                                   const Code* row,
                                                   std::size_t n, long knn,
                                                   Scratch& scratch) const {
  scratch.similarity.resize(n);
  // Only for param 1 are the sums worked out here, because Decide expects them ready in that case.
  // For other values it fills the buffer with similarities itself.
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
  // Steps up one representable float at a time until the rounded similarity changes, so the end is
  // exact and needs no inverse formula. `lowest` must be finite: nextafter stays at infinity, and
  // the walk would get nowhere. Both callers test for that first.
  const float top = Similarity_of_sum(lowest);
  float high = lowest;
  for (;;) {
    const float next =
        std::nextafter(high, std::numeric_limits<float>::infinity());
    if (Similarity_of_sum(next) != top) break;
    high = next;
  }
  return high;
}

}  // namespace

// Counts the top group of one range from its sums, with the zeros apart from the smallest positive
// sum, since only the merge over all ranges can tell whether both belong to the top. Sums 0, 2, 0
// and 5 give zeros 2, lowest 2 and voters 1, if 5 has a lower similarity than 2. An empty range,
// or one of zeros alone, leaves `lowest` infinite and voters 0.
void Classifier::Count_sums(bool avx2, const float* sums, const Code* classes,
                            std::size_t m, Code own, Top_counts& t) {
  t.lowest = std::numeric_limits<float>::infinity();
  t.voters = t.agreeing = t.zeros = t.zeros_agreeing = 0;
  if (m == 0) return;
  const float smallest = Smallest(avx2, sums, m);
  if (smallest == 0.0f) {
    for (std::size_t j = 0; j < m; ++j) {
      if (sums[j] != 0.0f && sums[j] < t.lowest) t.lowest = sums[j];
    }
    // The interval from 1 to 0 is empty, so with the flag for zeros set this call counts the zeros
    // and nothing else.
    Count_in_interval(avx2, sums, classes, m, 1.0f, 0.0f, true, own, &t.zeros,
                      &t.zeros_agreeing);
  } else {
    t.lowest = smallest;
  }
  if (t.lowest != std::numeric_limits<float>::infinity()) {
    Count_in_interval(avx2, sums, classes, m, t.lowest, Interval_end(t.lowest),
                      false, own, &t.voters, &t.agreeing);
  }
}

// Gives each range at least `least` examples, and fewer examples the more steps the plan has,
// though not below 64 unless split_cd sets the size. With split_cd 100 and a width of 4, 250
// examples make 2 ranges, 1000 make 4, and 50 make 1, as the clamp lifts the quotient 0.
std::size_t Classifier::Range_count(std::size_t n,
                                    const Similarity_plan& plan) const {
  const int width = workers.Width();
  if (width <= 1) return 1;
  const std::size_t least =
      split_cd > 0
          ? split_cd
          : std::max<std::size_t>(
                kSplitWork / std::max<std::size_t>(plan.steps.size(), 1), 64);
  return std::clamp<std::size_t>(n / least, 1, static_cast<std::size_t>(width));
}

std::size_t Classifier::Piece_count(std::size_t n,
                                    const Similarity_plan& plan) const {
  // The width, not the team: a worker outside it sleeps between tasks and
  // would come too late for the pieces of a batch.
  const int threads = workers.Width();
  if (threads <= 1) return 1;
  const std::size_t least =
      split_cd > 0
          ? split_cd
          : std::max<std::size_t>(
                kSplitWork / std::max<std::size_t>(plan.steps.size(), 1), 64);
  // The least size is that of Range_count, but the cap is kPieces pieces for each thread instead
  // of one range.
  return std::clamp<std::size_t>(n / least, 1,
                                 static_cast<std::size_t>(threads) * kPieces);
}

// Top and bound share one 64-bit word, top in the upper half, so a single atomic load gives a pair
// that belongs together. A word of 0 means that nothing has been published, and the default
// pruning is returned.
Sum_lanes::Pruning Classifier::Batch_seeds::Load(std::size_t q) const {
  const std::uint64_t best = best_[q].load(std::memory_order_relaxed);
  Sum_lanes::Pruning pruning;
  if (best != 0) {
    pruning.top = std::bit_cast<float>(static_cast<std::uint32_t>(best >> 32));
    pruning.bound = std::bit_cast<float>(static_cast<std::uint32_t>(best));
  }
  return pruning;
}

void Classifier::Batch_seeds::Publish(std::size_t q,
                                      const Sum_lanes::Pruning& pruning) {
  // Similarities are positive, so a top of none (-1) is never published
  // and the bits of tops order as the tops do.
  if (!(pruning.top > 0.0f)) return;
  // With the top in the upper half, comparing the upper halves as integers compares the tops: 2.0f
  // has the bits 0x40000000 and 1.0f has 0x3F800000.
  const std::uint64_t mine =
      (std::uint64_t{std::bit_cast<std::uint32_t>(pruning.top)} << 32) |
      std::bit_cast<std::uint32_t>(pruning.bound);
  std::uint64_t best = best_[q].load(std::memory_order_relaxed);
  // A failed exchange reloads `best`, so the test runs again on what another thread has just
  // stored. The loop ends once this pair is in or a top at least as high is there; on equal tops
  // the pair already stored stays.
  while (
      (best >> 32) < (mine >> 32) &&
      !best_[q].compare_exchange_weak(best, mine, std::memory_order_relaxed)) {
  }
}

// Cuts [0, n) at multiples of 8, except at n itself, so that neighbouring ranges meet without gap
// or overlap. For n = 20 and 2 ranges there are 3 groups, and the ranges are [0, 8) and [8, 20).
// With more ranges than groups some are empty: n = 8 and 2 ranges give [0, 0) and [0, 8).
std::pair<std::size_t, std::size_t> Classifier::Range(std::size_t n,
                                                      std::size_t ranges,
                                                      std::size_t p) {
  const std::size_t groups = (n + 7) / 8;
  const auto edge = [&](std::size_t q) {
    return std::min(n, groups * q / ranges * 8);
  };
  return {edge(p), edge(p + 1)};
}

void Classifier::Top_merge::Add(const Top_counts& t) {
  // Zeros are added before the return below, as a range may have zeros and no positive sum.
  zeros_ += t.zeros;
  zeros_agreeing_ += t.zeros_agreeing;
  if (t.voters == 0) return;
  // Ranges are compared by similarity and not by sum: their lowest sums may differ and still round
  // to the same similarity, and then their voters form one group. Without sums, `lowest` already
  // holds the range's highest similarity.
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

// Joins the zeros and the best positive group into the final top. With 3 zeros, 2 of them
// agreeing, and 5 voters at similarity 400, the top is 10000, the 5 are discarded, and 2 of 3
// agree, so the outcome is correct.
Classifier::Outcome Classifier::Top_merge::Result(std::size_t* voters) const {
  float top = best_;
  std::size_t count = voters_;
  std::size_t agreeing = agreeing_;
  if (sums_) {
    const float from_positive = any_ ? best_ : 0.0f;
    top = zeros_ > 0 ? std::max(10000.0f, from_positive) : from_positive;
    if (!any_ || from_positive != top) count = agreeing = 0;
    // Both groups count together when the positive sums also reach 10000. Should they exceed it,
    // the zeros stay out.
    if (zeros_ > 0 && top == 10000.0f) {
      count += zeros_;
      agreeing += zeros_agreeing_;
    }
  }
  *voters = count;
  // A strict majority is needed: 2 agreeing of 4 is not enough, and neither is an empty group.
  return {2 * agreeing > count, top, top};
}

void Classifier::Count_range(const Similarity_plan& plan, const Code* row,
                             std::size_t begin, std::size_t end, long knn,
                             Sum_lanes& lanes, float* out,
                             Top_counts& t) const {
  // `classes` and `out` start at `begin`, so from here on position 0 is the first example of the
  // range, while the kernels still take CD indices.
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
        // With knn above 1 every sum is needed, because Classify_split may go on to rank the whole
        // CD from this buffer.
        lanes.Sums(begin, end, out);
      }
    } else {
      // Table terms: pruned as above where only the top group counts.
      Sum_lanes::Pruning pruning;
      if (!Table_sums(plan, cd.columns(), row, codes, tables, begin, end, out,
                      knn <= 1 ? &pruning : nullptr)) {
        Distance_sums(plan, cd.columns(), row, codes, tables, begin, end, out,
                      lanes);
      }
    }
    Count_sums(plan.avx2, out, classes, m, own, t);
    return;
  }
  // From here `lowest` carries the highest similarity, not a sum, and the zeros stay 0, which is
  // how Top_merge reads it when made without sums. For an empty range `lowest` is not set;
  // Top_merge::Add returns on 0 voters before reading it.
  t.voters = t.agreeing = t.zeros = t.zeros_agreeing = 0;
  if (m == 0) return;
  Similarities(plan, cd.columns(), row, codes, tables, begin, end, out, lanes);
  t.lowest = Largest(out, m);
  Count_in_interval(avx2, out, classes, m, t.lowest, t.lowest, t.lowest == 0.0f,
                    own, &t.voters, &t.agreeing);
}

// Packs the sums found and the classes of their nodes side by side, so that Count_sums can treat
// the scattered nodes as one dense range. An empty `found` gives empty counts.
void Classifier::Count_found(bool avx2_forms,
                             const std::vector<Batch_lanes::Found>& found,
                             Code own, Batch_scratch& b, Top_counts& t) const {
  const Code* classes = cd.columns().code[verdict].data();
  b.sums.resize(found.size());
  b.classes.resize(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    b.sums[i] = found[i].sum;
    b.classes[i] = classes[found[i].node];
  }
  Count_sums(avx2_forms, b.sums.data(), b.classes.data(), found.size(), own, t);
}

// Counts the top groups of `count` examples over one range of the CD, leaving those of example q
// in t.batch from q * t.tiles on, one for each tile. It tries the shared batch lanes first, then
// lanes of each example's own, then Count_range. The result is true only if `within` was filled,
// which only the first way does.
bool Classifier::Count_batch(const Similarity_plan& plan,
                             const Code* const* rows, std::size_t count,
                             std::size_t begin, std::size_t end, Top_range& t,
                             float* within, const Batch_grid* grid,
                             std::size_t within_from, std::size_t within_to,
                             Batch_seeds* seeds, Batch_scratch* scratch) const {
  const std::size_t m = end - begin;
  // Rounds up, and an empty range still gets one tile, so each example has at least one count to
  // merge.
  const std::size_t tiles =
      std::max<std::size_t>((m + kBatchTile - 1) / kBatchTile, 1);
  t.tiles = tiles;
  t.batch.resize(count * tiles);
  const Code* classes = cd.columns().code[verdict].data();
  const bool pooled = seeds != nullptr && scratch != nullptr;
  Batch_scratch& b = pooled ? *scratch : t.tiled;
  // A pooled scratch last prepared for the same seeds and batch number skips Prepare, so a thread
  // prepares once for the pieces of a batch it takes in a row. Another batch, or a scratch that is
  // not pooled, prepares anew.
  if ((pooled && b.seeds == seeds && b.batch == seeds->batch()) ||
      b.lanes.Prepare(plan, cd.columns(), rows, count, codes, true, grid)) {
    if (pooled) {
      b.seeds = seeds;
      b.batch = seeds->batch();
    }
    // One count per example for the whole range, from the few sums that
    // can still reach its top as they are seen.
    // A count per span of kFoundSpan CD examples, so that a thread holds
    // few sums however many tie.
    const std::size_t spans =
        std::max<std::size_t>((m + kFoundSpan - 1) / kFoundSpan, 1);
    // The stride of t.batch changes from tiles to spans here, so t.tiles must change with it:
    // whoever reads the counts finds them by that number.
    t.tiles = spans;
    t.batch.resize(count * spans);
    b.pruning.assign(count, Sum_lanes::Pruning{});
    if (seeds != nullptr) {
      // Starting from the best top that other pieces have published lets this one drop sums that
      // cannot reach it. Its counts may then miss a group that is highest only within this range,
      // which the merge would discard anyway.
      for (std::size_t q = 0; q < count; ++q) b.pruning[q] = seeds->Load(q);
    }
    if (b.found.size() < count) b.found.resize(count);
    for (std::size_t k = 0; k < spans; ++k) {
      const std::size_t from = begin + k * kFoundSpan;
      const std::size_t to = std::min(end, from + kFoundSpan);
      // Count_found counts whatever the list holds, so sums left from the previous span would be
      // counted twice. The pruning, in contrast, is carried on from span to span.
      for (std::size_t q = 0; q < count; ++q) b.found[q].clear();
      b.lanes.Find(from, to, b.pruning.data(), b.found.data());
      for (std::size_t q = 0; q < count; ++q) {
        Count_found(plan.avx2, b.found[q], rows[q][verdict], b,
                    t.batch[q * spans + k]);
      }
    }
    if (seeds != nullptr) {
      // Published once, after all spans, so other pieces gain from this one only when they load
      // their seeds later.
      for (std::size_t q = 0; q < count; ++q) seeds->Publish(q, b.pruning[q]);
    }
    if (within == nullptr) return false;
    b.lanes.Within(within, within_from, within_to);
    return true;
  }
  bool lanes = plan.param == 1;
  if (t.batch_lanes.size() < count) t.batch_lanes.resize(count);
  // All examples must have lanes: the first one that cannot be prepared ends the loop and sends
  // the whole batch to Count_range below.
  for (std::size_t q = 0; q < count && lanes; ++q) {
    lanes = t.batch_lanes[q].Prepare(plan, cd.columns(), rows[q], codes);
  }
  if (!lanes) {
    // Without the vector kernel: each example against the whole range.
    t.values.resize(m);
    for (std::size_t q = 0; q < count; ++q) {
      Count_range(plan, rows[q], begin, end, 1, t.lanes, t.values.data(),
                  t.batch[q * tiles]);
      // The whole range was counted into the example's first slot, so its other slots get counts
      // that add nothing to a merge. With 3 tiles, example 1 has its counts in slot 3, and slots 4
      // and 5 are blank.
      for (std::size_t k = 1; k < tiles; ++k) {
        t.batch[q * tiles + k] =
            Top_counts{std::numeric_limits<float>::infinity(), 0, 0, 0, 0};
      }
    }
    return false;
  }
  t.values.resize(std::min(m, kBatchTile));
  t.pruning.assign(count, Sum_lanes::Pruning{});
  // All examples go over one tile before the next is begun, so a tile's columns are used again
  // while they are likely still in cache. Each example keeps its own pruning across the tiles, and
  // t.values is overwritten each time, as only the counts are kept.
  for (std::size_t k = 0; k < tiles; ++k) {
    const std::size_t from = begin + k * kBatchTile;
    const std::size_t to = std::min(end, from + kBatchTile);
    for (std::size_t q = 0; q < count; ++q) {
      t.batch_lanes[q].Pruned_sums(from, to, t.values.data(), t.pruning[q]);
      Count_sums(plan.avx2, t.values.data(), classes + from, to - from,
                 rows[q][verdict], t.batch[q * tiles + k]);
    }
  }
  return false;
}

Classifier::Outcome Classifier::Classify_split(const Similarity_plan& plan,
                                               const Code* row, std::size_t n,
                                               long knn, Scratch& scratch) {
  const bool sums = plan.param == 1;
  const std::size_t ranges = Range_count(n, plan);
  // A single range is left to Classify, except with sums and knn of at most 1: then Count_range
  // can prune, which pays even without a split.
  if (ranges <= 1 && !(sums && knn <= 1)) {
    return Classify(plan, row, n, knn, scratch);
  }
  scratch.similarity.resize(n);
  float* value = scratch.similarity.data();
  // Each task writes only its own slot of top_ranges and its own stretch of `value`, so the tasks
  // need no lock.
  auto work = [&](int r) {
    const std::size_t p = static_cast<std::size_t>(r);
    const auto [begin, end] = Range(n, ranges, p);
    Top_range& t = top_ranges[p];
    Count_range(plan, row, begin, end, knn, t.lanes, value + begin, t);
  };
  Split(ranges, work);
  // Added only after the early return above, since Classify counts its own pairs and they would be
  // counted twice.
  pairs.fetch_add(n, std::memory_order_relaxed);
  Top_merge merge(sums);
  for (std::size_t p = 0; p < ranges; ++p) merge.Add(top_ranges[p]);
  std::size_t voters;
  const Outcome outcome = merge.Result(&voters);
  // A top group of several settles the vote by itself, whatever knn is. Only a lone nearest
  // example with knn above 1 needs the ranking that follows.
  if (voters > 1 || knn <= 1) return outcome;
  if (sums) {
    auto similarities = [&](int r) {
      const auto [begin, end] = Range(n, ranges, static_cast<std::size_t>(r));
      // Vote_all ranks by similarity, highest first, so the sums are converted in place, over the
      // same ranges, before it reads them.
      Similarities_of_sums(avx2, value + begin, end - begin);
    };
    Split(ranges, similarities);
  }
  return Vote_all(cd.columns().code[verdict].data(), row[verdict], n, knn,
                  value, scratch);
}

// For param 1 `value` must already hold the n sums; otherwise its contents are overwritten with
// similarities. Either way the n pairs are counted here, so callers must not add them again.
Classifier::Outcome Classifier::Decide(const Similarity_plan& plan,
                                       const Code* row, std::size_t n, long knn,
                                       float* value, Scratch& scratch) const {
  pairs.fetch_add(n, std::memory_order_relaxed);
  const Code own = row[verdict];
  const Code* classes = cd.columns().code[verdict].data();
  if (plan.param == 1) return Decide_sums(classes, own, n, knn, value, scratch);
  Similarities(plan, cd.columns(), row, codes, tables, 0, n, value,
               scratch.kernel);
  return Decide_similarities(classes, own, n, knn, value, scratch);
}

Classifier::Outcome Classifier::Decide_similarities(const Code* classes,
                                                    Code own, std::size_t n,
                                                    long knn, float* value,
                                                    Scratch& scratch) const {
  // The top group: every node of the highest similarity.
  const float top = Largest(value, n);
  std::size_t voters = 0;
  std::size_t agreeing = 0;
  // The interval is the one value `top`, and the flag takes in the zeros when the top itself is 0.
  Count_in_interval(avx2, value, classes, n, top, top, top == 0.0f, own,
                    &voters, &agreeing);
  if (voters > 1 || knn <= 1) {
    Outcome o{2 * agreeing > voters, top, top};
    if (scratch.predicting) {
      Fill_group(o, value, classes, n, top, top, top == 0.0f, own, voters,
                 agreeing, scratch);
    }
    return o;
  }
  return Vote_all(classes, own, n, knn, value, scratch);
}

// Decides from sums without converting them all, which is put off until a ranking is needed. For
// sums 0, 0 and 4, if the similarity of 4 is below 10000, the top is 10000, the interval is made
// empty and the two zeros alone vote.
Classifier::Outcome Classifier::Decide_sums(const Code* classes, Code own,
                                            std::size_t n, long knn,
                                            float* value,
                                            Scratch& scratch) const {
  // On the sums of the terms: the highest similarity belongs to the
  // smallest positive sum, or is 10000 for a sum of 0, and the sums
  // that give it form one interval (plus the zeros when it is 10000).
  const float smallest = Smallest(avx2, value, n);
  const bool zero = smallest == 0.0f;
  float lowest = smallest;
  if (zero) {
    // The smallest sum is 0 here, so a second pass looks for the smallest positive one; infinity
    // remains if there is none.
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
    high = Interval_end(lowest);
  }
  std::size_t voters = 0;
  std::size_t agreeing = 0;
  Count_in_interval(avx2, value, classes, n, low, high, zero && top == 10000.0f,
                    own, &voters, &agreeing);
  if (voters > 1 || knn <= 1) {
    Outcome o{2 * agreeing > voters, top, top};
    if (scratch.predicting) {
      Fill_group(o, value, classes, n, low, high, zero && top == 10000.0f, own,
                 voters, agreeing, scratch);
    }
    return o;
  }
  // From here the buffer holds similarities and the sums are gone, so a caller cannot use it as
  // sums again.
  for (std::size_t j = 0; j < n; ++j) value[j] = Similarity_of_sum(value[j]);
  return Vote_all(classes, own, n, knn, value, scratch);
}

// Ranks all n similarities and lets the first knn vote. `value` must hold similarities, not sums,
// and n must not be 0, as the highest element is read. The outcome carries the similarity of the
// node the vote names as well as the highest of all.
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
    Fill_majority(o, own, voters.size(), agreeing, scratch, [&](auto visit) {
      for (const std::size_t j : voters) visit(classes[j]);
    });
    o.tie_classes = false;
  }
  return o;
}

Classifier::Outcome Classifier::Classify_indexed(const Similarity_plan& plan,
                                                 const Code* row, std::size_t n,
                                                 long knn,
                                                 Scratch& scratch) const {
  // Search must come first: it fills scratch.index, which flat() and Found read. If the search
  // turns out flat, the full scan adds its own n pairs to those counted here.
  pairs.fetch_add(
      Searched().Search(plan, row, codes, tables, n, knn, scratch.index),
      std::memory_order_relaxed);
  if (scratch.index.flat())
    return Classify_unindexed(plan, row, n, knn, scratch);
  return Decide_found(Searched().Found(0, knn, scratch.index), row, knn,
                      scratch);
}

// Runs Decide_sums on the candidates alone, so positions here are places in `found` and the
// classes are fetched through each node. The outcome holds for the whole CD only if `found`
// includes every example that can vote.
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

// Decides whether one tree over all the data can serve this CD, and builds it if needed. The CD
// must be a large part of the data, in data order, and share its rows. False means that this tree
// cannot be used for it.
bool Data_tree::Serve(const Similarity_plan& plan, const Cd_store& cd,
                      const Rows& data, const Value_codes& codes,
                      const std::vector<char>& nominal, Index_use use,
                      Workers& workers) {
  const std::size_t n = cd.size();
  const std::size_t all = data.size();
  // Asks for at least three quarters of the data: of 100 examples, a CD of 75 passes and one of 74
  // does not.
  if (n == 0 || 4 * n < 3 * all || all > kWithinData) return false;
  cd_of_.assign(all, -1);
  long last = -1;
  for (std::size_t j = 0; j < n; ++j) {
    const long source = cd.record(j).source;
    // Sources must rise strictly, which rules out duplicates and, as `last` starts at -1, examples
    // without a source. The bound is tested before data.row is called. Rows are compared by
    // address, so an example that Cd_store holds as a copy is refused even if its codes are equal.
    if (source <= last || source >= static_cast<long>(all) ||
        cd.row(j) != data.row(static_cast<std::size_t>(source))) {
      return false;
    }
    // Maps data index to CD index, with -1 for examples outside the CD: sources 0, 2 and 3 of 4
    // give 0, -1, 1, 2.
    cd_of_[static_cast<std::size_t>(source)] = static_cast<std::int32_t>(j);
    last = source;
  }
  std::vector<std::pair<std::size_t, Similarity_plan::Kind>> steps;
  for (const Similarity_plan::Step& step : plan.steps)
    steps.emplace_back(step.attribute, step.kind);
  // The tree covers all the data, so a change of the CD alone does not rebuild it; only other
  // attributes, kinds or order of steps do.
  if (!index_.built() || steps != steps_) {
    CD_columns columns;
    columns.Reset(nominal.size(), nominal);
    std::vector<const Code*> rows(all);
    for (std::size_t i = 0; i < all; ++i) rows[i] = data.row(i);
    columns.Append_all(rows.data(), all, codes, nullptr, workers.Team());
    index_.Build(plan, columns, Cd_index::Leaf(use, plan, all), workers.Team());
    steps_ = std::move(steps);
  }
  // Done on every successful call, even when the tree is kept, because cd_of_ has just been filled
  // for the present CD.
  index_.Search_within(&cd_of_);
  return true;
}

}  // namespace qen
