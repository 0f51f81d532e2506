// The classification of one example against the CD for the fast
// evaluation (classifier.cc), with the team it is spread over and the tree
// over all data examples that a test may search within. Only the fast
// evaluation's files include it.
// Over 700 lines: the group classifications are templates over the
// caller's limits and sinks, so their bodies stay in this header.
#ifndef QEN_CLASSIFIER_H_
#define QEN_CLASSIFIER_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/records.h"
#include "fast/batch_kernel.h"
#include "fast/bit_kernel.h"
#include "fast/cd_index.h"
#include "fast/cd_store.h"
#include "fast/encoding.h"
#include "fast/kernel.h"
#include "fast/parallel.h"
#include "fast/ranking.h"
#include "fast/table_kernel.h"

namespace qen {

// The fewest attribute comparisons that one range of a classification split
// over threads gets: below it a range costs more to hand out than it saves.
inline constexpr std::size_t kSplitWork = 8192;

// The threads of the parallel parts: the team, made when first needed.
// When the system cannot start all its threads, the run goes on with those
// that started (the results do not depend on their number), with one
// warning on `warnings` (when not null).
class Workers {
 public:
  Workers(int threads, std::FILE* warnings)
      : threads_(threads), warnings_(warnings) {}

  // The threads the work is spread over: lowered to the team's size when
  // not all of them start.
  int threads() const { return threads_; }
  // The threads a classification is split over now: the team's width
  // (Thread_team::Width), which follows the load; all of them before the
  // team is made.
  int Width() { return team_ ? team_->Width() : threads_; }
  // The team, made when first needed; none for one thread.
  Thread_team* Team() {
    if (threads_ <= 1) return nullptr;
    Make_team();
    return threads_ <= 1 ? nullptr : team_.get();
  }
  // Calls work(piece, part) for every piece < pieces, on the team when
  // `parallel`, else in order on this thread as part 0.
  template <typename Work>
  void For_pieces(std::size_t pieces, bool parallel, Work work) {
    Run_tasks(parallel ? Team() : nullptr, pieces, work);
  }
  // Calls work(p) for every part p < parts on the team (parts > 1).
  template <typename Work>
  void Run(std::size_t parts, Work& work) {
    Make_team();
    team_->Run(static_cast<int>(parts), work);
  }

 private:
  void Make_team();

  int threads_;
  std::FILE* warnings_;  // may be null
  std::unique_ptr<Thread_team> team_;
};

// A tree over every data example, kept from split to split, which the
// test of a CD made of most of the data examples searches within (see
// Serve), instead of a tree of its own.
class Data_tree {
 public:
  // Whether `cd` is examples of `data` in data order, unchanged, and at
  // least three quarters of them, of a data file of at most kWithinData
  // examples; then the tree (made for the steps of `plan` if it is not)
  // is made to search among them, until Stop. The searches read the
  // examples outside the CD too, and the boxes hold them: on 200,000
  // examples of 16 numeric attributes (10-fold cross validation) the
  // searches cost 12 % more than a tree per split costs to build, while on
  // letter (20,000) the test takes 0.10 s instead of 0.13 s on 15 threads
  // and 0.43 instead of 0.45 s on one, and on 100,000 the two are about
  // even.
  static constexpr std::size_t kWithinData = 65536;
  bool Serve(const Similarity_plan& plan, const Cd_store& cd, const Rows& data,
             const Value_codes& codes, const std::vector<char>& nominal,
             Index_use use, Workers& workers);
  void Stop() { index_.Search_within(nullptr); }
  const Cd_index& index() const { return index_; }

 private:
  Cd_index index_;
  // The steps the tree was made for.
  std::vector<std::pair<std::size_t, Similarity_plan::Kind>> steps_;
  // The linking index in the CD of each data example, or -1.
  std::vector<std::int32_t> cd_of_;
};

// The classification of one example against the first n CD examples,
// with the scratch of the thread that does it: split over the team by
// ranges of the CD, through a tree while the CD stands still (see
// Index_scope), or against the whole CD; and the count of the pairs it
// compares.
class Classifier {
 public:
  Classifier(const Cd_store& the_cd, const Value_codes& the_codes,
             const Distance_tables& the_tables, const Rows& the_data,
             const std::vector<char>& the_nominal,
             std::size_t verdict_attribute, Workers& the_workers,
             std::size_t least_split, Index_use use, bool avx2_forms)
      : cd(the_cd),
        codes(the_codes),
        tables(the_tables),
        data(the_data),
        nominal(the_nominal),
        verdict(verdict_attribute),
        workers(the_workers),
        index_use(use),
        avx2(avx2_forms),
        split_cd(least_split) {}

