// A k-d tree over a fixed CD for the standard forms (unweighted and
// weighted): the search for the neighbours of one example visits only the
// boxes whose lower bound on the sum of terms can still reach the current
// k-th best similarity, and works out the exact sums of the examples in the
// boxes it visits, with the kernel's own arithmetic. What it returns is a
// superset of every CD example that the vote can look at, with its exact
// sum, so a decision taken on it is the decision taken on the whole CD.
#ifndef QEN_CD_INDEX_H_
#define QEN_CD_INDEX_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fast/encoding.h"
#include "fast/kernel.h"
#include "fast/parallel.h"

namespace qen {

// When the index serves a CD is the run's Index_use (run_settings.h).

class Cd_index {
 public:
  // Below this CD size the brute kernel is as fast: with random splits
  // of letter and of the generated data set (16 numeric attributes) the
  // two break even at about 500 examples, and at 1000 the tree is 25 to
  // 30 % faster.
  static constexpr std::size_t kCrossover = 512;
  // Examples per leaf, at most, where the points allow a split, for a tree
  // over n examples under `plan`: where the plan takes the float screen
  // (unweighted, the AVX2 forms), n / kLeafShare, but at least kLeaf and at
  // most kLargestLeaf; else kLeaf. A leaf
  // is screened for a group's queries at once, at about a cycle a pair for
  // numeric data, while each node visited costs every query of the group
  // its box bound and its bookkeeping: larger leaves keep more pairs but
  // visit fewer nodes, and the more examples, the larger the best leaf
  // (letter, 20,000: 256 to 512; the generated 50,000: 512 to 1,024;
  // 200,000: 2,048 to 2,812); without the screen every pair kept costs
  // its exact sum, and larger leaves only cost more (the scalar kernel on
  // the generated 50,000 and 100,000: 15 % slower at n / 64). Under
  // QEN_INDEX=all the leaves hold at most 8, so that the small data sets
  // of the tests build deep trees.
  static constexpr std::size_t kLeaf = 128;
  static constexpr std::size_t kLeafShare = 64;
  static constexpr std::size_t kLargestLeaf = 2048;
  static constexpr std::size_t kSmallLeaf = 8;
  static std::size_t Leaf(Index_use use, const Similarity_plan& plan,
                          std::size_t n) {
    if (use == Index_use::kAll) return kSmallLeaf;
    if (!plan.avx2 || plan.param != 1) return kLeaf;
    return std::clamp(n / kLeafShare, kLeaf, kLargestLeaf);
  }

  // Whether the index can serve `plan`: the standard form, unweighted or
  // weighted with positive weights, every compared attribute numeric or
  // plain nominal.
  static bool Serves(const Similarity_plan& plan);
  // Whether a search among `n` examples pays under `use`.
  static bool Pays(Index_use use, std::size_t n) {
    return use == Index_use::kAll ||
           (use == Index_use::kLarge && n >= kCrossover);
  }
  // Building the tree costs about as much as this many classifications
  // against the whole CD save (leave-one-out tests one example per CD).
  static constexpr std::size_t kQueries = 128;
  // Whether the tree pays back its building over `queries` searches.
  static bool Pays_back(Index_use use, std::size_t queries) {
    return use == Index_use::kAll ||
           (use == Index_use::kLarge && queries >= kQueries);
  }

  // Once the tree is built, kProbe of the queries, spread evenly over
  // them, are searched first: where more than kSparse of them give up (see
  // Search_group), the tree is dropped and every classification compares
  // the example with the whole CD, as with QEN_INDEX=off. Copies of one
  // example stay together in boxes of one sum (see Split), taken whole
  // and held as runs, so that identical rows, half of the rows identical or
  // a nominal attribute of a value of its own in every example cost their
  // searches little.
  static constexpr std::size_t kProbe = 64;
  static constexpr std::size_t kSparse = 24;  // 3/8 of the sample
  // Builds the tree over the CD examples of `cd` for the compared
  // attributes of `plan` (its weights are read at each search), with at
  // most `leaf` examples per leaf where they can be split; the subtrees of
  // a large CD on the team, if one is given. The tree is the same either
  // way. Without `expanded_rows`, the rows of the expanded screen are not
  // packed where the wide kernel takes the searches (Wide_search): for a
  // search of one neighbour over the whole CD, which needs them only for
  // groups the wide kernel gives back (a query holds "?"); those are then
  // screened on the columns, to the same sums.
  void Build(const Similarity_plan& plan, const CD_columns& cd,
             std::size_t leaf, Thread_team* team = nullptr,
             bool expanded_rows = true);
  void Clear();
  bool built() const { return !nodes_.empty(); }

