// Summary blocks and result files made in memory for the tests of the
// report and its comparisons.
#ifndef QEN_TESTS_REPORT_FIXTURES_H_
#define QEN_TESTS_REPORT_FIXTURES_H_

#include <string>
#include <vector>

#include "report/result_summary.h"

namespace qen_test {

// A block of 150 examples; `method` "10-fold", "loo" or "5/70": cross
// validation, leave-one-out, random splits.
inline qen::Summary_block Made(int learner, qen::Similarity_function fs,
                               const std::string& method, const std::string& cd,
                               const std::string& accuracy,
                               const std::string& deviation) {
  qen::Summary_block b;
  b.learner = learner;
  b.similarity = fs;
  b.examples = "150";
  b.attributes = "5";
  b.cd_mean = cd;
  b.accuracy = accuracy;
  b.deviation = deviation;
  if (method == "loo") {
    b.leaving_one_out = true;
    b.method = qen::Method::kLeaveOneOut;
    b.count = "150";
  } else if (const auto slash = method.find('/'); slash != std::string::npos) {
    b.method = qen::Method::kRandomSplits;
    b.count = method.substr(0, slash);
    b.percent = method.substr(slash + 1);
  } else {
    b.method = qen::Method::kCrossValidation;
    b.count = method.substr(0, method.find('-'));
  }
  b.training = "135";
  return b;
}

inline qen::Result_file File(const std::string& path, const std::string& data,
                             std::vector<qen::Summary_block> blocks) {
  qen::Result_file file;
  file.path = path;
  file.data_file = data;
  file.blocks = std::move(blocks);
  return file;
}

}  // namespace qen_test

#endif  // QEN_TESTS_REPORT_FIXTURES_H_
