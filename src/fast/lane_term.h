// The float term of one step of a plan for eight CD examples at once, as
// the screens work it out before the exact sums: 1 for a missing query or
// a missing CD value, the square of the difference of a numeric value, 0
// or 1 for a nominal code. Forced inline, so each screen keeps its loop.
#ifndef QEN_FAST_LANE_TERM_H_
#define QEN_FAST_LANE_TERM_H_

#include <immintrin.h>

#include <cstddef>

namespace qen {

// The term of `step` (with query_missing, numeric, column_missing, code,
// normalised and codes) for the CD examples from j, the numeric query
// being `query`.
template <typename Step>
__attribute__((target("avx2"), always_inline)) inline __m256 Lane_term(
    const Step& step, float query, std::size_t j, __m256 ones) {
  __m256 term;
  if (step.query_missing) {
    term = ones;
  } else if (step.numeric) {
    const __m256 d = _mm256_sub_ps(_mm256_set1_ps(query),
                                   _mm256_loadu_ps(step.normalised + j));
    term = _mm256_mul_ps(d, d);
    if (step.column_missing) {
      const __m256i codes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step.codes + j));
      term = _mm256_blendv_ps(term, ones,
                              _mm256_castsi256_ps(_mm256_cmpeq_epi32(
                                  codes, _mm256_setzero_si256())));
    }
  } else {
    const __m256i codes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(step.codes + j));
    term = _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(
                                codes, _mm256_set1_epi32(step.code))),
                            ones);
  }
  return term;
}

}  // namespace qen

#endif  // QEN_FAST_LANE_TERM_H_