  // A classification by the vote of all nodes: the verdict, and the
  // similarity of the node that the learners' rule returns (for the test,
  // the highest similarity).
  struct Outcome {
    bool correct;
    float similarity;  // of the node that the learners' rule returns
    float top;         // the highest similarity, the head of the list
    // When the Scratch is `predicting`: the class that holds a strict
    // majority of the voters (-1 when none does), how many nodes have the
    // highest similarity, and whether they carry more than one class.
    Code predicted = -1;
    std::size_t tied = 0;
    bool tie_classes = false;
  };

  // The batch kernel's state for a batch of examples, and what it found.
  struct Batch_scratch {
    Batch_lanes lanes;
    std::vector<Sum_lanes::Pruning> pruning;
    std::vector<std::vector<Batch_lanes::Found>> found;  // per example
    std::vector<float> sums;                             // of the found
    std::vector<Code> classes;
    // The Batch_seeds and its batch that `lanes` is prepared for.
    const void* seeds = nullptr;
    std::uint64_t batch = 0;
  };

  // Per thread: similarities and agreement of one classification.
  struct Scratch {
    Batch_scratch batch;
    // Set by a test that writes predictions: its decisions fill in the
    // rest of their outcomes.
    bool predicting = false;
    std::vector<float> similarity;
    std::vector<char> agree;
    std::vector<char> acceptable;
    std::vector<Sum_lanes> lanes;  // of the queries of a group
    Sum_lanes kernel;              // of one query, for the kernel
    Table_group table;             // of the queries, under table terms
    std::vector<float> sums;
    std::vector<std::size_t> group;  // the top group of a vote
    Ranking::Scratch ranking;
    Cd_index::Scratch index;
    std::vector<Code> classes;
    std::vector<const Code*> flat_rows;  // the queries a search gave up on
    std::vector<std::size_t> votes;      // by class, of the voters counted
    std::vector<Code> voted;             // the classes counted there
    std::vector<Bit_query> bit_queries;  // of a group, against `bits`
    std::vector<const Bit_query*> bit_rows;
  };

  // As Classify, but split over the team when the CD is large enough; on
  // one thread with the pruned sums where only the top group counts.
  Outcome Classify_split(const Similarity_plan& plan, const Code* row,
                         std::size_t n, long knn, Scratch& scratch);

  // Classifies rows[first..first+count) at once, each against the first
  // limit(i) CD examples, reading the CD block by block for all of them so
  // that a block is fetched once for the whole group. Calls done(i, outcome)
  // in order.
  template <typename Limit, typename Done>
  void Classify_group(const Similarity_plan& plan,
                      const std::vector<const Code*>& rows, std::size_t first,
                      std::size_t count, Limit limit, long knn,
                      Scratch& scratch, Done done) const {
    std::size_t narrowest = std::numeric_limits<std::size_t>::max();
    for (std::size_t q = 0; q < count; ++q)
      narrowest = std::min(narrowest, limit(first + q));
    if (Indexed(plan, narrowest)) {
      // Searched together, a group at a time; the queries that the search
      // gave up on (too many ties) are classified against the whole CD
      // together afterwards.
      std::size_t limits[Cd_index::kGroup];
      Outcome outcomes[Cd_index::kGroup];
      std::size_t given_up[Cd_index::kGroup];
      std::vector<const Code*>& flat = scratch.flat_rows;
      for (std::size_t start = 0; start < count; start += Cd_index::kGroup) {
        const std::size_t m = std::min(Cd_index::kGroup, count - start);
        for (std::size_t q = 0; q < m; ++q)
          limits[q] = limit(first + start + q);
        pairs.fetch_add(
            Searched().Search_group(plan, rows.data() + first + start, limits,
                                    m, codes, tables, knn, scratch.index),
            std::memory_order_relaxed);
        flat.clear();
        for (std::size_t q = 0; q < m; ++q) {
          if (scratch.index.flat(q)) {
            given_up[flat.size()] = q;
            flat.push_back(rows[first + start + q]);
          } else {
            outcomes[q] = Decide_found(Searched().Found(q, knn, scratch.index),
                                       rows[first + start + q], knn, scratch);
          }
        }
        Classify_flat(
            plan, flat, 0, flat.size(),
            [&](std::size_t i) { return limits[given_up[i]]; }, knn, scratch,
            [&](std::size_t i, const Outcome& v) {
              outcomes[given_up[i]] = v;
            });
        for (std::size_t q = 0; q < m; ++q)
          done(first + start + q, outcomes[q]);
      }
      return;
    }
    Classify_flat(plan, rows, first, count, limit, knn, scratch, done);
  }

