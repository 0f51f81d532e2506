// The state of the fast evaluation, in owners of one job each: the team
// (Workers), the temporary-file lines (Set_lines), the tree over all data
// examples (Data_tree), the classification against the CD (Classifier),
// and the state of the evaluation of a split (Engine::State: the data set
// of codes and the statistics gathered from it, engine.cc; the learners,
// fast_learners.cc, where one Qen3 or Qen4 learning is an
// Acceptance_learning of its own; the test of a CD, fast_test.cc, which
// also holds the Classifier's and Data_tree's definitions). Only those
// files include it.
#ifndef QEN_ENGINE_STATE_H_
#define QEN_ENGINE_STATE_H_

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cd_index.h"
#include "cd_store.h"
#include "encoding.h"
#include "engine.h"
#include "kernel.h"
#include "parallel.h"
#include "predictions.h"
#include "ranking.h"
#include "records.h"

namespace qen {

// Below this many attribute comparisons a parallel region costs more than
// it saves.
inline constexpr double kParallelWork = 2e6;

// The fewest attribute comparisons that one range of a classification split
// over threads gets: below it a range costs more to hand out than it saves.
inline constexpr std::size_t kSplitWork = 8192;

// QEN_SPLIT_CD: when it holds a positive number, the fewest CD examples
// that one range of a split classification gets, instead of kSplitWork's
// share (the tests split small CDs with it); otherwise 0.
std::size_t Split_cd_setting();

// The example line of a temporary file: values joined by commas, an empty
// value written as "." when `dot_for_empty`.
void Append_line(std::string& line, const Value_codes& codes, const Code* row,
                 std::size_t width, bool dot_for_empty);

inline std::vector<char> Nominal_flags(const TExample_Base& EB) {
  std::vector<char> nominal;
  for (const TTAttribute& at : EB.attributes) nominal.push_back(at.Is_enum());
  return nominal;
}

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

// The temporary-file lines of the data examples, made at the first split
// and written from there in runs.
class Set_lines {
 public:
  // The example reader removes one final full stop each time it reads a
  // value: "x.." in the data file is read as "x.", written so to the
  // temporary files and read back from them as "x", the text of its code.
  // Notes the temporary-file text of such a value; they come in example
  // and attribute order. Every other value is written as the text of its
  // code ("." when that is empty).
  void Note_stop(std::size_t example, std::size_t attribute, std::string text) {
    stop_texts_.push_back({example, attribute, std::move(text)});
  }
  // Writes the line of each example of `data` to set1 when it is a
  // training example, else to set2.
  void Write(const Rows& data, const Value_codes& codes, std::size_t width,
             const Training_mask& training, Sink& set1, Sink& set2);

 private:
  void Make(const Rows& data, const Value_codes& codes, std::size_t width);

  struct Stop_text {
    std::size_t example;
    std::size_t attribute;
    std::string text;
  };
  std::vector<Stop_text> stop_texts_;
  // Example i's line is text_[start_[i], start_[i + 1]).
  std::string text_;
  std::vector<std::size_t> start_;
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
             std::size_t verdict_attribute, Workers& the_workers)
      : cd(the_cd),
        codes(the_codes),
        tables(the_tables),
        data(the_data),
        nominal(the_nominal),
        verdict(verdict_attribute),
        workers(the_workers) {}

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

