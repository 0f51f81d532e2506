#ifndef QEN_ARFF_H_
#define QEN_ARFF_H_

namespace qen {}

#endif  // QEN_ARFF_H_