  // Whether the index serves a classification against the first n CD
  // examples under `plan`.
  bool Indexed(const Similarity_plan& plan, std::size_t n) const {
    return Searched().built() && Cd_index::Pays(index_use, n) &&
           Cd_index::Serves(plan);
  }

  // Builds the index over the CD for `plan` where it serves and pays for
  // the classifications of rows[first..), the i-th against the first
  // limit(i) CD examples, for as long as it lives, or with `within_data`
  // searches data_tree where Within_data allows, unless the searches of a
  // sample of them give up (see Cd_index::kProbe); the CD must not change
  // meanwhile.
  struct Index_scope {
    template <typename Limit>
    Index_scope(Classifier& classifier, const Similarity_plan& plan,
                const std::vector<const Code*>& rows, std::size_t first,
                Limit limit, long knn, bool within_data = false)
        : s(classifier) {
      const std::size_t queries = rows.size() > first ? rows.size() - first : 0;
      // Where the sums are counts of bits, the whole CD is counted instead
      // of searched, except under QEN_INDEX=all (the tree for every CD;
      // the queries it gives up on are counted).
      if (s.Pack_bits(plan, queries) && s.index_use != Index_use::kAll) return;
      if (!Cd_index::Serves(plan) ||
          !Cd_index::Pays(s.index_use, s.cd.size()) ||
          !Cd_index::Pays_back(s.index_use, queries)) {
        return;
      }
      if (within_data && s.Within_data(plan)) {
        s.within_data = true;
      } else {
        // One neighbour over the whole CD (the test) is searched by the
        // wide kernel where it applies, without the expanded rows.
        bool whole = knn <= 1;
        for (std::size_t i = first; i < rows.size() && whole; ++i)
          whole = limit(i) >= s.cd.size();
        s.index.Build(plan, s.cd.columns(),
                      Cd_index::Leaf(s.index_use, plan, s.cd.columns().size()),
                      s.workers.Team(), !whole);
      }
      const std::size_t sample = std::min(queries, Cd_index::kProbe);
      std::vector<char> flat(sample, 0);
      std::vector<std::size_t> worked(sample, 0);
      std::vector<Cd_index::Scratch> scratch(
          static_cast<std::size_t>(s.workers.threads()));
      s.workers.For_pieces(sample, true, [&](std::size_t p, int thread) {
        const std::size_t i = first + (2 * p + 1) * queries / (2 * sample);
        Cd_index::Scratch& one = scratch[static_cast<std::size_t>(thread)];
        worked[p] = s.Searched().Search(plan, rows[i], s.codes, s.tables,
                                        limit(i), knn, one);
        flat[p] = one.flat() ? 1 : 0;
      });
      const std::size_t given_up =
          static_cast<std::size_t>(std::count(flat.begin(), flat.end(), 1));
      // Where the searches work out most sums anyway, the batch kernel
      // over the whole CD is faster (see kBatchShare).
      std::size_t sums = 0;
      std::size_t all = 0;
      bool batch = knn <= 1 && s.index_use == Index_use::kLarge &&
                   Batch_lanes::Applies(plan, s.cd.columns()) &&
                   !s.Searched().Wide_search(plan, knn);
      for (std::size_t p = 0; p < sample && batch; ++p) {
        const std::size_t i = first + (2 * p + 1) * queries / (2 * sample);
        batch =
            limit(i) == limit(first) && !Batch_lanes::Missing(plan, rows[i]);
        sums += worked[p];
        all += limit(i);
      }
      if (given_up * Cd_index::kProbe > Cd_index::kSparse * sample ||
          (batch && sums * kBatchShare > all)) {
        s.index.Clear();
        s.data_tree.Stop();
        s.within_data = false;
      }
    }
    ~Index_scope() {
      s.bits.Clear();
      s.table_cd.Clear();
      s.index.Clear();
      s.data_tree.Stop();
      s.within_data = false;
    }
    Index_scope(const Index_scope&) = delete;
    Index_scope& operator=(const Index_scope&) = delete;
    Classifier& s;
  };

