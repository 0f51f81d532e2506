#ifndef QEN_CONVERSION_H_
#define QEN_CONVERSION_H_

namespace qen {}

#endif  // QEN_CONVERSION_H_
