// Cutting the data file into a training file and a test file for one split:
// the sorted list of drawn example numbers, the training part of a fold of
// cross validation and of a random split, the two files written from such
// a part, and the example line written into the temporary files.
//
// Examples are numbered 1, 2, ... in the order of the data file's examples
// section; blank and comment lines are not counted.
#ifndef QEN_SPLITTING_H_
#define QEN_SPLITTING_H_

#include <string>
#include <vector>

#include "core/output.h"
#include "core/random.h"
#include "core/records.h"
#include "core/scanner.h"

namespace qen {

inline constexpr char kTrainingFile[] = "set1.txt";
inline constexpr char kTestFile[] = "set2.txt";
inline constexpr char kRepairedFile[] = "set3.txt";

// Inserts `number` into the ascending list `head`: in front of the first
// element that is not smaller when that is the first element, otherwise
// behind every element that is not greater.
void add_to_listTN(std::vector<long>& head, long number);
// 1 when `number` is not in the list, 0 when it is.
int search_listTN(const std::vector<long>& head, long number);

// Draws the integer part of num_test * (part / 100) distinct example
// numbers from 1 to num_test, in ascending order. A number already drawn is
// drawn again; every draw, a rejected one too, consumes generator values.
// REQUIRES: num_test >= 1 when anything is to be drawn, part <= 100.
std::vector<long> create_listTN(long num_test, long part, Random& random);

// The training part of a split: element i tells whether example i + 1 of
// the data file is a training example.
using Training_mask = std::vector<char>;

// The size of fold i (from 0) of `folds` folds over `examples` examples,
// the fold starting at example `first` (counted from 1; each fold starts
// after the one before): with d = examples / folds, d + 1 when
// (folds - i) * d + first <= examples and d otherwise, so that the first
// examples mod folds folds hold one example more (with more folds than
// examples, the first ones hold one and the others none).
// REQUIRES: folds >= 1.
long Fold_size(long examples, long folds, long i, long first);

// The training part of the fold of `size` examples from example `first`
// (counted from 1) of `examples`: every example outside the fold.
Training_mask Fold_mask(long examples, long first, long size);
// The training part of a random split of `part` percent, drawn as
// create_listTN draws it.
Training_mask Random_mask(long examples, long part, Random& random);

// Writes the examples of the data file `is` that `training` marks to
// `os1`, every other example to `os2`.
[[nodiscard]] bool Write_split(Scanner& is, Sink& os1, Sink& os2,
                               long num_attrib, const Training_mask& training,
                               std::string* error);

// Writes the example as one line: its values separated by single commas,
// then a newline. An empty value is written as "." so that the line reads
// back to the same values (the reader removes one final ".").
void Save_example(const TTExample_Group& ex, Sink& os);

}  // namespace qen

#endif  // QEN_SPLITTING_H_