  // Where the tree's searches of the probe work out more than one sum in
  // kBatchShare of a whole scan, and the batch kernel can count the test
  // (one neighbour, numeric attributes without "?"), the tree is dropped:
  // the batch kernel costs about a fifth of the tree's cost per sum worked
  // out. Not under QEN_INDEX=all, which keeps the tree to test it, nor
  // where the tree reads its leaves by the wide kernel itself
  // (Cd_index::Wide_search), which costs no more per sum than the batch
  // kernel and passes over the leaves it can. Qen1's test on the generated
  // 50,000 (16 numeric attributes, spread 60; the searches work out 67 %
  // of the sums), one thread: 3.7 s through the tree, 1.2 s by the batch
  // kernel (AVX-512); through the tree by the wide kernel 1.1 to 1.4 s
  // (85 % of the sums), and on the 200,000 22 s against 26 to 37 s.
  static constexpr std::size_t kBatchShare = 4;

  const Cd_index& Searched() const {
    return within_data ? data_tree.index() : index;
  }

  // What one range of the CD gives to the top group of a classification.
  struct Top_counts {
    // For the sums of the standard form: the smallest positive sum
    // (infinity when there is none), the sums in the interval of its
    // similarity and the sums of 0, each with how many of them agree.
    // Otherwise `lowest` is the highest similarity and `voters` the nodes
    // that have it.
    float lowest;
    std::size_t voters;
    std::size_t agreeing;
    std::size_t zeros;
    std::size_t zeros_agreeing;
  };
  // The top group of ranges of the CD, added in any order: as Decide finds
  // it, the highest similarity belongs to the smallest positive sum (or is
  // 10000 for a sum of 0), and a range whose own top has a lower
  // similarity holds none of the group.
  class Top_merge {
   public:
    explicit Top_merge(bool sums) : sums_(sums) {}
    void Add(const Top_counts& t);
    // The verdict of the group and the highest similarity; `voters` is set
    // to the size of the group.
    Outcome Result(std::size_t* voters) const;

   private:
    bool sums_;
    bool any_ = false;
    float best_ = 0;  // the highest similarity of the ranges so far
    std::size_t voters_ = 0;
    std::size_t agreeing_ = 0;
    std::size_t zeros_ = 0;
    std::size_t zeros_agreeing_ = 0;
  };
  // A range's counts and the buffers of the thread that works it.
  struct Top_range : Top_counts {
    Sum_lanes lanes;
    // Qen2: the counts of each example of a batch against each tile of the
    // range (see Count_batch), and the sums of one tile.
    std::vector<Top_counts> batch;
    std::size_t tiles = 0;
    std::vector<float> values;
    Batch_scratch tiled;
    std::vector<Sum_lanes> batch_lanes;
    std::vector<Sum_lanes::Pruning> pruning;
  };
  std::vector<Top_range> top_ranges;

  // CD examples per tile of a batch count: a tile of the CD's columns
  // stays in the cache while every example of the batch is counted
  // against it.
  static constexpr std::size_t kBatchTile = 1024;
  // The top-group counts of rows[0..count) (knn at most 1) against the CD
  // examples begin..end-1, into t.batch[q * t.tiles + tile]: one Top_counts
  // per tile, to be merged as ranges are. The CD is read tile by tile for
  // the whole batch; each example's pruning goes on from tile to tile as
  // over one range.
  // With `within` (count * count sums) and the batch kernel, also the
  // exact sums among the examples of the batch (Batch_lanes::Within), of
  // the examples within_from..within_to-1 against those before them;
  // returns whether they were worked out.
  // The best bound of each example of a batch that the pieces of a batch
  // count (Count_batch with `seeds`) found so far, for the pieces after
  // them to start from: shared by the threads that count them. A bound
  // comes from a sum of a CD example as it stands, so the highest
  // similarity of the whole CD is at least its top, and a piece that
  // starts from it still finds every sum of that similarity: its count
  // merges as if it had started from none (a piece whose own top is
  // lower finds less, or nothing, and holds none of the group).
  class Batch_seeds {
   public:
    void Reset(std::size_t count) {
      best_ = std::vector<std::atomic<std::uint64_t>>(count);
      ++batch_;
    }
    // Which batch it is: a thread's Batch_scratch prepared for it serves
    // every piece of it that the thread counts.
    std::uint64_t batch() const { return batch_; }
    Sum_lanes::Pruning Load(std::size_t q) const;
    void Publish(std::size_t q, const Sum_lanes::Pruning& pruning);

