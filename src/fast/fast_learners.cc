// Qen1 to Qen4 on the rows of codes, writing what the literal learners
// write.
// Over 700 lines: Qen3's and Qen4's learning (`Acceptance_learning`) is
// most of it, and its parts share the class's private state; the kernels
// it calls are in acceptance_kernel.cc.
#include "fast/engine_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>
#include "core/data_file.h"
#include "core/interrupt.h"
#include "core/result_format.h"
#include "core/settings.h"
#include "core/splitting.h"
#include "core/temporary_files.h"
#include "core/text.h"
#include "fast/acceptance_kernel.h"
#include "fast/batch_kernel.h"
#include "fast/cd_store.h"
#include "fast/kernel.h"
#include "fast/parallel.h"
#include "fast/ranking.h"
#include "literal/acceptance.h"
#include "literal/weights.h"

namespace qen {

bool Engine::State::Simple_learner(const std::vector<const Code*>& rows,
                                   const std::vector<long>& from, Sink& os,
                                   int fs, int info, long knn, int stat,
                                   bool keep_all, std::string* error) {
  const char* name = keep_all ? "QEN1" : "QEN2";
  EB.Number_CD_examples = 0;
  if (info != 1) {
    os.Printf(format::kLearnerHead, name);
  }
  const Similarity_plan plan = Similarity_plan::Make(EB, fs, stat, avx2);
  const bool tables_on = statistics.Prepare_tables(plan);
  // Qen1 without a trace compares nothing while it learns: the tables
  // need not follow its counts (the test works them out anew).
  const bool compares = !keep_all || info != 1;
  const Gathered_statistics::Live_tables live(
      statistics, tables_on && stat == 1 && compares);
  Clear_cd();
  const std::size_t n = rows.size();
  if (keep_all && stat != 1 && info != 1 && n > 1) {
    // Qen1 classifies example i against examples 0..i-1, all of them
    // kept: the classifications are independent of each other.
    cd.Add_all(rows, from, codes, &statistics.tables(), workers.Team());
    const Classifier::Index_scope indexed(
        classifier, plan, rows, 1, [](std::size_t i) { return i; }, knn);
    constexpr std::size_t kPiece = 16;
    const std::size_t pieces = (n - 1 + kPiece - 1) / kPiece;
    std::vector<std::string> text(pieces);
    std::vector<char> done(pieces, 0);
    std::vector<Scratch> scratch(static_cast<std::size_t>(workers.threads()));
    const double work = static_cast<double>(n) * static_cast<double>(n) / 2 *
                        static_cast<double>(plan.steps.size());
    workers.For_pieces(
        pieces, work > kParallelWork, [&](std::size_t piece, int thread) {
          if (Interrupted() != 0) return;
          done[piece] = 1;
          Scratch& s = scratch[static_cast<std::size_t>(thread)];
          const std::size_t first = 1 + piece * kPiece;
          const std::size_t count = std::min(kPiece, n - first);
          std::string& out = text[piece];
          classifier.Classify_group(
              plan, rows, first, count, [](std::size_t i) { return i; }, knn, s,
              [&](std::size_t, const Outcome& v) {
                out += Format(format::kTraceLine,
                              static_cast<double>(v.similarity),
                              v.correct ? kCorrect : kIncorrect);
              });
        });
    if (!Write_done(text, done, os, error)) return false;
    EB.Number_CD_examples = static_cast<long>(n);
  } else if (keep_all && info == 1 && stat == 1) {
    // Nothing to classify, only the counts: the CD is every training
    // example, added at once after them (the counts change no table index
    // of a CD example).
    constexpr std::size_t kCounted = 4096;  // rows between interrupt checks
    for (std::size_t i = 0; i < n; i += kCounted) {
      if (!Check_interrupt(error)) return false;
      const std::size_t m = std::min(kCounted, n - i);
      EB.Number_CD_examples = static_cast<long>(i + m);
      statistics.Count_all_nominal(rows.data() + i, m);
    }
    cd.Add_all(rows, from, codes, &statistics.tables(), workers.Team());
  } else if (!keep_all && knn <= 1 && stat != 1) {
    if (!Learn_in_batches(plan, rows, from, os, info, error)) return false;
  } else {
    Scratch scratch;
    for (std::size_t i = 0; i < n; ++i) {
      if (!Check_interrupt(error)) return false;
      if (keep_all) ++EB.Number_CD_examples;
      const bool classify = info != 1 || !keep_all;
      if (stat == 1) statistics.Count_nominal(rows[i]);
      bool incorrect_verdict = false;
      const std::size_t size = cd.size();
      if (size > 0 && classify) {
        const Outcome v =
            classifier.Classify_split(plan, rows[i], size, knn, scratch);
        incorrect_verdict = !v.correct;
        if (info != 1) {
          os.Printf(format::kTraceLine, static_cast<double>(v.similarity),
                    incorrect_verdict ? kIncorrect : kCorrect);
        }
      }
      if (keep_all && info == 1 && stat != 1) {
        // Nothing to classify: the CD is every training example.
        cd.Add_all(rows, from, codes, &statistics.tables(), workers.Team());
        EB.Number_CD_examples = static_cast<long>(n);
        break;
      }
      if (keep_all) {
        Add_to_cd(rows[i], Cd_record{from[i]});
      } else if (incorrect_verdict || size == 0) {
        ++EB.Number_CD_examples;
        Add_to_cd(rows[i], Cd_record{from[i]});
      }
    }
  }
  if (info != 1) {
    os.Printf(format::kCdSizeLineSimple, EB.Number_CD_examples);
    os.Printf(format::kLearnerTail, name);
  }
  return true;
}

bool Engine::State::Learn_in_batches(const Similarity_plan& plan,
                                     const std::vector<const Code*>& rows,
                                     const std::vector<long>& from, Sink& os,
                                     int info, std::string* error) {
  constexpr std::size_t kBatch = 32;
  const std::size_t n = rows.size();
  Sum_lanes tail_lanes;
  std::vector<float> tail_values;
  // The exact sums among the examples of a batch, and the verdict codes of
  // those of them added to the CD.
  std::vector<float> within(kBatch * kBatch);
  std::vector<Code> added_classes;
  std::vector<float> added_sums;
  std::vector<std::size_t> added;
  std::vector<char> among_ranges;  // whether each range worked its share out
  Classifier::Batch_seeds seeds;
  classifier.Forget_prepared();
  // The CD on the batch kernel's integer grid, where it takes these rows.
  Batch_grid grid;
  grid.Reset(plan, rows.data(), n, codes);
  for (std::size_t i = 0; i < n;) {
    if (!Check_interrupt(error)) return false;
    const std::size_t size = cd.size();
    if (size == 0) {
      ++EB.Number_CD_examples;
      Add_to_cd(rows[i], Cd_record{from[i]});
      ++i;
      continue;
    }
    // The pieces count the whole batch against the CD as it stands, each
    // from the bounds that those before it reached (Batch_seeds); each
    // also works out a share of the sums among the batch, the examples of
    // about as many pairs (q^2 / 2 up to example q).
    const std::size_t batch = std::min(kBatch, n - i);
    const std::size_t ranges = classifier.Piece_count(size, plan);
    grid.Follow(cd.columns());
    if (ranges > 1) seeds.Reset(batch);
    const auto pairs_edge = [&](std::size_t p) {
      return p >= ranges ? batch
                         : static_cast<std::size_t>(std::lround(
                               static_cast<double>(batch) *
                               std::sqrt(static_cast<double>(p) /
                                         static_cast<double>(ranges))));
    };
    among_ranges.assign(ranges, 0);
    auto work = [&](std::size_t p, Classifier::Batch_scratch& scratch) {
      const auto [begin, end] = Classifier::Range(size, ranges, p);
      among_ranges[p] = classifier.Count_batch(
          plan, rows.data() + i, batch, begin, end, classifier.top_ranges[p],
          within.data(), grid.on() ? &grid : nullptr, pairs_edge(p),
          pairs_edge(p + 1), ranges > 1 ? &seeds : nullptr, &scratch);
    };
    classifier.Pool(ranges, work);
    const bool among = std::all_of(among_ranges.begin(), among_ranges.end(),
                                   [](char one) { return one != 0; });
    // Each example of the batch, in order, also against the examples that
    // the ones before it added behind the ranges.
    added.clear();
    for (std::size_t q = 0; q < batch; ++q, ++i) {
      if (q > 0 && !Check_interrupt(error)) return false;
      Classifier::Top_merge merge(plan.param == 1);
      for (std::size_t p = 0; p < ranges; ++p) {
        const Classifier::Top_range& t = classifier.top_ranges[p];
        for (std::size_t k = 0; k < t.tiles; ++k)
          merge.Add(t.batch[q * t.tiles + k]);
      }
      const std::size_t now = cd.size();
      if (now > size) {
        Classifier::Top_counts tail;
        if (among) {
          added_sums.clear();
          added_classes.clear();
          for (const std::size_t r : added) {
            added_sums.push_back(within[q * batch + r]);
            added_classes.push_back(rows[i - q + r][verdict]);
          }
          classifier.Count_given(plan.avx2, added_sums.data(),
                                 added_classes.data(), added.size(),
                                 rows[i][verdict], tail);
        } else {
          tail_values.resize(now - size);
          classifier.Count_range(plan, rows[i], size, now, 1, tail_lanes,
                                 tail_values.data(), tail);
        }
        merge.Add(tail);
      }
      classifier.pairs.fetch_add(now, std::memory_order_relaxed);
      std::size_t voters;
      const Outcome v = merge.Result(&voters);
      if (info != 1) {
        os.Printf(format::kTraceLine, static_cast<double>(v.similarity),
                  v.correct ? kCorrect : kIncorrect);
      }
      if (!v.correct) {
        ++EB.Number_CD_examples;
        Add_to_cd(rows[i], Cd_record{from[i]});
        added.push_back(q);
      }
    }
  }
  return true;
}

// One Qen3 or Qen4 learning over the rows of a training part. What it
// keeps lives as long as the learning and no longer: the class counts of
// the examples read so far, the confidence bounds of the records worked out
// for its two levels, the High bound of each class for the example being
// read, and beside the CD, in its linking order, what the acceptability
// test reads of each example (the lower bound of its record and its
// counted class) as columns.
//
// Under the standard forms with one neighbour the similarities are not
// worked out pair by pair: the ranges find the highest similarity, the top
// group and the nodes of the record update from the sums, as
// acceptance_kernel.h shows they can, and only the similarities that decide
// anything are worked out. Where a vote needs the order of more nodes than
// those (no acceptable node, so a node drawn at random) every similarity is
// worked out from the sums; under the NN forms, with more neighbours, or
// where a compared normalised value is not finite, the ranges work with
// the similarities throughout.
//
// Qen3 on numeric attributes without "?" sums a batch of examples against
// the CD as it stands before the first of them, by the batch kernel, and
// keeps for each example only the CD examples that can stand in its top
// group (see Find_batch); each example of the batch then classifies from
// those and the ones added since (Classify_found), and goes the whole way
// where they cannot settle it.
class Engine::State::Acceptance_learning {
 public:
  // The CD examples of a range summed before the bound of the pruning is
  // worked out again from the acceptable ones summed so far.
  // The first block is smaller and each next one twice as large, up to
  // kPruneBlock: the first is summed whole.
  static constexpr std::size_t kPruneBlock = 512;
  static constexpr std::size_t kFirstPruneBlock = 64;
  // Examples of a batch, and the least CD for one.
  static constexpr std::size_t kBatch = 32;
  static constexpr std::size_t kBatchLeast = 64;
  // The CD examples summed for a batch before the bounds are worked out
  // again, at first and at most; and the CD examples found for an example
  // of the batch past which it goes the whole way instead.
  static constexpr std::size_t kFirstBlock = 64;
  static constexpr std::size_t kLastBlock = 2048;
  static constexpr std::size_t kFoundMost = 1024;

