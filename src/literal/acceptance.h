// Class counters and the statistical tests of learners 3 and 4. Every CD
// example keeps a record of how often its class agreed (correct) and
// disagreed (incorrect) with a later training example to which it was at
// least as similar as the classifying neighbour. It is acceptable when the
// lower Wilson bound of its accuracy reaches the upper bound of its class's
// frequency, and it is dropped when the upper bound of its accuracy falls
// to the lower bound of its class's frequency.
#ifndef QEN_ACCEPTANCE_H_
#define QEN_ACCEPTANCE_H_

#include <string>
#include <vector>

#include "core/records.h"
#include "literal/neighbours.h"

namespace qen {

struct TTCounter {
  long count = 0;
  std::string decision;
};

// The class counters of one learner run. One counter per declared class;
// a class that is not declared gets a counter of its own, added at the end
// when it is first counted.
using Counter_list = std::vector<TTCounter>;

Counter_list Make_decision_list(const TExample_Base& EB);
void Update_decision_list(Counter_list& counters, const std::string& decision);
// 0 for a class without a counter.
long Get_class_frequency(const Counter_list& counters,
                         const std::string& decision);
long Get_all_training_examples(const Counter_list& counters);

// Wilson score bounds for y successes in n trials at quantile z, with the
// frequency, z^2, n^2, the two terms of the numerator and the denominator
// held as 32-bit floats:
//   (p + z^2/2n +- z sqrt(p(1-p)/n + z^2/4n^2)) / (1 + z^2/n)
float High_confidence_interval(double y, double n, double z);
float Low_confidence_interval(double y, double n, double z);

// The z of a confidence level in percent (55, 60, 67, 70, 75, 80, 85, 90,
// 95, 97, 99); -1 for any other level.
float Significance_level(long v);

// 1 when Low(correct, correct + incorrect) >= High(class, all), else 0.
int Acceptable(const TTExample_Group& ex, long Number_all_examples,
               long Number_class_examples, float accept);

// Adds 1 to `correct` (param 1) or `incorrect` of the CD example at the
// 1-based list position `number`.
void Update_example_record(TExample_Base& EB, long number, int param);

// Marks the CD example at `number` for removal when
// High(correct, correct + incorrect) <= Low(class, all). Returns 1 then.
int Set_dropping(TExample_Base& EB, long number, const Counter_list& counters,
                 float drop);

// Removes every marked example. The kept examples k1..km come out as
// k1, km, ..., k2.
void Drop_examples(TExample_Base& EB);

// Updates the record of every CD example at least as similar as
// `Treshold_example`, drop-tests those that disagree, then removes the
// marked ones.
void Update_accuracy_records(TExample_Base& EB, const Neighbour_list& list,
                             const Counter_list& counters,
                             const TTSimilarity& Treshold_example,
                             const std::string& decision_in, float drop);

// The final sweep: marks every CD example that is not acceptable, and
// removes them when more than ten examples are acceptable.
void Stay_acceptable(TExample_Base& EB, long Number_all_examples,
                     const Counter_list& counters, float accept);

}  // namespace qen

#endif  // QEN_ACCEPTANCE_H_