   private:
    // The top's float bits above the bound's; 0 while there is none.
    std::vector<std::atomic<std::uint64_t>> best_;
    std::uint64_t batch_ = 0;
  };
  // Given `grid` (beside the CD, see Batch_grid) the batch kernel screens
  // on it; given `seeds`, each example's pruning starts from its seed and
  // what it reaches is published there, and the batch kernel's state is
  // `scratch`, a thread's, prepared once for the batch.
  bool Count_batch(const Similarity_plan& plan, const Code* const* rows,
                   std::size_t count, std::size_t begin, std::size_t end,
                   Top_range& t, float* within = nullptr,
                   const Batch_grid* grid = nullptr,
                   std::size_t within_from = 0,
                   std::size_t within_to = static_cast<std::size_t>(-1),
                   Batch_seeds* seeds = nullptr,
                   Batch_scratch* scratch = nullptr) const;
  // The top-group counts of `count` sums of examples whose verdict codes
  // are `classes`, against an example of verdict `own`.
  void Count_given(bool avx2_forms, const float* sums, const Code* classes,
                   std::size_t count, Code own, Top_counts& t) const {
    Count_sums(avx2_forms, sums, classes, count, own, t);
  }

  // The top-group counts of `row` and the CD examples begin..end-1, their
  // sums or similarities written to out[0..end-begin); with knn at most 1
  // the sums that cannot reach the range's top are left unfinished.
  void Count_range(const Similarity_plan& plan, const Code* row,
                   std::size_t begin, std::size_t end, long knn,
                   Sum_lanes& lanes, float* out, Top_counts& t) const;
  // Into how many ranges a classification of `plan` against n CD examples
  // is split.
  std::size_t Range_count(std::size_t n, const Similarity_plan& plan) const;
  // Into how many pieces Qen2's learning counts a batch against n CD
  // examples (taken by the team's threads from one pool, as tasks of
  // Run_tasks are, so that a thread that is descheduled holds back one
  // piece, not a share): one where the team's width is one thread, else
  // up to kPieces a thread of the width, each of at least the CD examples
  // of a range.
  std::size_t Piece_count(std::size_t n, const Similarity_plan& plan) const;
  static constexpr std::size_t kPieces = 3;
  // The range [begin, end) number p of n CD examples in `ranges` ranges, of
  // whole groups of eight.
  static std::pair<std::size_t, std::size_t> Range(std::size_t n,
                                                   std::size_t ranges,
                                                   std::size_t p);
  // Calls work(p) for every range p < ranges, on the team when there are
  // several.
  template <typename Work>
  void Split(std::size_t ranges, Work& work) {
    if (top_ranges.size() < ranges) top_ranges.resize(ranges);
    if (ranges <= 1) {
      work(0);
      return;
    }
    workers.Run(ranges, work);
  }

  // Before a Batch_seeds is used: no thread's Batch_scratch counts as
  // prepared for any batch (a new Batch_seeds may take an old one's place).
  void Forget_prepared() {
    for (Batch_scratch& b : part_scratch_) b.seeds = nullptr;
  }
  // Calls work(p, scratch) for every piece p < pieces, taken from one pool
  // by the team's threads when there are several (Run_tasks); scratch is
  // the Batch_scratch of the thread that runs it.
  template <typename Work>
  void Pool(std::size_t pieces, Work work) {
    if (top_ranges.size() < pieces) top_ranges.resize(pieces);
    const std::size_t parts =
        static_cast<std::size_t>(std::max(workers.threads(), 1));
    if (part_scratch_.size() < parts) part_scratch_.resize(parts);
    workers.For_pieces(pieces, pieces > 1, [&](std::size_t p, int part) {
      work(p, part_scratch_[static_cast<std::size_t>(part)]);
    });
  }

  // Similarity pairs computed so far (examples classified times CD size).
  mutable std::atomic<unsigned long long> pairs{0};

 private:
  std::vector<Batch_scratch> part_scratch_;  // per thread of Pool

  // What it reads: the CD, the codes and distance tables of its values,
  // the data examples (for the tree over them all), and the attribute
  // whose value is the verdict.
  const Cd_store& cd;
  const Value_codes& codes;
  const Distance_tables& tables;
  const Rows& data;
  const std::vector<char>& nominal;
  const std::size_t verdict;
  Workers& workers;

