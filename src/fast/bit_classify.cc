// The classification of a group of examples against a standing CD whose
// sums are counts (bit_kernel.h): every CD example is counted, a tile of
// the CD at a time for the whole group, and the counts go through the same
// decisions as the term-by-term kernel's sums (they are the same floats).
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <vector>

#include "fast/bit_kernel.h"
#include "fast/classifier.h"
#include "fast/table_kernel.h"

namespace qen {
namespace {

// Packing the CD reads each of its codes once, about what two or three
// classifications against it cost term by term: it pays from this many.
constexpr std::size_t kBitQueries = 4;

// CD examples counted per tile for the whole group where only each tile's
// top group is kept (one voter, no predictions).
constexpr std::size_t kBitTile = 2048;

}  // namespace

bool Classifier::Pack_bits(const Similarity_plan& plan, std::size_t queries) {
  bits.Clear();
  table_cd.Clear();
  if (cd.size() == 0 || queries < kBitQueries) return false;
  // Under table terms the sums are no counts; the packed table indices
  // serve the screen of the table kernel instead (no tree serves them).
  if (table_cd.Pack(plan, cd.columns(), tables, workers.Team())) return false;
  return bits.Pack(plan, cd.columns(), workers.Team());
}

void Classifier::Classify_bits(const Similarity_plan& plan,
                               const Code* const* rows,
                               const std::size_t* limits, std::size_t count,
                               long knn, Scratch& scratch,
                               Outcome* outcomes) const {
  if (count == 0) return;
  std::size_t widest = 0;
  std::size_t narrowest = std::numeric_limits<std::size_t>::max();
  for (std::size_t q = 0; q < count; ++q) {
    widest = std::max(widest, limits[q]);
    narrowest = std::min(narrowest, limits[q]);
  }
  if (scratch.bit_queries.size() < count) scratch.bit_queries.resize(count);
  scratch.bit_rows.resize(count);
  for (std::size_t q = 0; q < count; ++q) {
    bits.Prepare(rows[q], scratch.bit_queries[q]);
    scratch.bit_rows[q] = &scratch.bit_queries[q];
  }
  const Code* classes = cd.columns().code[verdict].data();
  const bool sums = plan.param == 1;
  std::vector<float>& values = scratch.sums;
  if (knn <= 1 && !scratch.predicting && narrowest > 0) {
    // Only the top group counts: each tile's is counted as it comes and
    // merged as the ranges of Classify_split are.
    const std::size_t tile = std::min(widest, kBitTile);
    values.resize(count * tile);
    std::vector<Top_merge> merges(count, Top_merge(sums));
    // The NN form votes on the counts of matches where their similarities
    // grow with them: the top group is the same, and so is each verdict.
    const bool on_counts = !sums && bits.increasing();
    // Where every query has the same limit, the NN form's top of each tile
    // is found in one pass over its counts (Bit_cd::Tops), where it can be.
    std::vector<Bit_cd::Top> tops(count);
    std::vector<Code> verdicts(count);
    for (std::size_t q = 0; q < count; ++q) verdicts[q] = rows[q][verdict];
    for (std::size_t start = 0; start < widest; start += tile) {
      const std::size_t end = std::min(widest, start + tile);
      if (on_counts && narrowest == widest &&
          bits.Tops(plan.avx2, scratch.bit_rows.data(), count, start, end,
                    classes, verdicts.data(), tops.data())) {
        for (std::size_t q = 0; q < count; ++q) {
          Top_counts t;
          t.zeros = t.zeros_agreeing = 0;
          t.lowest = bits.Value(tops[q].matches);
          t.voters = tops[q].voters;
          t.agreeing = tops[q].agreeing;
          merges[q].Add(t);
        }
        continue;
      }
      bits.Values(plan.avx2, scratch.bit_rows.data(), count, start, end,
                  values.data(), tile, on_counts);
      for (std::size_t q = 0; q < count; ++q) {
        if (start >= limits[q]) continue;
        const std::size_t m = std::min(limits[q], end) - start;
        const float* v = values.data() + q * tile;
        const Code own = rows[q][verdict];
        Top_counts t;
        if (sums) {
          Count_sums(plan.avx2, v, classes + start, m, own, t);
        } else {
          // As Count_range counts the similarities of a range.
          t.zeros = t.zeros_agreeing = 0;
          t.lowest = Largest_value(plan.avx2, v, m);
          Count_in_interval(plan.avx2, v, classes + start, m, t.lowest,
                            t.lowest, t.lowest == 0.0f, own, &t.voters,
                            &t.agreeing);
          // A count of 0 matches has the similarity 0, and no other.
          if (on_counts)
            t.lowest = bits.Value(static_cast<std::size_t>(t.lowest));
        }
        merges[q].Add(t);
      }
    }
    for (std::size_t q = 0; q < count; ++q) {
      pairs.fetch_add(limits[q], std::memory_order_relaxed);
      std::size_t voters;
      outcomes[q] = merges[q].Result(&voters);
    }
    return;
  }
  values.resize(count * widest);
  bits.Values(plan.avx2, scratch.bit_rows.data(), count, 0, widest,
              values.data(), widest);
  for (std::size_t q = 0; q < count; ++q) {
    const std::size_t n = limits[q];
    pairs.fetch_add(n, std::memory_order_relaxed);
    float* v = values.data() + q * widest;
    const Code own = rows[q][verdict];
    outcomes[q] = sums ? Decide_sums(classes, own, n, knn, v, scratch)
                       : Decide_similarities(classes, own, n, knn, v, scratch);
  }
}

}  // namespace qen
