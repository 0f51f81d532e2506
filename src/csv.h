#ifndef QEN_CSV_H_
#define QEN_CSV_H_

namespace qen {}

#endif  // QEN_CSV_H_
