// The attribute weights that Qen4 learns: one integer per attribute,
// between 1 and 100. After each classification an attribute on which the
// example and its classifying neighbour agree gains 1 when the
// classification was correct and loses 1 when it was not; one on which they
// disagree does the opposite. The decision attribute and "omitt" attributes
// keep weight 1.
#ifndef QEN_WEIGHTS_H_
#define QEN_WEIGHTS_H_

#include <string>

#include "core/output.h"
#include "core/records.h"

namespace qen {

void Init_attrib_weight(TExample_Base& EB);

// `number` is the 1-based CD position of the classifying neighbour. Nominal
// values agree when their texts are equal; numeric ones when their
// normalised values differ by at most 0.2 (always, when the bounds are
// equal).
void Update_attrib_weight(TExample_Base& EB, const TTExample_Group& in,
                          long number, const std::string& classification);

// The weight listing. Exact format.
void Save_attrib_weight(Sink& os, const TExample_Base& EB);

}  // namespace qen

#endif  // QEN_WEIGHTS_H_
