// The four learners. Each reads a training file from its start, one example
// at a time, classifies the example against the CD built so far, writes a
// trace line for it (unless `info` is 1), and keeps or discards it:
//   Qen1 keeps every example;
//   Qen2 keeps the first example and every misclassified one;
//   Qen3 keeps misclassified examples, lets only acceptable CD examples
//        classify, keeps a record per CD example, drops examples whose
//        record became significantly poor, and at the end removes the
//        unacceptable ones when more than ten are acceptable;
//   Qen4 is Qen3 with learned attribute weights and the weighted similarity.
// The CD is left in EB for the caller, who lists, tests and releases it.
// The result-file texts they write are exact.
#ifndef QEN_LEARNERS_H_
#define QEN_LEARNERS_H_

#include <string>

#include "core/output.h"
#include "core/random.h"
#include "core/records.h"
#include "core/scanner.h"
#include "literal/acceptance.h"
#include "literal/neighbours.h"

namespace qen {

// Builds the neighbour list of `example` over the CD, in CD list order,
// computing each similarity with `fs` (which also fills the two decision
// texts). With `counters` given, marks the CD examples that are acceptable
// and sets *is_acceptable when there is one.
Neighbour_list Build_list(const TExample_Base& EB,
                          const TTExample_Group& example, int fs, int stat,
                          std::string& decision_in, std::string& decision_cd,
                          const Counter_list* counters, long all_examples,
                          float accept, int* is_acceptable);

[[nodiscard]] bool Qen1(TExample_Base& EB, Scanner& is, Sink& os, int fs,
                        int info, long knn, int stat, std::string* error);
[[nodiscard]] bool Qen2(TExample_Base& EB, Scanner& is, Sink& os, int fs,
                        int info, long knn, int stat, std::string* error);
[[nodiscard]] bool Qen3(TExample_Base& EB, Scanner& is, Sink& os, int fs,
                        double accept, double drop, int info, long knn,
                        int stat, Random& random, std::string* error);
[[nodiscard]] bool Qen4(TExample_Base& EB, Scanner& is, Sink& os, int fs,
                        double accept, double drop, int info, long knn,
                        int stat, Random& random, std::string* error);

}  // namespace qen

#endif  // QEN_LEARNERS_H_
