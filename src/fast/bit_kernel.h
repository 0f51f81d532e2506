// The similarities whose sum of terms is a count, by counting bits: the
// standard form without value statistics when every compared attribute is
// nominal (a term is 0 or 1: the values differ, or the query's is "?"),
// and the NN form (a term is 1 where the two value texts match). The CD's
// codes are held as bit planes, 64 attributes to a word, so that the
// attributes on which a CD example differs from the query are a few XORs
// and ORs per word and their number one popcount.
#ifndef QEN_BIT_KERNEL_H_
#define QEN_BIT_KERNEL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fast/encoding.h"
#include "fast/kernel.h"

namespace qen {

class Thread_team;

// One query prepared against a Bit_cd: its code planes where the CD's are,
// the attributes that take part in the count, and the terms that are the
// same for every CD example.
struct Bit_query {
  std::vector<std::uint64_t> words;  // as a CD example's words
  std::vector<std::uint64_t> mask;   // per group: the attributes counted
  // Attributes whose term is the same for every CD example: the query's
  // "?" and codes that no CD example holds (the values differ everywhere).
  std::uint32_t constant = 0;
  std::uint32_t active = 0;  // the other compared attributes
};

// The CD's codes as bit planes, for a plan whose sums are counts.
class Bit_cd {
 public:
  // Whether the plan's terms are counts: the unweighted standard form
  // (param 1) with every compared attribute plain nominal, or the
  // unweighted NN form (param 2); with at least one compared attribute.
  static bool Counts(const Similarity_plan& plan);

  // Packs the first n CD examples of `cd` for `plan` when its terms are
  // counts and the words to compare are few enough for the count to beat
  // the term-by-term kernel (see bit_kernel.cc); returns whether it did.
  // A large CD is packed on the team, if one is given.
  bool Pack(const Similarity_plan& plan, const CD_columns& cd,
            Thread_team* team = nullptr);
  void Clear();
  bool packed() const { return packed_; }
  std::size_t size() const { return size_; }
  int param() const { return param_; }

  void Prepare(const Code* row, Bit_query& query) const;

  // What the term-by-term kernel gives for queries[q] and the CD example
  // j in [begin, end) (Similarities' value for the NN form, Distance_sums'
  // sum for the standard one) into values[q * stride + j - begin], for
  // q < count; by the
  // popcount instruction when `avx2` (its processors have it), else by a
  // portable count, with the same result. With `counts`, the count itself
  // as a float instead (the sum of terms for the standard form, the
  // matches for the NN form): where `increasing`, the value of each count
  // is Value(count), larger for larger counts, so the nodes of the
  // highest value are those of the highest count.
  void Values(bool avx2, const Bit_query* const* queries, std::size_t count,
              std::size_t begin, std::size_t end, float* values,
              std::size_t stride, bool counts = false) const;
  bool increasing() const { return increasing_; }

  // The top of each query's counts of matches (the NN form) over the CD
  // examples begin..end-1 (end > begin): the highest count, how many of
  // the examples have it and how many of those are of class own[q]
  // (`classes`: the CD's verdict codes) into tops[q], as Values with
  // counts, Largest_value and Count_in_interval of that count find them;
  // in one pass of the AVX2 form where no group has more than sixteen
  // attributes (false elsewhere, and nothing written).
  struct Top {
    std::size_t matches;
    std::size_t voters;
    std::size_t agreeing;
  };
  bool Tops(bool avx2, const Bit_query* const* queries, std::size_t count,
            std::size_t begin, std::size_t end, const Code* classes,
            const Code* own, Top* tops) const;
  float Value(std::size_t count) const { return value_of_[count]; }

 private:
  // Writes the bits of the CD examples first..last-1.
  void Pack_block(std::size_t first, std::size_t last, const CD_columns& cd);
  struct Group {
    std::size_t offset = 0;  // of its first plane among an example's words
    std::size_t width = 0;   // planes
    std::vector<std::size_t> attributes;  // bit b: attributes[b]
  };
  bool packed_ = false;
  int param_ = 0;
  std::size_t size_ = 0;
  std::size_t words_ = 0;  // per example
  std::size_t steps_ = 0;
  std::vector<Group> groups_;
  std::vector<std::size_t> offset_;       // groups_[g].offset
  std::vector<std::size_t> group_width_;  // groups_[g].width
  std::size_t even_ = 0;     // the width of every group, or 0 if they differ
  bool narrow_ = false;      // no group of more than 16 attributes (Pack)
  bool increasing_ = false;  // value_of_ grows with every count
  // Per compared attribute (the plan's steps, by attribute): the planes of
  // its codes (0: none; every query code differs from the CD's), or the
  // attribute is not compared.
  std::vector<std::size_t> width_;
  std::vector<char> compared_;
  std::vector<std::uint64_t> bits_;  // [j * words_ + w]
  // The value of a count: the sum of count terms (param 1), or the NN
  // similarity of count matches (param 2).
  std::vector<float> value_of_;
};

// The largest of n values (n > 0), none of them NaN, as Largest finds it
// (the largest of values without NaN is the same in any order); by AVX2
// when `avx2`.
float Largest_value(bool avx2, const float* values, std::size_t n);

}  // namespace qen

#endif  // QEN_BIT_KERNEL_H_
