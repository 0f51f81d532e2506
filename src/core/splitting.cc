/*
 * Decides which examples of a split are for training and copies the data file into two sinks
 * accordingly. A mask comes either from a fold's range or from a sorted list of randomly drawn
 * numbers; Write_split then looks up each example in it as it is read. Example numbers count from
 * 1 while mask elements count from 0, hence the - 1 at each access.
 */
#include "core/splitting.h"

#include <algorithm>

#include "core/data_file.h"
#include "core/text.h"

namespace qen {

// Keeps the list ascending, which the binary search in search_listTN relies on.
void add_to_listTN(std::vector<long>& head, long number) {
  if (head.empty() || head.front() >= number) {
    head.insert(head.begin(), number);
    return;
  }
  head.insert(std::upper_bound(head.begin(), head.end(), number), number);
}

int search_listTN(const std::vector<long>& head, long number) {
  return std::binary_search(head.begin(), head.end(), number) ? 0 : 1;
}

std::vector<long> create_listTN(long num_test, long part, Random& random) {
  // The cast drops the fraction: 7 examples at 50 percent give 3.5, so 3 are drawn.
  long count = static_cast<long>(static_cast<double>(num_test) *
                                 (static_cast<double>(part) / 100.0));
  std::vector<long> list;
  if (num_test < 1) return list;
  // More numbers than examples could never be drawn.
  if (count > num_test) count = num_test;
  for (long i = 0; i < count; ++i) {
    long number = random.Next_below(num_test) + 1;
    // Ends because count is at most num_test: before each draw the list holds fewer than num_test
    // distinct numbers, so a free one remains.
    while (search_listTN(list, number) == 0) {
      number = random.Next_below(num_test) + 1;
    }
    add_to_listTN(list, number);
  }
  return list;
}

long Fold_size(long examples, long folds, long i, long first) {
  const long d = examples / folds;
  // With 10 examples in 3 folds, d is 3: fold 0 from example 1 gives 9 + 1 <= 10, so 4; fold 1
  // from 5 gives 6 + 5 > 10, so 3; fold 2 from 8 gives 3 + 8 > 10, so 3.
  return (folds - i) * d + first <= examples ? d + 1 : d;
}

Training_mask Fold_mask(long examples, long first, long size) {
  Training_mask training(static_cast<std::size_t>(std::max(examples, 0L)), 1);
  // A fold of size 0 clears nothing, and the second bound keeps a fold reaching past the last
  // example inside the mask.
  for (long c = first; c < first + size && c <= examples; ++c) {
    training[static_cast<std::size_t>(c - 1)] = 0;
  }
  return training;
}

Training_mask Random_mask(long examples, long part, Random& random) {
  Training_mask training(static_cast<std::size_t>(std::max(examples, 0L)), 0);
  for (long number : create_listTN(examples, part, random)) {
    training[static_cast<std::size_t>(number - 1)] = 1;
  }
  return training;
}

namespace {

// Copies the examples of the data file into the two sinks; `to_first`
// tells, for example number c, whether it goes to `os1`.
template <typename Choose>
bool Copy_examples(Scanner& is, Sink& os1, Sink& os2, long num_attrib,
                   Choose to_first, std::string* error) {
  if (!Find_examples(is)) {
    *error = Located(is.name(), is.last_line(), "brak slowa **EXAMPLES");
    return false;
  }
  TTExample_Group example;
  long c = 0;
  while (Next_example(is)) {
    ++c;
    // A failure here leaves the examples copied so far in the sinks.
    if (!Read_example(is, example, num_attrib, error)) return false;
    Save_example(example, to_first(c) ? os1 : os2);
  }
  return true;
}

}  // namespace

bool Write_split(Scanner& is, Sink& os1, Sink& os2, long num_attrib,
                 const Training_mask& training, std::string* error) {
  return Copy_examples(
      is, os1, os2, num_attrib,
      [&](long c) {
        const auto i = static_cast<std::size_t>(c - 1);
        // An example numbered beyond the mask counts as a test example.
        return i < training.size() && training[i] != 0;
      },
      error);
}

void Save_example(const TTExample_Group& ex, Sink& os) {
  for (std::size_t i = 0; i < ex.values.size(); ++i) {
    if (i > 0) os.Put(',');
    os.Write(ex.values[i].empty() ? std::string_view(".") : ex.values[i]);
  }
  os.Put('\n');
}

}  // namespace qen
