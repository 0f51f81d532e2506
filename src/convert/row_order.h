// The orders in which qen-convert writes its rows: as read, shuffled, or
// stratified for qen's k-fold cross validation.
//
// The generator is splitmix64: a 64-bit state that starts at the seed; each
// draw adds 0x9E3779B97F4A7C15 to the state (modulo 2^64) and returns the
// state z mixed as z ^= z >> 30, z *= 0xBF58476D1CE4E5B9, z ^= z >> 27,
// z *= 0x94D049BB133111EB, z ^= z >> 31. A draw below n (n >= 1) rejects
// the draws below 2^64 mod n and returns the first other draw modulo n, so
// that every result is equally likely. Everything is fixed-width unsigned
// arithmetic: the same seed gives the same order on every machine.
//
// A shuffle of m items is Fisher-Yates from the end: for i = m-1 down to 1,
// the item at i is swapped with the one at a draw below i + 1.
//
// The stratified order of N rows for K folds. The folds are cut as qen cuts
// them (Fold_size in splitting.h): the first N mod K folds hold one row
// more (with K > N, the first N folds hold one row and the others none).
// Class c of n_c rows gets in fold f either the floor or the ceiling of its
// share n_c * size_f / N, chosen so that the counts of every fold and of
// every class add up. Then, with the classes in order of their first row:
// the rows of each class are shuffled, and handed out in that order to the
// folds 1, 2, ...; finally the rows of each fold are shuffled, fold by
// fold. The order is fold 1's rows, then fold 2's, and so on.
#ifndef QEN_ROW_ORDER_H_
#define QEN_ROW_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qen {

class Order_generator {
 public:
  explicit Order_generator(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }

  // An unbiased draw from 0 to n - 1. REQUIRES: n >= 1.
  std::uint64_t Below(std::uint64_t n) {
    const std::uint64_t rejected = (0 - n) % n;  // 2^64 mod n
    std::uint64_t draw = Next();
    while (draw < rejected) draw = Next();
    return draw % n;
  }

 private:
  std::uint64_t state_;
};

// Fisher-Yates as above.
void Shuffle(std::vector<std::size_t>& items, Order_generator& generator);

// The sizes of qen's `folds` folds of `rows` examples, in qen's order.
// REQUIRES: folds >= 1.
std::vector<std::size_t> Fold_sizes(std::size_t rows, std::size_t folds);

// How many rows of each class go to each fold: [class][fold]. `classes`
// holds the class sizes; the folds are Fold_sizes of their sum.
std::vector<std::vector<std::size_t>> Stratified_counts(
    const std::vector<std::size_t>& classes, std::size_t folds);

// The stratified order of the rows whose classes are `classes` (one number
// per row, any numbering): the row numbers (from 0) in their new order.
std::vector<std::size_t> Stratified_order(
    const std::vector<std::size_t>& classes, std::size_t folds,
    std::uint64_t seed);

// The rows 0 .. rows - 1 shuffled.
std::vector<std::size_t> Shuffled_order(std::size_t rows, std::uint64_t seed);

}  // namespace qen

#endif  // QEN_ROW_ORDER_H_