  // The tree over the CD while it stands still (the test, Qen1's trace).
  Cd_index index;
  // The CD as bit planes while it stands still, where the sums are counts.
  Bit_cd bits;
  // The CD's table indices packed for the screen while it stands still,
  // under table terms (packed with `bits`).
  Table_cd table_cd;
  // Packs `bits` for `plan` where it serves and pays for `queries`
  // classifications against the whole CD (bit_classify.cc).
  bool Pack_bits(const Similarity_plan& plan, std::size_t queries);
  // Classify_flat by `bits` (bit_classify.cc), for the rows' limits
  // limits[0..count), all at most bits.size(); the outcomes into
  // outcomes[0..count).
  void Classify_bits(const Similarity_plan& plan, const Code* const* rows,
                     const std::size_t* limits, std::size_t count, long knn,
                     Scratch& scratch, Outcome* outcomes) const;
  // Decide on the similarities `value` (not of the standard unweighted
  // form) of n nodes in linking order.
  Outcome Decide_similarities(const Code* classes, Code own, std::size_t n,
                              long knn, float* value, Scratch& scratch) const;
  Index_use index_use;
  // Whether the kernel's AVX2 forms run (the plans carry it too).
  bool avx2;
  // A tree over every data example, which the test of a CD made of most
  // of them searches within instead of a tree of its own.
  Data_tree data_tree;
  bool within_data = false;  // the test searches data_tree

  // Data_tree::Serve for the CD.
  bool Within_data(const Similarity_plan& plan) {
    return data_tree.Serve(plan, cd, data, codes, nominal, index_use, workers);
  }

  // The learners' classifications against a large CD are split into
  // ranges of the CD, one per thread of the team, of at least this many
  // CD examples when it is positive (the run's split setting).
  std::size_t split_cd;

  // The top-group counts of m sums of the standard form.
  static void Count_sums(bool avx2, const float* sums, const Code* classes,
                         std::size_t m, Code own, Top_counts& t);

  // Fills in the class that holds a strict majority of the voters given by
  // `each` (each(visit) calls visit(class) once per voter) and whether
  // they carry more than one class; `voters` and `agreeing` (of class
  // `own`) are their counts. Without a majority of `own`, the voters are
  // counted class by class, in memory of the number of classes.
  template <typename Each>
  static void Fill_majority(Outcome& o, Code own, std::size_t voters,
                            std::size_t agreeing, Scratch& scratch, Each each) {
    if (2 * agreeing > voters) {
      o.predicted = own;
      o.tie_classes = agreeing < voters;
      return;
    }
    std::vector<std::size_t>& votes = scratch.votes;
    std::vector<Code>& voted = scratch.voted;
    voted.clear();
    each([&](Code c) {
      const std::size_t at = static_cast<std::size_t>(c);
      if (at >= votes.size()) votes.resize(at + 1, 0);
      if (votes[at]++ == 0) voted.push_back(c);
    });
    o.tie_classes = voted.size() > 1;
    for (const Code c : voted) {
      std::size_t& count = votes[static_cast<std::size_t>(c)];
      if (2 * count > voters) o.predicted = c;
      count = 0;
    }
  }
  // Fill_majority of the top group: the nodes whose value is 0 (when
  // `zeros`) or lies in [low, high], as Count_in_interval counts them.
  static void Fill_group(Outcome& o, const float* value, const Code* classes,
                         std::size_t n, float low, float high, bool zeros,
                         Code own, std::size_t voters, std::size_t agreeing,
                         Scratch& scratch) {
    o.tied = voters;
    const auto member = [&](std::size_t j) {
      const float v = value[j];
      return v == 0.0f ? zeros : (v >= low && v <= high);
    };
    if (voters == 1 && agreeing == 0) {
      // The one node of another class.
      for (std::size_t j = 0; j < n; ++j) {
        if (member(j)) {
          o.predicted = classes[j];
          return;
        }
      }
    }
    Fill_majority(o, own, voters, agreeing, scratch, [&](auto visit) {
      for (std::size_t j = 0; j < n; ++j) {
        if (member(j)) visit(classes[j]);
      }
    });
  }

  // Classifies `row` against the first n CD examples.
  Outcome Classify(const Similarity_plan& plan, const Code* row, std::size_t n,
                   long knn, Scratch& scratch) const;

  // The same, comparing `row` with each of them.
  Outcome Classify_unindexed(const Similarity_plan& plan, const Code* row,
                             std::size_t n, long knn, Scratch& scratch) const;

  // The classification of `row` against the first n CD examples, given, for
  // the standard unweighted form, the sums of its terms in `value`.
  Outcome Decide(const Similarity_plan& plan, const Code* row, std::size_t n,
                 long knn, float* value, Scratch& scratch) const;

