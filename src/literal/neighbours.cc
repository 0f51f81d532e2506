/*
 * Keeps nodes sorted by decreasing similarity and reads the verdict, the classifying node and the
 * vote details off that order. add_to_listTS builds the list; the other functions only read it,
 * each repeating the vote count, so their answers match as long as the list and number_neighbour
 * stay the same. Get_classification and Get_acceptable_classification run Vote first and then take
 * the first node that fits its outcome. Returned references point into the list, so changing it
 * can invalidate them.
 */
#include "literal/neighbours.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace qen {
namespace {

// The vote over `list`; `acceptable_only` restricts it to acceptable nodes.
bool Vote(const Neighbour_list& list, const std::string& decision_in,
          long number_neighbour, bool acceptable_only) {
  std::size_t reference = 0;
  if (acceptable_only) {
    while (reference < list.size() && list[reference].acceptance != 1) {
      ++reference;
    }
  }
  // An empty list, or one with no acceptable node when these are required, counts as an incorrect
  // verdict.
  if (reference >= list.size()) return false;
  const float top = list[reference].similarity;
  long voters = 0;
  long agree = 0;
  for (std::size_t i = reference; i < list.size(); ++i) {
    // Equal similarities are contiguous in the sorted list, so the first different one ends the
    // tie.
    if (list[i].similarity != top) break;
    if (acceptable_only && list[i].acceptance != 1) continue;
    ++voters;
    if (*list[i].decision == decision_in) ++agree;
  }
  // With number_neighbour 3, similarities 9, 7, 7, 5 let the first three nodes vote; with 9, 9, 7
  // the two tied nodes vote and number_neighbour plays no part.
  if (voters == 1 && number_neighbour > 1) {
    voters = 0;
    agree = 0;
    for (std::size_t i = reference;
         i < list.size() && voters < number_neighbour; ++i) {
      if (acceptable_only && list[i].acceptance != 1) continue;
      ++voters;
      if (*list[i].decision == decision_in) ++agree;
    }
  }
  // Strict majority: 2 of 3 passes, 1 of 2 fails because 2 * 1 is not above 2.
  return 2 * agree > voters;
}

// A correct verdict needs an agreeing voter and an incorrect one leaves a dissenting voter, so the
// search succeeds on the list Vote has just judged. Both must skip the same nodes.
const TTSimilarity& First_fitting(const Neighbour_list& list,
                                  const std::string& decision_in, bool correct,
                                  bool acceptable_only) {
  for (const TTSimilarity& node : list) {
    if (acceptable_only && node.acceptance != 1) continue;
    if ((*node.decision == decision_in) == correct) return node;
  }
  return list.front();  // unreachable: a voter always fits
}

}  // namespace

void add_to_listTS(Neighbour_list& list, const TTSimilarity& elem) {
  // With >= the latest of the most similar nodes becomes the head, which decides which tied node
  // First_fitting meets first.
  if (list.empty() || elem.similarity >= list.front().similarity) {
    list.insert(list.begin(), elem);
    return;
  }
  // The list never increases: insert before the first smaller node.
  const auto at = std::partition_point(
      list.begin(), list.end(), [&](const TTSimilarity& node) {
        return node.similarity >= elem.similarity;
      });
  list.insert(at, elem);
}

const char* Get_answer(const Neighbour_list& list,
                       const std::string& decision_in, long number_neighbour) {
  return Vote(list, decision_in, number_neighbour, false) ? kCorrect
                                                          : kIncorrect;
}

const TTSimilarity& Get_classification(const Neighbour_list& list,
                                       const std::string& decision_in,
                                       long number_neighbour) {
  return First_fitting(list, decision_in,
                       Vote(list, decision_in, number_neighbour, false), false);
}

const TTSimilarity& Get_acceptable_classification(
    const Neighbour_list& list, const std::string& decision_in,
    long number_neighbour) {
  return First_fitting(list, decision_in,
                       Vote(list, decision_in, number_neighbour, true), true);
}

Vote_detail Get_vote_detail(const Neighbour_list& list, long number_neighbour) {
  Vote_detail detail;
  const TTSimilarity& head = list.front();
  std::size_t voters = 0;
  while (voters < list.size() && list[voters].similarity == head.similarity) {
    detail.tie_classes |= *list[voters].decision != *head.decision;
    ++voters;
  }
  detail.tied = static_cast<long>(voters);
  if (voters == 1 && number_neighbour > 1) {
    voters = std::min(list.size(), static_cast<std::size_t>(number_neighbour));
  }
  // At most one class can hold more than half of the voters.
  std::map<std::string_view, std::size_t> votes;
  for (std::size_t i = 0; i < voters; ++i) {
    // The vote is added before the test: among 3 voters the second vote for a class settles it,
    // since 2 * 2 > 3. Classes are told apart by text, not by pointer.
    if (2 * ++votes[*list[i].decision] > voters) {
      detail.predicted = list[i].decision;
      break;
    }
  }
  return detail;
}

const TTSimilarity& Get_random_acceptable(const Neighbour_list& list,
                                          long range, Random& random) {
  // With range 4, r from 0 to 3 gives positions 0, 0, 1, 2.
  const long r = random.Next_below(range);
  const std::size_t position = static_cast<std::size_t>(std::max(r - 1, 0L));
  return list[std::min(position, list.size() - 1)];
}

}  // namespace qen
