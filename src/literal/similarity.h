// Similarity of two examples, larger for more similar ones. Four forms,
// chosen by `param`:
//   1  standard: 1 / sqrt(sum of per-attribute distance terms)
//   2  NN: share of compared attributes whose value texts are equal
//   3  standard with weights: each term divided by the attribute's weight
//   4  NN with weights: each match counts the attribute's weight
// The decision attribute and "omitt" attributes are not compared. The
// distance term of a numeric attribute is the squared difference of the
// values normalised by the attribute's bounds (1 when either is "?"); of a
// nominal one, 0 for equal known texts and 1 otherwise, or the value
// difference from the statistics (Distance) when `stat` is not 0.
#ifndef QEN_SIMILARITY_H_
#define QEN_SIMILARITY_H_

#include <string>

#include "core/records.h"

namespace qen {

// Returns the similarity of `examp_in` and `examp_cd`, and copies their
// decision values into `decision_in` and `decision_cd`. With every distance
// term 0 the standard forms give exactly 10000; with nothing to compare the
// NN forms give 1.
float Similarity(const TExample_Base& EB, const TTExample_Group& examp_in,
                 const TTExample_Group& examp_cd, int param, int stat,
                 std::string& decision_in, std::string& decision_cd);

// The term of attribute `k` for the values `in` and `cd`: the distance term
// for `param` 1, the match term (1 or 0) for `param` 2.
float Sim_function(const TExample_Base& EB, std::size_t k,
                   const std::string& in, const std::string& cd, int param,
                   int stat);

// (1/K) * sum over the K classes of |N(x,k)/N(x) - N(y,k)/N(y)| for the
// nominal attribute `k`, from the nominal statistics; a class adds 1 when
// either value was never counted, and "?" on either side gives 1.
float Distance(const TExample_Base& EB, std::size_t k,
               const std::string& in_value, const std::string& cd_value);

// Distance of the values with declared indices v1 and v2 (-1 for a value
// that is not declared) in the record `stat`.
float Distance_of_declared(const TExample_Base& EB, const TTStat& stat, long v1,
                           long v2);

// The value of a numeric attribute normalised by its bounds, as a float;
// 0 when the bounds are equal.
float Normalised(const TTAttribute& at, const std::string& value);

}  // namespace qen

#endif  // QEN_SIMILARITY_H_