  // Decide on the sums of the terms of the standard forms, of n nodes in
  // linking order whose verdict codes are `classes`.
  Outcome Decide_sums(const Code* classes, Code own, std::size_t n, long knn,
                      float* value, Scratch& scratch) const;

  // The vote of the first knn nodes in list order, on the similarities of
  // n nodes in linking order.
  Outcome Vote_all(const Code* classes, Code own, std::size_t n, long knn,
                   float* value, Scratch& scratch) const;

  // Classify through the index: the decision on the examples it finds,
  // held in linking order, with the head of the list among them.
  Outcome Classify_indexed(const Similarity_plan& plan, const Code* row,
                           std::size_t n, long knn, Scratch& scratch) const;
  // The decision on the examples that a search found for `row`.
  Outcome Decide_found(const std::vector<Cd_index::Candidate>& found,
                       const Code* row, long knn, Scratch& scratch) const;

  // The CD examples whose found sums are counted at once: what a thread
  // holds stays bounded where many sums tie (copies of one example), at
  // most 16,384 found sums (128 KB) per example of a batch.
  static constexpr std::size_t kFoundSpan = 16384;
  // The top-group counts of rows[0..count) against the first n CD
  // examples by the batch kernel, where it applies (else false, and nothing
  // done): done(q, outcome) for each in order. Only the sums that can still
  // reach an example's top are kept, so a thread holds a few per example.
  template <typename Done>
  bool Count_by_batch(const Similarity_plan& plan, const Code* const* rows,
                      std::size_t count, std::size_t n, Scratch& scratch,
                      Done done) const {
    Batch_scratch& b = scratch.batch;
    if (!b.lanes.Prepare(plan, cd.columns(), rows, count, codes)) return false;
    b.pruning.assign(count, Sum_lanes::Pruning{});
    if (b.found.size() < count) b.found.resize(count);
    std::vector<Top_merge> merges(count, Top_merge(true));
    for (std::size_t from = 0; from < n; from += kFoundSpan) {
      const std::size_t to = std::min(n, from + kFoundSpan);
      for (std::size_t q = 0; q < count; ++q) b.found[q].clear();
      b.lanes.Find(from, to, b.pruning.data(), b.found.data());
      for (std::size_t q = 0; q < count; ++q) {
        Top_counts t;
        Count_found(plan.avx2, b.found[q], rows[q][verdict], b, t);
        merges[q].Add(t);
      }
    }
    for (std::size_t q = 0; q < count; ++q) {
      pairs.fetch_add(n, std::memory_order_relaxed);
      std::size_t voters;
      done(q, merges[q].Result(&voters));
    }
    return true;
  }
  // Count_sums of the sums that Batch_lanes::Find found.
  void Count_found(bool avx2_forms,
                   const std::vector<Batch_lanes::Found>& found, Code own,
                   Batch_scratch& b, Top_counts& t) const;

  // The most sums of the flat path that a thread holds at once where
  // each query's must be kept whole (more than one voter, or predictions).
  static constexpr std::size_t kHeld = std::size_t{1} << 20;