  // Searches among a subset of the examples the tree was built over:
  // cd_of[i] is the linking index in that subset of example i of the tree,
  // or -1 for one outside it, in the same order (the subset's linking
  // indices grow with i); nullptr searches every example. Searches then
  // take no limits. `cd_of` must live while it is in use.
  void Search_within(const std::vector<std::int32_t>* cd_of);

  struct Candidate {
    std::size_t node;  // linking index
    float sum;         // the exact sum of its terms
  };
  struct Scratch {
    struct Query_step {
      bool missing;
      bool numeric;
      double value;  // normalised, of a numeric attribute
      Code code;
      double weight;
    };
    // A box of examples of one sum taken whole: its leaf positions.
    struct Run {
      std::uint32_t begin, end;
      float sum;
    };
    // The search of one query of a group.
    struct Query {
      std::vector<Query_step> steps;
      std::vector<float> best;       // the knn highest similarities so far
      std::vector<Candidate> found;  // beside the runs
      std::vector<Run> runs;
      Sum_lanes lanes;
      bool lanes_ready = false;
      std::size_t limit = 0;
      float bound = 0.0f;  // the largest sum that can still vote
      bool flat = false;   // given up on, see Search_group
    };
    struct Entry {
      std::uint32_t node;
      float lower;        // the least bound of its sums over the queries
      std::uint32_t row;  // its bounds per query in `lowers`
    };
    std::vector<Query> queries;
    // The group's queries step by step, in lanes of four queries
    // ([step * width + query], width a multiple of four): the normalised
    // values, the codes, and -1 where the query holds "?".
    std::size_t width = 0;
    std::vector<double> lane_value;
    std::vector<std::int32_t> lane_code;
    std::vector<std::int32_t> lane_missing;
    std::vector<double> weights;           // per step
    std::vector<float> raw;                // a node's bounds for every query
    std::vector<float> lowers;             // per entry, the bound per query
    std::vector<std::uint32_t> free_rows;  // of lowers, of entries taken
    std::vector<float> sums;
    std::vector<std::uint32_t> within;  // of a leaf, the sums in the bound
    std::vector<std::uint8_t> keep;     // of a leaf, the screen's lanes
    std::vector<float> terms;           // of a box
    std::vector<Entry> heap;
    std::vector<Candidate> all;  // see Found
    // The search by the wide kernel (see Wide_search): the bounds of
    // every leaf per query ([leaf * width + query]), the leaves in the
    // order they are read, the queries prepared for the kernel, and what
    // each query found.
    std::vector<float> leaf_lowers;
    std::vector<float> leaf_keys;
    std::vector<std::uint32_t> leaf_order;
    std::vector<Wide_query> wide;
    std::vector<Sum_lanes::Pruning> pruning;
    std::vector<std::vector<Wide_hit>> hits;
    bool flat(std::size_t q = 0) const { return queries[q].flat; }
  };

