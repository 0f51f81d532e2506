// The machine's limit for a job's similarity computations: the exact
// vector kernel of the standard similarity (each term rounded to a float
// from a double difference and product, the sum a float in attribute
// order), every pair computed in full, on all cores. It measures how many
// pairs a second that is and prints the time that `pairs` pairs take.
//
// Usage: limit_kernel <data file> <pairs>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/data_file.h"
#include "core/records.h"
#include "core/scanner.h"
#include "fast/encoding.h"
#include "fast/kernel.h"
#include "fast/parallel.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: limit_kernel <data file> <pairs>\n");
    return 2;
  }
  qen::Scanner is;
  std::string error;
  qen::TExample_Base EB;
  if (!qen::Scanner::Open(argv[1], &is, &error) ||
      !qen::Read_attributes(is, EB, &error) ||
      !qen::Get_range(is, EB, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const double pairs = std::atof(argv[2]);
  qen::Value_codes codes(EB);
  qen::Rows rows(EB.attributes.size());
  qen::CD_columns cd;
  cd.Reset(EB.attributes.size());
  qen::Find_examples(is);
  qen::TTExample_Group example;
  std::vector<qen::Code> row(EB.attributes.size());
  while (qen::Next_example(is) &&
         qen::Read_example(is, example, EB.Number_attrib, &error)) {
    for (std::size_t k = 0; k < row.size(); ++k) {
      row[k] = codes.Intern(k, example.values[k]);
    }
    rows.Append(row.data());
    cd.Append(row.data(), codes, nullptr);
  }
  const qen::Similarity_plan plan = qen::Similarity_plan::Make(
      EB, 1, 0, qen::Avx2_forms(qen::Kernel_form::kAvx2));
  const std::size_t n = rows.size();
  const std::size_t queries = std::min<std::size_t>(n, 4000);
  const unsigned cores = std::thread::hardware_concurrency();
  const int threads = cores == 0 ? 1 : static_cast<int>(cores);
  std::vector<std::vector<float>> sums(static_cast<std::size_t>(threads),
                                       std::vector<float>(n));
  std::vector<double> checksum(static_cast<std::size_t>(threads), 0);
  const auto start = std::chrono::steady_clock::now();
  qen::Parallel_for(queries, threads, [&](std::size_t q, int thread) {
    qen::Sum_lanes lanes;
    qen::Distance_tables tables;
    float* out = sums[static_cast<std::size_t>(thread)].data();
    if (lanes.Prepare(plan, cd, rows.row(q), codes)) {
      lanes.Sums(0, n, out);
    } else {
      qen::Distance_sums(plan, cd, rows.row(q), codes, tables, 0, n, out,
                         lanes);
    }
    checksum[static_cast<std::size_t>(thread)] += out[q % n];
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  double total = 0;
  for (double c : checksum) total += c;
  const double rate =
      static_cast<double>(queries) * static_cast<double>(n) / seconds;
  std::printf("%.4f\n", pairs / rate);
  std::fprintf(stderr, "limit kernel: %.3g pairs/s on %d threads (%g)\n", rate,
               threads, total);
  return 0;
}
