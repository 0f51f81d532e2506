#ifndef QEN_RESULT_SUMMARY_H_
#define QEN_RESULT_SUMMARY_H_

namespace qen {}

#endif  // QEN_RESULT_SUMMARY_H_