  // Classify_group against the whole CD, without the index.
  template <typename Limit, typename Done>
  void Classify_flat(const Similarity_plan& plan,
                     const std::vector<const Code*>& rows, std::size_t first,
                     std::size_t count, Limit limit, long knn, Scratch& scratch,
                     Done done) const {
    if (count == 0) return;
    std::vector<Sum_lanes>& lanes = scratch.lanes;
    std::vector<float>& sums = scratch.sums;
    constexpr std::size_t kTile = 2048;
    std::size_t widest = 0;
    std::size_t narrowest = std::numeric_limits<std::size_t>::max();
    for (std::size_t q = 0; q < count; ++q) {
      widest = std::max(widest, limit(first + q));
      narrowest = std::min(narrowest, limit(first + q));
    }
    // Where each query's sums are held whole, the queries go kHeld sums
    // at a time.
    const bool counted = knn <= 1 && !scratch.predicting && narrowest > 0;
    const std::size_t per = std::max<std::size_t>(kHeld / widest, 1);
    if (!counted && count > per) {
      for (std::size_t start = 0; start < count; start += per) {
        Classify_flat(plan, rows, first + start, std::min(per, count - start),
                      limit, knn, scratch, done);
      }
      return;
    }
    if (bits.packed() && plan.param == bits.param() && widest <= bits.size()) {
      for (std::size_t start = 0; start < count; start += Cd_index::kGroup) {
        const std::size_t m = std::min(Cd_index::kGroup, count - start);
        std::size_t limits[Cd_index::kGroup];
        Outcome outcomes[Cd_index::kGroup];
        for (std::size_t q = 0; q < m; ++q)
          limits[q] = limit(first + start + q);
        Classify_bits(plan, rows.data() + first + start, limits, m, knn,
                      scratch, outcomes);
        for (std::size_t q = 0; q < m; ++q)
          done(first + start + q, outcomes[q]);
      }
      return;
    }
    bool tiled = plan.param == 1;
    lanes.resize(count);
    for (std::size_t q = 0; q < count && tiled; ++q) {
      tiled = lanes[q].Prepare(plan, cd.columns(), rows[first + q], codes);
    }
    // Under table terms the queries go through each tile together.
    const bool table =
        !tiled && plan.param == 1 &&
        scratch.table.Prepare(plan, cd.columns(), rows.data() + first, count,
                              codes, tables,
                              table_cd.size() == cd.size() / 16 * 16 &&
                                      table_cd.packed()
                                  ? &table_cd
                                  : nullptr);
    tiled = tiled || table;
    std::size_t ends[Cd_index::kGroup];
    const bool grouped = table && count <= Cd_index::kGroup;
    if (table && !grouped) tiled = false;
    if (!tiled) {
      for (std::size_t q = 0; q < count; ++q) {
        done(first + q, Classify_unindexed(plan, rows[first + q],
                                           limit(first + q), knn, scratch));
      }
      return;
    }
    // With one voter the top group is all that counts, so the sums that
    // cannot reach it need not be finished.
    std::vector<Sum_lanes::Pruning> pruning(count);
    if (counted && narrowest == widest &&
        Count_by_batch(
            plan, rows.data() + first, count, widest, scratch,
            [&](std::size_t q, const Outcome& v) { done(first + q, v); })) {
      return;
    }
    if (counted) {
      // Nor need they be kept: each tile's top group is counted as it
      // comes and merged as the ranges of Classify_split are, so that a
      // thread holds one tile of sums, whatever the size of the CD.
      sums.resize(grouped ? count * kTile : kTile);
      std::vector<Top_merge> merges(count, Top_merge(true));
      const Code* classes = cd.columns().code[verdict].data();
      for (std::size_t start = 0; start < widest; start += kTile) {
        if (grouped) {
          for (std::size_t q = 0; q < count; ++q)
            ends[q] = std::min(limit(first + q), start + kTile);
          scratch.table.Sums(start, ends, sums.data(), kTile, pruning.data());
        }
        for (std::size_t q = 0; q < count; ++q) {
          const std::size_t n = limit(first + q);
          if (start >= n) continue;
          const std::size_t end = std::min(n, start + kTile);
          float* tile = sums.data() + (grouped ? q * kTile : 0);
          if (!grouped) lanes[q].Pruned_sums(start, end, tile, pruning[q]);
          Top_counts t;
          Count_sums(plan.avx2, tile, classes + start, end - start,
                     rows[first + q][verdict], t);
          merges[q].Add(t);
        }
      }
      for (std::size_t q = 0; q < count; ++q) {
        pairs.fetch_add(limit(first + q), std::memory_order_relaxed);
        std::size_t voters;
        done(first + q, merges[q].Result(&voters));
      }
      return;
    }
    sums.resize(count * widest);
    for (std::size_t start = 0; start < widest; start += kTile) {
      if (grouped) {
        for (std::size_t q = 0; q < count; ++q)
          ends[q] = std::min(limit(first + q), start + kTile);
        scratch.table.Sums(start, ends, sums.data() + start, widest,
                           knn <= 1 ? pruning.data() : nullptr);
        continue;
      }
      for (std::size_t q = 0; q < count; ++q) {
        const std::size_t n = limit(first + q);
        if (start >= n) continue;
        float* out = sums.data() + q * widest + start;
        if (knn <= 1) {
          lanes[q].Pruned_sums(start, std::min(n, start + kTile), out,
                               pruning[q]);
        } else {
          lanes[q].Sums(start, std::min(n, start + kTile), out);
        }
      }
    }
    for (std::size_t q = 0; q < count; ++q) {
      done(first + q, Decide(plan, rows[first + q], limit(first + q), knn,
                             sums.data() + q * widest, scratch));
    }
  }
};

}  // namespace qen

#endif  // QEN_CLASSIFIER_H_