  // Per thread: similarities and agreement of one classification.
  struct Scratch {
    // Set by a test that writes predictions: its decisions fill in the
    // rest of their outcomes.
    bool predicting = false;
    std::vector<float> similarity;
    std::vector<char> agree;
    std::vector<char> acceptable;
    std::vector<Sum_lanes> lanes;  // of the queries of a group
    Sum_lanes kernel;              // of one query, for the kernel
    std::vector<float> sums;
    std::vector<std::size_t> group;  // the top group of a vote
    Ranking::Scratch ranking;
    Cd_index::Scratch index;
    std::vector<Code> classes;
    std::vector<const Code*> flat_rows;  // the queries a search gave up on
    std::vector<std::size_t> votes;      // by class, of the voters counted
    std::vector<Code> voted;             // the classes counted there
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
      if (!Cd_index::Serves(plan) ||
          !Cd_index::Pays(s.index_use, s.cd.size()) ||
          !Cd_index::Pays_back(s.index_use, queries)) {
        return;
      }
      if (within_data && s.Within_data(plan)) {
        s.within_data = true;
      } else {
        s.index.Build(plan, s.cd.columns(), Cd_index::Leaf(s.index_use),
                      s.workers.Team());
      }
      const std::size_t sample = std::min(queries, Cd_index::kProbe);
      std::vector<char> flat(sample, 0);
      std::vector<Cd_index::Scratch> scratch(
          static_cast<std::size_t>(s.workers.threads()));
      s.workers.For_pieces(sample, true, [&](std::size_t p, int thread) {
        const std::size_t i = first + (2 * p + 1) * queries / (2 * sample);
        Cd_index::Scratch& one = scratch[static_cast<std::size_t>(thread)];
        s.Searched().Search(plan, rows[i], s.codes, s.tables, limit(i), knn,
                            one);
        flat[p] = one.flat() ? 1 : 0;
      });
      const std::size_t given_up =
          static_cast<std::size_t>(std::count(flat.begin(), flat.end(), 1));
      if (given_up * Cd_index::kProbe > Cd_index::kSparse * sample) {
        s.index.Clear();
        s.data_tree.Stop();
        s.within_data = false;
      }
    }
    ~Index_scope() {
      s.index.Clear();
      s.data_tree.Stop();
      s.within_data = false;
    }
    Index_scope(const Index_scope&) = delete;
    Index_scope& operator=(const Index_scope&) = delete;
    Classifier& s;
  };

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
    // Qen2: the counts of each example of a batch, and its sums.
    std::vector<Top_counts> batch;
    std::vector<float> values;
  };
  std::vector<Top_range> top_ranges;

  // The top-group counts of `row` and the CD examples begin..end-1, their
  // sums or similarities written to out[0..end-begin); with knn at most 1
  // the sums that cannot reach the range's top are left unfinished.
  void Count_range(const Similarity_plan& plan, const Code* row,
                   std::size_t begin, std::size_t end, long knn,
                   Sum_lanes& lanes, float* out, Top_counts& t) const;
  // Into how many ranges a classification of `plan` against n CD examples
  // is split.
  std::size_t Range_count(std::size_t n, const Similarity_plan& plan) const;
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

  // Similarity pairs computed so far (examples classified times CD size).
  mutable std::atomic<unsigned long long> pairs{0};

 private:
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
  Index_use index_use = Index_use_of_environment();
  // A tree over every data example, which the test of a CD made of most
  // of them searches within instead of a tree of its own.
  Data_tree data_tree;
  bool within_data = false;  // the test searches data_tree

  // Data_tree::Serve for the CD.
  bool Within_data(const Similarity_plan& plan) {
    return data_tree.Serve(plan, cd, data, codes, nominal, index_use, workers);
  }

  // The learners' classifications against a large CD are split into
  // ranges of the CD, one per thread of the team.
  std::size_t split_cd = Split_cd_setting();

  // The top-group counts of m sums of the standard form.
  static void Count_sums(const float* sums, const Code* classes, std::size_t m,
                         Code own, Top_counts& t);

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
    for (std::size_t q = 0; q < count; ++q)
      widest = std::max(widest, limit(first + q));
    bool tiled = plan.param == 1;
    lanes.resize(count);
    for (std::size_t q = 0; q < count && tiled; ++q) {
      tiled = lanes[q].Prepare(plan, cd.columns(), rows[first + q], codes);
    }
    if (!tiled) {
      for (std::size_t q = 0; q < count; ++q) {
        done(first + q, Classify_unindexed(plan, rows[first + q],
                                           limit(first + q), knn, scratch));
      }
      return;
    }
    sums.resize(count * widest);
    // With one voter the top group is all that counts, so the sums that
    // cannot reach it need not be finished.
    std::vector<Sum_lanes::Pruning> pruning(count);
    for (std::size_t start = 0; start < widest; start += kTile) {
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

// For each verdict code, the code of the same text as a decision value:
// the class whose count the literal lookup by text finds. It holds for the
// life of the engine, as codes are only ever added.
class Counted_classes {
 public:
  // The decision code of `code`, a code of the verdict attribute, its
  // text interned as a decision value the first time.
  Code Look_up(Value_codes& codes, std::size_t decision, std::size_t verdict,
               Code code) {
    const std::size_t c = static_cast<std::size_t>(code);
    if (c >= of_.size()) of_.resize(c + 1, -1);
    if (of_[c] < 0) of_[c] = codes.Intern(decision, codes.Text(verdict, code));
    return of_[c];
  }
  // The decision code of a verdict code looked up before.
  Code operator[](Code code) const {
    return of_[static_cast<std::size_t>(code)];
  }

 private:
  std::vector<Code> of_;  // -1 where not looked up yet
};

// What the evaluation of a split works on: the data set of codes, the CD
// with its distance tables, the statistics' repairs, and the learners and
// the test over them.
struct Engine::State {
  State(TExample_Base& base, int thread_count, std::FILE* warning_file)
      : EB(base),
        workers(thread_count, warning_file),
        codes(base),
        width(base.attributes.size()),
        nominal(Nominal_flags(base)),
        data(width),
        decision(base.decision),
        verdict(base.decision_copy),
        classifier(cd, codes, tables, data, nominal, verdict, workers) {}

  TExample_Base& EB;
  Workers workers;
  Value_codes codes;
  std::size_t width;
  std::vector<char> nominal;  // per attribute: declared with a value list
  Rows data;                  // the values the temporary files give
  Set_lines set_lines;        // their lines in the temporary files
  // The decision attribute that the lookups find (the statistics, the
  // class counts, the repairs) and the one whose value a similarity walk
  // copies last (the verdicts): two attributes when the decision
  // attribute's name is declared more than once.
  std::size_t decision;
  std::size_t verdict;
  Counted_classes counted_class;

  // The CD, in linking order, with the classification records.
  Cd_store cd;
  Distance_tables tables;
  Classifier classifier;
  using Outcome = Classifier::Outcome;
  using Scratch = Classifier::Scratch;
  // Whether Count_nominal keeps the distance tables up to date.
  bool tables_live = false;

  // Replacements of missing values for the current statistics.
  std::map<std::pair<std::size_t, Code>, Code> replacement;

  void Clear_cd() { cd.Clear(width, nominal); }

  void Add_to_cd(const Code* row, const Cd_record& record) {
    cd.Add(row, record, codes, &tables);
  }

  // Relinks the unmarked examples: in linking order they are the kept
  // examples in their former list order.
  void Drop_marked();

  // Statistics from rows, as Make_statistics and Make_nstatistics gather
  // them from a training file.
  void Count_nominal(const Code* row);

  void Count_numeric(const Code* row);

  void Finish_averages();

  // Replaces the missing values of `row` as Delete_missing_value_in_example
  // does, with the current statistics.
  void Repair(Code* row);

  bool Uses_tables(const Similarity_plan& plan) const;

  // Qen1 and Qen2.
  [[nodiscard]] bool Simple_learner(const std::vector<const Code*>& rows,
                                    const std::vector<long>& from, Sink& os,
                                    int fs, int info, long knn, int stat,
                                    bool keep_all, std::string* error);

  // Qen2 with one voter and statistics that stay as they are: a batch of
  // examples is classified at once against the CD as it stands, by ranges
  // over the team, and then each example, in order, against the examples
  // that those before it in the batch added, which follow the ranges in CD
  // order.
  [[nodiscard]] bool Learn_in_batches(const Similarity_plan& plan,
                                      const std::vector<const Code*>& rows,
                                      const std::vector<long>& from, Sink& os,
                                      int info, std::string* error);

  // While a learner counts its examples into the statistics (mode 1): the
  // distance tables follow each count.
  struct Live_tables {
    Live_tables(State& state, bool on) : s(state) { s.tables_live = on; }
    ~Live_tables() { s.tables_live = false; }
    Live_tables(const Live_tables&) = delete;
    Live_tables& operator=(const Live_tables&) = delete;
    State& s;
  };

  // Writes the texts of the pieces in order. When a signal left pieces
  // undone, writes those before the first one of them, as the examples
  // before the signal, and fails.
  static bool Write_done(const std::vector<std::string>& text,
                         const std::vector<char>& done, Sink& os,
                         std::string* error);

  // The decision code of the text of a verdict code: the class whose count
  // the literal lookup by text finds.
  Code Counted_class(Code code);

  // Qen3 and Qen4, through one Acceptance_learning (fast_learners.cc),
  // which holds everything the learning keeps from example to example.
  class Acceptance_learning;
  [[nodiscard]] bool Acceptance_learner(const std::vector<const Code*>& rows,
                                        const std::vector<long>& from, Sink& os,
                                        int fs, float accept, float drop_z,
                                        int info, long knn, int stat,
                                        Random& random, bool weighted,
                                        std::string* error);

  void Save_cd(Sink& os) const;

  // Test: the share of test examples that the CD classifies correctly.
  // With `predictions`, each test example's row goes there, in order.
  bool Test(const std::vector<const Code*>& rows, Sink& os, int fs, int info,
            long knn, int stat, float* result, std::string* error,
            Predictions_file* predictions = nullptr);
};

}  // namespace qen

#endif  // QEN_ENGINE_STATE_H_