  // Every CD example of linking index below `limit` whose similarity to
  // `query` is at least the knn-th highest one among them (the highest for
  // knn <= 1), with the example at linking index 0, and perhaps a few
  // more, in Found(0, knn, scratch). Returns the number of sums worked out.
  std::size_t Search(const Similarity_plan& plan, const Code* query,
                     const Value_codes& codes, const Distance_tables& tables,
                     std::size_t limit, long knn, Scratch& scratch) const {
    return Search_group(plan, &query, &limit, 1, codes, tables, knn, scratch);
  }
  // The same for `count` queries (at most kGroup) at once, each with its
  // limit, into Found(q, knn, scratch): the nodes are visited for the whole
  // group, so that a leaf is read once for the queries that need it while
  // it is in the cache. Queries near one another (of one home, see Home)
  // need mostly the same leaves. In the unweighted form the float screen of
  // a leaf runs for all the queries that need it at once, four to a
  // register tile (Sum_lanes::Screen_tile), and the exact sums only for
  // the groups of eight it keeps.
  //
  // The bound cannot prune among exact ties (a sum of 0 is never passed
  // over, and neither is the sum that every example of a nominal attribute
  // of distinct values gives), so the search would visit most of the CD and
  // hold every tied example. A box whose every term is the same for its
  // values farthest from the query as for the closest ones holds examples
  // of one sum, its lower bound: they are taken without their sums, and
  // held as one run. A query is given up on, with scratch.flat(q) set and
  // nothing found, when more than Ties(limit, knn) others reach its bound:
  // the kernel's scan of the whole CD is then cheaper and holds no example.
  static constexpr std::size_t kGroup = 32;
  // Two leaves' worth of kLeaf, or 1/16 of the examples searched: what is
  // worked out and held before the search gives up costs a sixteenth of
  // the scan that follows, and holds less than the scan's sums.
  std::size_t Ties(std::size_t limit, long knn) const {
    return std::max<std::size_t>(2 * std::min<std::size_t>(leaf_, kLeaf),
                                 limit / 16) +
           static_cast<std::size_t>(std::max(knn, 1L));
  }
  // The examples that the search of query q of the last group found, with
  // their sums, in linking order for knn above 1 (the vote of one
  // neighbour counts the top group, whatever its order): the runs of boxes
  // taken whole, which hold no list of their own while the group is
  // searched, are listed here in scratch.all, used again for the next
  // query.
  const std::vector<Candidate>& Found(std::size_t q, long knn,
                                      Scratch& scratch) const;
  std::size_t Search_group(const Similarity_plan& plan,
                           const Code* const* queries,
                           const std::size_t* limits, std::size_t count,
                           const Value_codes& codes,
                           const Distance_tables& tables, long knn,
                           Scratch& scratch) const;

  // Whether Search_group reads the leaves by the wide kernel (Wide_find)
  // for `plan` and `knn`: one neighbour, the standard unweighted form on
  // numeric columns without "?" (the tree then keeps them packed), AVX-512,
  // the queries without "?" and their limits past the whole tree (or a
  // subset searched). No node is visited: the bounds of every leaf are
  // worked out for the group's queries, the leaves read in the order of
  // their least bound for the group up to the first past every query's
  // bound, and a leaf goes through the kernel for the queries whose bound
  // it can still reach, kWideChunk at a time, while it is in the cache.
  // Noisy data prunes little (the generated 50,000, spread 60: 85 % of the
  // pairs), but the kernel's screen, sixteen lanes for eight queries, costs
  // less per pair than the batch kernel's over the whole CD.
  bool Wide_search(const Similarity_plan& plan, long knn) const {
    return !wide_.empty() && knn <= 1 && plan.avx2 && plan.param == 1 &&
           plan.steps.size() == wide_.steps;
  }

  // The first leaf position of the leaf that a descent towards `query`
  // ends in, taking at each node the child of the lower bound: queries of
  // the same home read mostly the same leaves.
  std::uint32_t Home(const Similarity_plan& plan, const Code* query,
                     const Value_codes& codes, Scratch& scratch) const;

