// The neighbour list without building it. Inserting the nodes of a CD one
// by one (add_to_listTS) yields a list sorted by similarity, highest first,
// in which, within one similarity, the nodes that were inserted in front
// (their similarity at least the highest seen before them) come first,
// latest first, and the others follow in insertion order. The ranking
// answers what the votes need from that order: the top group, the first k
// nodes, the node at a given position.
#ifndef QEN_RANKING_H_
#define QEN_RANKING_H_

#include <cstddef>
#include <vector>

namespace qen {

// The 1-based list position of the CD example at linking index j in a CD
// of n examples (the first linked is at the head, the others behind it).
inline std::size_t Position(std::size_t j, std::size_t n) {
  return j == 0 ? 1 : n + 1 - j;
}

class Ranking {
 public:
  // Buffers that the rankings of one thread reuse, one ranking at a time.
  struct Scratch {
    std::vector<char> front;
    std::vector<std::size_t> order;
    std::vector<float> values;
  };

  // `similarity[j]` belongs to the CD example at linking index j. The
  // ranking works in `scratch` as long as it lives.
  Ranking(const float* similarity, std::size_t n, Scratch& scratch);

  // Whether node a stands before node b in the list.
  bool Before(std::size_t a, std::size_t b) const;
  // The node at 0-based list position `position`.
  std::size_t At(std::size_t position);

  // The vote: among all nodes, or among those with acceptable[j] set. The
  // top group votes; when it is one node and `knn` is above 1, the first
  // knn nodes vote. The verdict is correct when more than half agree
  // (agree[j] set); `node` is the first voter whose agreement matches it.
  struct Verdict {
    bool correct;
    std::size_t node;
  };
  Verdict Vote(const std::vector<char>& agree, long knn,
               const std::vector<char>* acceptable);
  // After a vote: its voters, in list order.
  const std::vector<std::size_t>& voters() const { return scratch_; }
  // As Vote, with the top group found elsewhere: `group` holds the
  // considered nodes of the highest similarity among them, in linking
  // order, and `highest` is the highest similarity of all nodes.
  Verdict Vote_group(const std::vector<std::size_t>& group, float highest,
                     const std::vector<char>& agree, long knn,
                     const std::vector<char>* acceptable);

 private:
  // The vote once the top group stands in scratch_.
  Verdict Vote_of_top(float top, float highest, const std::vector<char>& agree,
                      long knn, const std::vector<char>* acceptable);

  void Order();  // works out which nodes went in front

  const float* similarity_;
  std::size_t n_;
  bool ordered_ = false;
  std::vector<char>& front_;
  std::vector<std::size_t>& scratch_;
  std::vector<float>& values_;
};

}  // namespace qen

#endif  // QEN_RANKING_H_
