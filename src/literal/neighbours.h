// The neighbour list of one classification and the rules that turn it into
// a verdict. The list holds one node per CD example in order of decreasing
// similarity; a node that ties with the first node goes in front of it, a
// node that ties further down goes behind all nodes of its similarity.
//
// The vote: the first node (or the first acceptable node) and the nodes
// tied with it vote; when it is alone and `number_neighbour` is above 1,
// the first `number_neighbour` nodes (acceptable nodes) vote instead. The
// verdict is "correct" when strictly more than half of the voters carry the
// example's own class.
#ifndef QEN_NEIGHBOURS_H_
#define QEN_NEIGHBOURS_H_

#include <string>
#include <vector>

#include "core/random.h"
#include "core/result_format.h"

namespace qen {

// The verdicts, as the traces write them; compared by address.
using format::kCorrect;
using format::kIncorrect;

struct TTSimilarity {
  float similarity = -1.0f;
  int acceptance = 0;
  long number_in_CD = 0;  // 1-based CD position when the list was built
  const std::string* decision = nullptr;  // the CD example's class
};

using Neighbour_list = std::vector<TTSimilarity>;

// Inserts `elem` by the tie rule above.
void add_to_listTS(Neighbour_list& list, const TTSimilarity& elem);

// The verdict text.
const char* Get_answer(const Neighbour_list& list,
                       const std::string& decision_in, long number_neighbour);
// The first node that agrees with decision_in when the verdict is
// "correct", or the first that disagrees otherwise. REQUIRES: non-empty.
const TTSimilarity& Get_classification(const Neighbour_list& list,
                                       const std::string& decision_in,
                                       long number_neighbour);
// The same among acceptable nodes. REQUIRES: an acceptable node.
const TTSimilarity& Get_acceptable_classification(
    const Neighbour_list& list, const std::string& decision_in,
    long number_neighbour);
// What the vote of Get_answer rests on: the class that holds a strict
// majority of its voters (the class the verdict would call correct; null
// when none does, as when the voters split evenly), how many nodes share
// the first node's similarity, and whether those carry more than one
// class. REQUIRES: non-empty.
struct Vote_detail {
  const std::string* predicted = nullptr;
  long tied = 0;
  bool tie_classes = false;
};
Vote_detail Get_vote_detail(const Neighbour_list& list, long number_neighbour);

// Draws r below `range` and returns the node at position max(r - 1, 0).
// REQUIRES: 1 <= range <= list size.
const TTSimilarity& Get_random_acceptable(const Neighbour_list& list,
                                          long range, Random& random);

}  // namespace qen

#endif  // QEN_NEIGHBOURS_H_