  struct Settings {
    int fs;  // the weighted form already, for Qen4
    float accept;
    float drop_z;
    int info;
    long knn;
    int stat;
    bool weighted;  // Qen4
  };
  Acceptance_learning(State& state, const Settings& settings, Random& random)
      : s_(state), set_(settings), random_(random) {}

  [[nodiscard]] bool Run(const std::vector<const Code*>& rows,
                         const std::vector<long>& from, Sink& os,
                         std::string* error);

 private:
  // What one range of the CD finds for the example being read: whether an
  // acceptable node is in it, the highest similarity of all its nodes, and
  // its acceptable nodes of the highest similarity among them, `top` (or,
  // for the records, the nodes they update).
  struct Range_part {
    bool any_acceptable = false;
    float highest = 0;
    float top = 0;
    std::vector<std::size_t> nodes;
    // From the sums: the nodes at least as similar as `top`, in order.
    std::vector<std::size_t> above;
    Sum_lanes lanes;
    Weighted_screen weighted;
  };
  // The node that classifies an example, and whether any node was
  // acceptable.
  struct Choice {
    std::size_t node;
    bool acceptable;
  };
  // One part of a batch, its examples first..first+count-1, summed on one
  // thread against the whole CD: for each of them (q - first) the CD
  // examples whose sums were at most its bound when they were seen, the
  // extremes of the sums among them of the ones guessed acceptable, and
  // whether it gave up.
  struct Batch_part {
    Batch_lanes lanes;
    std::size_t first = 0;
    std::size_t count = 0;
    std::vector<std::vector<Batch_lanes::Found>> found;
    std::vector<Sum_lanes::Pruning> pruning;
    std::vector<Sum_extremes> guessed;
    std::vector<char> gave_up;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Sums rows[i..] as a batch against the CD: the examples batched (0 when
  // the batch does not apply).
  std::size_t Find_batch(const std::vector<const Code*>& rows, std::size_t i);
  // The classification of example q of the batch from what the batch
  // found, the examples added since included; false when that cannot
  // settle it (nothing is changed then).
  bool Classify_found(const Code* row, std::size_t n, std::size_t q,
                      Choice* choice);
  // The record update of one CD example at least as similar as the
  // classifying neighbour; sets *marked when it is marked for removal.
  void Update_record(std::size_t j, Code own, bool* marked);

  void Learn(const Code* row, long source, Sink& os,
             std::size_t batched = kNone);
  void Count_class(const Code* row);
  // The similarities (or sums) of `row` to the n CD examples in `ranges`
  // ranges, the acceptable ones marked, and the node the learners' rule
  // chooses.
  Choice Classify(const Code* row, std::size_t n, std::size_t ranges);
  // The counted classes of the examples added since the last call, and
  // the High bound of every class in the CD for the example being read.
  void Prepare_bounds(std::size_t n);
  void Look_at_range(std::size_t r, const Code* row, std::size_t n,
                     std::size_t ranges);
  // The similarity of node j, when the ranges worked with sums.
  float Similarity_of(std::size_t j) const {
    return by_sums_ ? Similarity_of_sum(scratch_.sums[j])
                    : scratch_.similarity[j];
  }
  // Every similarity, from the sums, in each range.
  void All_similarities(std::size_t n, std::size_t ranges);
  // Update_attrib_weight for the CD example at linking index j.
  void Update_weights(const Code* in, std::size_t j, bool correct);
  // Update_accuracy_records: every CD example at least as similar as the
  // classifying neighbour, among the first n in `ranges` ranges.
  void Update_records(const Code* row, std::size_t n, std::size_t ranges,
                      float threshold);
  // Stay_acceptable.
  void Sweep();
  // Relinks the unmarked examples: in linking order they are the kept
  // examples in their former list order. The columns beside the CD follow
  // unless `last` (the final sweep, after which nothing reads them).
  void Drop_marked(bool last = false);
  void Write_tail(Sink& os);
  // Appends the columns of an example added to the CD.
  void Add_columns(const Code* row, float low);
  // Whether the normalised value of `row` at a numeric step is not finite
  // (the sums could then be NaN).
  bool Unbounded(const Code* row) const;

  // Low(correct, correct + incorrect, accept) or High(..., drop_z), the
  // latter when `high`, remembered: a record takes few distinct values.
  float Record_bound(long correct, long incorrect, bool high);
  long Class_count(Code code) const {
    const std::size_t c = static_cast<std::size_t>(code);
    return c < class_count_.size() ? class_count_[c] : 0;
  }
  // The decision code of the text of a verdict code: the class whose count
  // the literal lookup by text finds.
  Code Counted_class(Code code) {
    if (s_.verdict == s_.decision) return code;
    return s_.counted_class.Look_up(s_.codes, s_.decision, s_.verdict, code);
  }

  State& s_;
  const Settings set_;
  Random& random_;
  Similarity_plan plan_;
  Scratch scratch_;
  std::vector<Range_part> parts_;
  std::vector<long> class_count_;  // by code of the decision value
  long examples_read_ = 0;
  std::unordered_map<std::uint64_t, float> low_memo_;
  std::unordered_map<std::uint64_t, float> high_memo_;
  // Beside the CD, by linking index: the record's low_accept, the counted
  // class of the verdict value (known for the first `resolved_`), and
  // whether a normalised value is not finite.
  std::vector<float> low_;
  std::vector<Code> klass_;
  std::vector<char> unbounded_;
  std::size_t resolved_ = 0;
  std::size_t unbounded_count_ = 0;
  // CD examples by counted class, and the classes that have some.
  std::vector<long> members_;
  std::vector<Code> present_;
  // High(class count, examples read, accept) by counted class.
  std::vector<float> high_;
  // Whether the ranges of the example being read work with sums.
  bool by_sums_ = false;
  // The batch: its kernel (of all its examples), its parts, the exact sums
  // among its examples, the linking index of each one added to the CD (or
  // kNone), the guess of which CD examples are acceptable, the nodes of
  // the record update of the example being read, and whether a record
  // update removed examples from the CD.
  Batch_lanes batch_lanes_;
  std::vector<Batch_part> batch_;
  std::size_t batch_count_ = 0;
  std::vector<float> within_;
  std::vector<std::size_t> added_;
  std::vector<char> guess_;
  std::vector<Batch_lanes::Found> candidates_;
  std::vector<std::size_t> updated_;
  bool dropped_ = false;
};

bool Engine::State::Acceptance_learner(const std::vector<const Code*>& rows,
                                       const std::vector<long>& from, Sink& os,
                                       int fs, float accept, float drop_z,
                                       int info, long knn, int stat,
                                       Random& random, bool weighted,
                                       std::string* error) {
  if (weighted) fs = Number(Weighted(static_cast<Similarity_form>(fs)));
  Acceptance_learning learning(
      *this, {fs, accept, drop_z, info, knn, stat, weighted}, random);
  return learning.Run(rows, from, os, error);
}

bool Engine::State::Acceptance_learning::Run(
    const std::vector<const Code*>& rows, const std::vector<long>& from,
    Sink& os, std::string* error) {
  TExample_Base& EB = s_.EB;
  EB.Number_CD_examples = 0;
  if (set_.weighted) Init_attrib_weight(EB);
  if (set_.info != 1) {
    os.Printf(format::kLearnerHead, set_.weighted ? "QEN4" : "QEN3");
  }
  s_.Clear_cd();
  plan_ = Similarity_plan::Make(EB, set_.fs, set_.stat, s_.avx2);
  const bool tables_on = s_.statistics.Prepare_tables(plan_);
  const Gathered_statistics::Live_tables live(s_.statistics,
                                              tables_on && set_.stat == 1);
  for (std::size_t i = 0; i < rows.size();) {
    if (!Check_interrupt(error)) return false;
    const std::size_t batch = Find_batch(rows, i);
    if (batch == 0) {
      Learn(rows[i], from[i], os);
      ++i;
      continue;
    }
    // After a removal the linking indices of the batch are stale: the
    // next example starts a new batch.
    dropped_ = false;
    for (std::size_t q = 0; q < batch && !dropped_; ++q, ++i) {
      if (q > 0 && !Check_interrupt(error)) return false;
      Learn(rows[i], from[i], os, q);
    }
  }
  Write_tail(os);
  return true;
}

void Engine::State::Acceptance_learning::Learn(const Code* row, long source,
                                               Sink& os, std::size_t batched) {
  Count_class(row);
  if (set_.stat == 1) s_.statistics.Count_nominal(row);
  if (set_.weighted) plan_.Refresh_weights(s_.EB);
  const std::size_t n = s_.cd.size();
  bool correct = false;
  if (n > 0) {
    Choice choice;
    const bool found =
        batched != kNone && Classify_found(row, n, batched, &choice);
    std::size_t ranges = 0;
    if (!found) {
      ranges = s_.classifier.Range_count(n, plan_);
      by_sums_ = (plan_.param == 1 || plan_.param == 3) && set_.knn <= 1 &&
                 unbounded_count_ == 0 && !Unbounded(row);
      choice = Classify(row, n, ranges);
    }
    correct = choice.acceptable && scratch_.agree[choice.node];
    // From what the batch found, the classifying node is of the top group.
    const float similarity =
        found ? scratch_.similarity[choice.node] : Similarity_of(choice.node);
    if (set_.info != 1) {
      os.Printf(set_.weighted ? format::kAcceptanceTraceLine
                              : format::kAcceptableTraceLine,
                static_cast<double>(similarity),
                correct ? kCorrect : kIncorrect, choice.acceptable ? 1 : 0);
    }
    if (set_.weighted) Update_weights(row, choice.node, correct);
    if (found) {
      bool marked = false;
      const Code own = row[s_.verdict];
      for (const std::size_t j : updated_) Update_record(j, own, &marked);
      if (marked) Drop_marked();
    } else {
      Update_records(row, n, ranges, similarity);
    }
  }
  if (batched != kNone) {
    added_[batched] = !correct || s_.cd.size() == 0 ? s_.cd.size() : kNone;
  }
  if (!correct || s_.cd.size() == 0) {
    ++s_.EB.Number_CD_examples;
    Cd_record record{source};
    record.correct = 1;
    record.low_accept = Record_bound(1, 0, false);
    s_.Add_to_cd(row, record);
    Add_columns(row, record.low_accept);
  }
}

void Engine::State::Acceptance_learning::Count_class(const Code* row) {
  ++examples_read_;
  const std::size_t c = static_cast<std::size_t>(row[s_.decision]);
  if (c >= class_count_.size()) class_count_.resize(c + 1, 0);
  ++class_count_[c];
}

void Engine::State::Acceptance_learning::Add_columns(const Code* row,
                                                     float low) {
  low_.push_back(low);
  klass_.push_back(0);  // counted at the next classification
  const bool unbounded = Unbounded(row);
  unbounded_.push_back(unbounded);
  unbounded_count_ += unbounded;
}

bool Engine::State::Acceptance_learning::Unbounded(const Code* row) const {
  for (const Similarity_plan::Step& step : plan_.steps) {
    if (step.kind != Similarity_plan::Kind::kNumeric) continue;
    const Code code = row[step.attribute];
    if (code != kMissingCode &&
        !std::isfinite(s_.codes.Normalised(step.attribute, code))) {
      return true;
    }
  }
  return false;
}

void Engine::State::Acceptance_learning::Prepare_bounds(std::size_t n) {
  // The counted class of a verdict code is looked up (its text interned
  // as a decision value) when its example is first classified against, as
  // the literal lookups by text first meet it.
  const Code* classes = s_.cd.columns().code[s_.verdict].data();
  for (std::size_t j = resolved_; j < n; ++j) {
    const Code c = Counted_class(classes[j]);
    klass_[j] = c;
    const std::size_t k = static_cast<std::size_t>(c);
    if (k >= members_.size()) {
      members_.resize(k + 1, 0);
      // At least 16: the mask reads a table of up to 16 classes whole.
      high_.resize(std::max<std::size_t>(k + 1, 16), 0.0f);
    }
    if (members_[k]++ == 0) present_.push_back(c);
  }
  resolved_ = n;
  for (const Code c : present_) {
    high_[static_cast<std::size_t>(c)] = High_confidence_interval(
        static_cast<double>(Class_count(c)),
        static_cast<double>(examples_read_), set_.accept);
  }
}

Engine::State::Acceptance_learning::Choice
Engine::State::Acceptance_learning::Classify(const Code* row, std::size_t n,
                                             std::size_t ranges) {
  scratch_.acceptable.resize(n);
  scratch_.similarity.resize(n);
  scratch_.agree.resize(n);
  if (by_sums_) scratch_.sums.resize(n);
  if (parts_.size() < ranges) parts_.resize(ranges);
  Prepare_bounds(n);
  auto look = [&](int r) {
    Look_at_range(static_cast<std::size_t>(r), row, n, ranges);
  };
  s_.classifier.Split(ranges, look);
  s_.classifier.pairs.fetch_add(n, std::memory_order_relaxed);
  // The top group: the acceptable nodes of the highest similarity among
  // them, over all ranges.
  // Node 0 is in the first range, whose highest similarity the sums give.
  float highest = by_sums_ ? -std::numeric_limits<float>::infinity()
                           : scratch_.similarity[0];
  float top = 0;
  bool acceptable = false;
  std::vector<std::size_t>& group = scratch_.group;
  group.clear();
  for (std::size_t p = 0; p < ranges; ++p) {
    const Range_part& part = parts_[p];
    acceptable |= part.any_acceptable;
    if (Classifier::Range(n, ranges, p).first <
        Classifier::Range(n, ranges, p).second) {
      highest = std::max(highest, part.highest);
    }
    if (part.nodes.empty()) continue;
    if (group.empty() || part.top > top) {
      top = part.top;
      group.clear();
    }
    if (part.top == top)
      group.insert(group.end(), part.nodes.begin(), part.nodes.end());
  }
  if (!acceptable) {
    if (by_sums_) {
      // The node drawn stands at a place in the whole list.
      All_similarities(n, ranges);
      by_sums_ = false;
    }
    Ranking ranking(scratch_.similarity.data(), n, scratch_.ranking);
    const long r = random_.Next_below(static_cast<long>(n));
    return {ranking.At(static_cast<std::size_t>(std::max(r - 1, 0L))), false};
  }
  if (by_sums_) {
    // The vote reads the similarities and agreements of the group, and
    // when nodes stand above it, which nodes went in front of them in the
    // list: a node of the group went in front when no node before it in
    // the list is more similar, so it is enough to know the similarities
    // above `top`; every node below it is given 0, which is not above
    // `top` either.
    const Code* classes = s_.cd.columns().code[s_.verdict].data();
    const Code own = row[s_.verdict];
    float* similarity = scratch_.similarity.data();
    for (const std::size_t j : group) {
      similarity[j] = top;
      scratch_.agree[j] = classes[j] == own;
    }
    if (group.size() > 1 && highest != top) {
      const Reaching reach = Sums_reaching(top);
      const float* sums = scratch_.sums.data();
      for (std::size_t j = 0; j < n; ++j) {
        const float s = sums[j];
        similarity[j] = (s == 0.0f ? reach.zeros : s <= reach.bound)
                            ? Similarity_of_sum(s)
                            : 0.0f;
      }
    }
    Ranking ranking(similarity, n, scratch_.ranking);
    return {ranking
                .Vote_group(group, highest, scratch_.agree, set_.knn,
                            &scratch_.acceptable)
                .node,
            true};
  }
  Ranking ranking(scratch_.similarity.data(), n, scratch_.ranking);
  if (group.empty()) {
    return {ranking.Vote(scratch_.agree, set_.knn, &scratch_.acceptable).node,
            true};
  }
  return {ranking
              .Vote_group(group, highest, scratch_.agree, set_.knn,
                          &scratch_.acceptable)
              .node,
          true};
}

namespace {

void Add_sum(float s, Sum_extremes& e) {
  if (s == 0.0f) {
    e.zero = true;
  } else {
    e.positive = true;
    e.lowest = std::min(e.lowest, s);
  }
}

}  // namespace

std::size_t Engine::State::Acceptance_learning::Find_batch(
    const std::vector<const Code*>& rows, std::size_t i) {
  const std::size_t n = s_.cd.size();
  if (plan_.param != 1 || set_.knn > 1 || set_.stat == 1 ||
      unbounded_count_ != 0 || n < kBatchLeast) {
    return 0;
  }
  const std::size_t count = std::min(kBatch, rows.size() - i);
  for (std::size_t q = 0; q < count; ++q) {
    if (Unbounded(rows[i + q])) return 0;
  }
  if (!batch_lanes_.Prepare(plan_, s_.cd.columns(), rows.data() + i, count,
                            s_.codes)) {
    return 0;
  }
  // Which CD examples the batch takes for acceptable while it sums: those
  // the last classification found acceptable, and the ones added since. A
  // guess only: Classify_found checks against what it finds.
  guess_.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    guess_[j] =
        j >= resolved_ || low_[j] >= high_[static_cast<std::size_t>(klass_[j])];
  }
  // The batch is cut into parts of its examples, one per thread, and each
  // part sums its examples against the whole CD block by block, each with
  // the bound of the most similar CD example guessed acceptable so far
  // (follow off: the bound moves only here), so that found[q] holds every
  // CD example whose sum is at most the last bound of q, and some more.
  const std::size_t parts =
      std::min(s_.classifier.Range_count(n, plan_), count);
  if (batch_.size() < parts) batch_.resize(parts);
  for (std::size_t p = 0; p < parts; ++p) {
    Batch_part& b = batch_[p];
    b.first = count * p / parts;
    b.count = count * (p + 1) / parts - b.first;
    if (parts > 1 &&
        !b.lanes.Prepare(plan_, s_.cd.columns(), rows.data() + i + b.first,
                         b.count, s_.codes)) {
      return 0;
    }
  }
  auto work = [&](int r) {
    Batch_part& b = batch_[static_cast<std::size_t>(r)];
    const Batch_lanes& lanes = parts > 1 ? b.lanes : batch_lanes_;
    const std::size_t m = b.count;
    if (b.found.size() < m) b.found.resize(m);
    for (std::size_t q = 0; q < m; ++q) b.found[q].clear();
    b.pruning.assign(m, Sum_lanes::Pruning{});
    for (Sum_lanes::Pruning& pruning : b.pruning) pruning.follow = false;
    b.guessed.assign(m, Sum_extremes{});
    b.gave_up.assign(m, 0);
    std::size_t block = kFirstBlock;
    for (std::size_t at = 0; at < n;
         at += block, block = std::min(2 * block, kLastBlock)) {
      const std::size_t stop = std::min(n, at + block);
      lanes.Find(at, stop, b.pruning.data(), b.found.data());
      for (std::size_t q = 0; q < m; ++q) {
        if (b.gave_up[q]) continue;
        std::vector<Batch_lanes::Found>& found = b.found[q];
        if (found.size() > kFoundMost) {
          // Too few guessed acceptable, or too many alike: this example
          // goes the whole way. A bound below every sum finds no more.
          b.gave_up[q] = 1;
          found.clear();
          b.pruning[q].bound = -1.0f;
          continue;
        }
        // The ones found in this block are at the end.
        Sum_extremes& guessed = b.guessed[q];
        const Sum_extremes before = guessed;
        for (std::size_t k = found.size(); k > 0 && found[k - 1].node >= at;
             --k) {
          if (guess_[found[k - 1].node]) Add_sum(found[k - 1].sum, guessed);
        }
        if (guessed.lowest != before.lowest || guessed.zero != before.zero ||
            guessed.positive != before.positive) {
          b.pruning[q].bound = Sums_reaching(Highest_similarity(guessed)).bound;
        }
      }
    }
  };
  s_.classifier.Split(parts, work);
  batch_count_ = count;
  within_.resize(count * count);
  batch_lanes_.Within(within_.data());
  added_.assign(count, kNone);
  return count;
}

bool Engine::State::Acceptance_learning::Classify_found(const Code* row,
                                                        std::size_t n,
                                                        std::size_t q,
                                                        Choice* choice) {
  Prepare_bounds(n);
  candidates_.clear();
  // The highest similarity of the CD examples guessed acceptable: one
  // that the batch left out has a sum past the last bound of q (or an
  // earlier and larger one), the bound of that similarity, so a similarity
  // below it (acceptance_kernel.h).
  std::size_t p = 0;
  while (q >= batch_[p].first + batch_[p].count) ++p;
  const Batch_part& b = batch_[p];
  if (b.gave_up[q - b.first]) return false;
  const float guessed = Highest_similarity(b.guessed[q - b.first]);
  candidates_.assign(b.found[q - b.first].begin(), b.found[q - b.first].end());
  for (std::size_t r = 0; r < q; ++r) {
    if (added_[r] != kNone) {
      candidates_.push_back({static_cast<std::uint32_t>(added_[r]),
                             within_[q * batch_count_ + r]});
    }
  }
  const auto acceptable = [&](std::size_t j) {
    return low_[j] >= high_[static_cast<std::size_t>(klass_[j])];
  };
  Sum_extremes all;
  Sum_extremes accepted;
  for (const Batch_lanes::Found& c : candidates_) {
    Add_sum(c.sum, all);
    if (acceptable(c.node)) Add_sum(c.sum, accepted);
  }
  if (!accepted.positive && !accepted.zero) return false;
  // When the top of the acceptable ones found reaches `guessed`, every
  // example left out is less similar than the top group: the top group,
  // the nodes above it and those the records update are all found, and
  // so is the highest similarity of all; an acceptable node is among them.
  const float top = Highest_similarity(accepted);
  if (!(top >= guessed)) return false;
  const float highest = Highest_similarity(all);
  const Reaching reach = Sums_reaching(top);
  scratch_.similarity.resize(n);
  scratch_.agree.resize(n);
  scratch_.acceptable.resize(n);
  float* similarity = scratch_.similarity.data();
  const Code* classes = s_.cd.columns().code[s_.verdict].data();
  const Code own = row[s_.verdict];
  std::vector<std::size_t>& group = scratch_.group;
  group.clear();
  updated_.clear();
  for (const Batch_lanes::Found& c : candidates_) {
    const float s = c.sum;
    if (!(s == 0.0f ? reach.zeros : s <= reach.bound)) continue;
    updated_.push_back(c.node);
    if (!acceptable(c.node)) continue;
    group.push_back(c.node);
    similarity[c.node] = top;
    scratch_.agree[c.node] = classes[c.node] == own;
  }
  if (group.size() > 1 && highest != top) {
    // The vote orders the group by the nodes above it: as in Classify,
    // each node below the top is given 0.
    std::fill(similarity, similarity + n, 0.0f);
    for (const Batch_lanes::Found& c : candidates_) {
      const float s = c.sum;
      if (s == 0.0f ? reach.zeros : s <= reach.bound)
        similarity[c.node] = Similarity_of_sum(s);
    }
  }
  s_.classifier.pairs.fetch_add(n, std::memory_order_relaxed);
  Ranking ranking(similarity, n, scratch_.ranking);
  *choice = {ranking
                 .Vote_group(group, highest, scratch_.agree, set_.knn,
                             &scratch_.acceptable)
                 .node,
             true};
  return true;
}

void Engine::State::Acceptance_learning::All_similarities(std::size_t n,
                                                          std::size_t ranges) {
  auto work = [&](int r) {
    const auto [begin, end] =
        Classifier::Range(n, ranges, static_cast<std::size_t>(r));
    std::copy(scratch_.sums.data() + begin, scratch_.sums.data() + end,
              scratch_.similarity.data() + begin);
    Similarities_of_sums(s_.avx2, scratch_.similarity.data() + begin,
                         end - begin);
  };
  s_.classifier.Split(ranges, work);
}

void Engine::State::Acceptance_learning::Look_at_range(std::size_t r,
                                                       const Code* row,
                                                       std::size_t n,
                                                       std::size_t ranges) {
  const auto [begin, end] = Classifier::Range(n, ranges, r);
  Range_part& part = parts_[r];
  part.any_acceptable = false;
  part.nodes.clear();
  if (begin == end) return;
  const std::size_t count = end - begin;
  char* acceptable = scratch_.acceptable.data() + begin;
  const float* low = low_.data() + begin;
  const Code* klass = klass_.data() + begin;
  const std::size_t classes_counted = members_.size();
  Sum_extremes all;
  Sum_extremes accepted;
  part.above.clear();
  if (by_sums_) {
    float* sums = scratch_.sums.data() + begin;
    bool any = false;
    if (part.lanes.Prepare(plan_, s_.cd.columns(), row, s_.codes)) {
      // Block by block: once an acceptable node is summed, a block's group
      // of eight whose sums all pass the bound of its similarity is left
      // out (its sums +inf). Each of them is less similar than that node,
      // so less than the top group; none is above it, nor among the nodes
      // the records update, which are as similar as the top group at least
      // (one neighbour, and an acceptable node, so the classifying one is in
      // the top group); nor does it raise the highest similarity.
      Sum_lanes::Pruning pruning;
      pruning.follow = false;
      const bool screens = part.lanes.Screens();
      const bool weighted =
          !screens &&
          part.weighted.Prepare(plan_, s_.cd.columns(), row, s_.codes);
      float bounded = -1.0f;  // the similarity the bound is of
      std::size_t block = kFirstPruneBlock;
      for (std::size_t at = begin; at < end;
           at += block, block = std::min(2 * block, kPruneBlock)) {
        const std::size_t stop = std::min(end, at + block);
        const std::size_t from = at - begin;
        float* out = sums + from;
        if (pruning.bound == std::numeric_limits<float>::infinity()) {
          part.lanes.Sums(at, stop, out);
        } else if (screens) {
          const Sum_lanes* lanes = &part.lanes;
          std::uint8_t keep[kPruneBlock / 8];
          Sum_lanes::Screen_tile(&lanes, &pruning.bound, 1, at, stop, keep,
                                 kPruneBlock / 8);
          part.lanes.Kept_sums(at, stop, keep, out);
        } else if (weighted) {
          std::uint8_t keep[kPruneBlock / 8];
          part.weighted.Screen(at, stop, pruning.bound, keep);
          part.lanes.Kept_sums(at, stop, keep, out);
        } else {
          part.lanes.Pruned_sums(at, stop, out, pruning);
        }
        any |= Mark_acceptable(s_.avx2, low + from, klass + from, high_.data(),
                               classes_counted, out, stop - at,
                               acceptable + from, &all, &accepted);
        if (any) {
          const float t = Highest_similarity(accepted);
          if (t != bounded) {
            bounded = t;
            pruning.bound = Sums_reaching(t).bound;
          }
        }
      }
    } else {
      Distance_sums(plan_, s_.cd.columns(), row, s_.codes,
                    s_.statistics.tables(), begin, end, sums, part.lanes);
      any = Mark_acceptable(s_.avx2, low, klass, high_.data(), classes_counted,
                            sums, count, acceptable, &all, &accepted);
    }
    part.any_acceptable = any;
    part.highest = Highest_similarity(all);
    if (any) {
      // The nodes at least as similar as the range's top group, and the
      // group: the acceptable ones among them.
      part.top = Highest_similarity(accepted);
      Collect_reaching(s_.avx2, sums, nullptr, count, Sums_reaching(part.top),
                       begin, part.above);
      for (const std::size_t j : part.above) {
        if (acceptable[j - begin]) part.nodes.push_back(j);
      }
    }
    return;
  }
  const Code* classes = s_.cd.columns().code[s_.verdict].data();
  float* similarity = scratch_.similarity.data();
  Similarities(plan_, s_.cd.columns(), row, s_.codes, s_.statistics.tables(),
               begin, end, similarity + begin, part.lanes);
  // The extremes of the similarities are not read.
  part.any_acceptable =
      Mark_acceptable(s_.avx2, low, klass, high_.data(), classes_counted,
                      similarity + begin, count, acceptable, &all, &accepted);
  const Code own = row[s_.verdict];
  part.highest = -std::numeric_limits<float>::infinity();
  float top = 0;
  for (std::size_t j = begin; j < end; ++j) {
    const float sim = similarity[j];
    scratch_.agree[j] = classes[j] == own;
    if (sim > part.highest) part.highest = sim;
    if (!acceptable[j - begin]) continue;
    if (part.nodes.empty() || sim > top) {
      top = sim;
      part.nodes.clear();
    }
    if (sim == top) part.nodes.push_back(j);
  }
  part.top = top;
}

void Engine::State::Acceptance_learning::Update_weights(const Code* in,
                                                        std::size_t j,
                                                        bool correct) {
  TExample_Base& EB = s_.EB;
  const Code* cd_row = s_.cd.row(j);
  for (std::size_t k = 0; k < s_.width; ++k) {
    TTAttribute& at = EB.attributes[k];
    if (EB.is_decision[k] || at.Is_omitt()) continue;
    bool agree;
    if (at.Is_enum()) {
      agree = in[k] == cd_row[k];
    } else {
      const double c1 = s_.codes.Normalised(k, in[k]);
      const double c2 = s_.codes.Normalised(k, cd_row[k]);
      agree = std::fabs(c1 - c2) <= 0.2;
    }
    if (agree == correct) {
      if (at.weight < 100) ++at.weight;
    } else if (at.weight > 1) {
      --at.weight;
    }
  }
}

void Engine::State::Acceptance_learning::Update_records(const Code* row,
                                                        std::size_t n,
                                                        std::size_t ranges,
                                                        float threshold) {
  // The ranges find their nodes at least as similar as the threshold, and
  // the records are updated here, in linking order. Mostly the threshold is
  // the top of one range or two, and a range whose highest similarity is
  // below it holds none. From the sums: those whose similarity reaches the
  // threshold (acceptance_kernel.h), the same nodes.
  std::size_t reached = 0;
  for (std::size_t p = 0; p < ranges; ++p) {
    const auto [begin, end] = Classifier::Range(n, ranges, p);
    parts_[p].nodes.clear();
    reached += begin < end && !(threshold > parts_[p].highest);
  }
  const Reaching reach = Sums_reaching(threshold);
  auto find = [&](int r) {
    const auto [begin, end] =
        Classifier::Range(n, ranges, static_cast<std::size_t>(r));
    Range_part& part = parts_[static_cast<std::size_t>(r)];
    if (begin == end || threshold > part.highest) return;
    if (by_sums_) {
      if (part.any_acceptable && !(threshold < part.top)) {
        // Those at least as similar as the top of the range are known.
        for (const std::size_t j : part.above) {
          const float s = scratch_.sums[j];
          if (s == 0.0f ? reach.zeros : s <= reach.bound)
            part.nodes.push_back(j);
        }
        return;
      }
      Collect_reaching(s_.avx2, scratch_.sums.data() + begin, nullptr,
                       end - begin, reach, begin, part.nodes);
      return;
    }
    for (std::size_t j = begin; j < end; ++j) {
      if (threshold <= scratch_.similarity[j]) part.nodes.push_back(j);
    }
  };
  if (reached <= 2) {
    for (std::size_t p = 0; p < ranges; ++p) find(static_cast<int>(p));
  } else {
    s_.classifier.Split(ranges, find);
  }
  bool marked = false;
  const Code own = row[s_.verdict];
  for (std::size_t p = 0; p < ranges; ++p) {
    for (const std::size_t j : parts_[p].nodes) Update_record(j, own, &marked);
  }
  if (marked) Drop_marked();
}

void Engine::State::Acceptance_learning::Update_record(std::size_t j, Code own,
                                                       bool* marked) {
  const Code* classes = s_.cd.columns().code[s_.decision].data();
  const Code* verdicts = s_.cd.columns().code[s_.verdict].data();
  Cd_record& record = s_.cd.record(j);
  if (verdicts[j] == own) {
    ++record.correct;
  } else {
    ++record.incorrect;
    const float hi = Record_bound(record.correct, record.incorrect, true);
    const float lo = Low_confidence_interval(
        static_cast<double>(Class_count(classes[j])),
        static_cast<double>(examples_read_), set_.drop_z);
    if (!(hi > lo)) {
      record.drop = true;
      *marked = true;
    }
  }
  record.low_accept = Record_bound(record.correct, record.incorrect, false);
  low_[j] = record.low_accept;
}

void Engine::State::Acceptance_learning::Sweep() {
  long acceptable = 0;
  Cd_store& cd = s_.cd;
  const Code* classes = cd.columns().code[s_.decision].data();
  for (std::size_t j = 0; j < cd.size(); ++j) {
    const float high = High_confidence_interval(
        static_cast<double>(Class_count(classes[j])),
        static_cast<double>(examples_read_), set_.accept);
    if (cd.record(j).low_accept >= high) {
      ++acceptable;
    } else {
      cd.record(j).drop = true;
    }
  }
  if (acceptable > 10) Drop_marked(true);
}

void Engine::State::Acceptance_learning::Drop_marked(bool last) {
  Cd_store& cd = s_.cd;
  const std::size_t n = cd.size();
  std::vector<std::size_t> kept;
  kept.reserve(n);
  for (std::size_t p = 1; p <= n; ++p) {
    const std::size_t j = List_index(p, n);
    if (cd.record(j).drop) {
      --s_.EB.Number_CD_examples;
    } else {
      kept.push_back(j);
    }
  }
  cd.Keep(kept);
  dropped_ = true;
  if (last) return;
  std::vector<float> low(kept.size());
  std::vector<Code> klass(kept.size());
  std::vector<char> unbounded(kept.size());
  std::fill(members_.begin(), members_.end(), 0);
  present_.clear();
  unbounded_count_ = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::size_t j = kept[i];
    low[i] = low_[j];
    klass[i] = klass_[j];
    unbounded[i] = unbounded_[j];
    unbounded_count_ += unbounded_[j] != 0;
    // Every example kept here was classified against: its class is known.
    if (members_[static_cast<std::size_t>(klass_[j])]++ == 0)
      present_.push_back(klass_[j]);
  }
  low_ = std::move(low);
  klass_ = std::move(klass);
  unbounded_ = std::move(unbounded);
  resolved_ = kept.size();
}

void Engine::State::Acceptance_learning::Write_tail(Sink& os) {
  if (set_.weighted) {
    if (set_.info != 1) {
      os.Printf(format::kCdSizeLineQen4, s_.EB.Number_CD_examples);
      os.Printf(format::kLearnerTail, "QEN4");
      Save_attrib_weight(os, s_.EB);
    }
    Sweep();
  } else {
    Sweep();
    if (set_.info != 1) {
      os.Printf(format::kCdSizeLineQen3, s_.EB.Number_CD_examples);
      os.Printf(format::kLearnerTail, "QEN3");
    }
  }
}

float Engine::State::Acceptance_learning::Record_bound(long correct,
                                                       long incorrect,
                                                       bool high) {
  const std::uint64_t key = (static_cast<std::uint64_t>(correct) << 33) ^
                            (static_cast<std::uint64_t>(incorrect) << 1) ^
                            static_cast<std::uint64_t>(high);
  auto& memo = high ? high_memo_ : low_memo_;
  const auto found = memo.find(key);
  if (found != memo.end()) return found->second;
  const double y = static_cast<double>(correct);
  const double all = static_cast<double>(correct + incorrect);
  const float bound = high ? High_confidence_interval(y, all, set_.drop_z)
                           : Low_confidence_interval(y, all, set_.accept);
  memo.emplace(key, bound);
  return bound;
}
}  // namespace qen
