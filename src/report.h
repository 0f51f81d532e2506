#ifndef QEN_REPORT_H_
#define QEN_REPORT_H_

namespace qen {}

#endif  // QEN_REPORT_H_