 private:
  struct Node {
    std::uint32_t begin, end;   // leaf positions
    std::uint32_t left, right;  // children, or 0 for a leaf
    std::uint32_t first;        // the smallest linking index inside
  };
  // What the examples of one node hold in one compared attribute.
  struct Box {
    float low, high;   // numeric: the normalised values that are not "?"
    Code least, most;  // nominal: the codes; numeric: whether "?" and a
                       // value occur (least = 1 for "?", most = 1 for one)
  };
  void Prepare_query(const Similarity_plan& plan, const Code* query,
                     const Value_codes& codes,
                     std::vector<Scratch::Query_step>& steps) const;
  // The lower bound of the sums of the examples in `node` for a prepared
  // query.
  float Lower(std::uint32_t node, bool divide,
              const std::vector<Scratch::Query_step>& steps,
              std::vector<float>& terms) const;
  // Whether every example in `node` has the sum that Lower gives it for a
  // prepared query: each term of the box's values farthest from the query
  // is the term of the closest ones.
  bool Exact(std::uint32_t node,
             const std::vector<Scratch::Query_step>& steps) const;
  // Lower of `node` for each of the `count` queries of a group, into
  // scratch.raw (the lanes of the group made by Search_group), by the
  // AVX2 form when `avx2`.
  void Group_lowers(std::uint32_t node, bool divide, bool avx2,
                    std::size_t count, Scratch& scratch) const;
  // Search_group by the wide kernel (see Wide_search), the group's lanes
  // of queries made; returns the sums worked out, or -1 (having done
  // nothing) where a query holds "?".
  long Search_wide(const Similarity_plan& plan, const Code* const* query,
                   std::size_t count, const Value_codes& codes, long knn,
                   Scratch& scratch) const;
  // The nodes and boxes of a subtree being built, its root first.
  struct Subtree {
    std::vector<Node> nodes;
    std::vector<Box> boxes;           // [node * steps_ + step]
    std::vector<std::uint64_t> keys;  // for the split at the median
    std::uint32_t alone = 0;          // a subtree of at most this many
    std::vector<std::uint32_t>* later = nullptr;  // ... is left for later
    std::vector<std::uint32_t> unmerged;          // inner nodes, children first
  };
  // Builds the subtree of order[begin..end) into `tree`, returns its root.
  // With tree.later set, a subtree of at most tree.alone examples is left
  // as a leaf to be built on its own, its node noted in tree.later, and
  // the inner nodes above are left without boxes, in tree.unmerged.
  std::uint32_t Split(Subtree& tree, std::uint32_t begin, std::uint32_t end,
                      std::vector<std::uint32_t>& order) const;
  // An inner node's first and boxes, from its children's.
  void Merge(Subtree& tree, std::uint32_t at) const;
  // The box of step s over every stride-th of order[begin..end).
  Box Measure(std::size_t s, std::uint32_t begin, std::uint32_t end,
              std::uint32_t stride,
              const std::vector<std::uint32_t>& order) const;

  std::size_t steps_ = 0;
  std::uint32_t leaf_ = kLeaf;
  const CD_columns* cd_ = nullptr;       // while building
  CD_columns columns_;                   // the CD in leaf order
  Packed_rows packed_;                   // of columns_
  std::vector<std::uint32_t> linking_;   // leaf position -> linking index
  std::vector<std::uint32_t> position_;  // linking index -> leaf position
  std::vector<Node> nodes_;              // the root first
  std::vector<Box> boxes_;               // [node * steps_ + step]
  std::vector<bool> numeric_;            // per step
  std::vector<char> numeric_flags_;      // the same, for the vector form
  const std::vector<std::int32_t>* cd_of_ = nullptr;  // see Search_within
  std::uint32_t head_ = 0;               // the leaf position of linking index 0
  // For Search_wide: the leaves in leaf order, the numeric columns packed
  // where the wide kernel applies, and, while a subset is searched, its
  // examples in leaf order (packed, their linking indices in the subset,
  // and where each leaf starts, one more at the end).
  std::vector<std::uint32_t> leaves_;
  Packed_wide wide_;  // of columns_, where Wide_forms
  Packed_wide within_wide_;
  std::vector<std::uint32_t> within_linking_;
  std::vector<std::uint32_t> within_begin_;
  std::vector<std::size_t> attributes_;  // per step
};

}  // namespace qen

#endif  // QEN_CD_INDEX_H_
