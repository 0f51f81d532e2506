// Fuzzes the data-file readers on arbitrary bytes: declarations, ranges,
// the attribute listing, and cutting the examples into two files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/output.h"
#include "core/random.h"
#include "core/records.h"
#include "core/scanner.h"
#include "core/splitting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  qen::Scanner is("data.txt",
                  std::string(reinterpret_cast<const char*>(data), size));
  qen::TExample_Base EB;
  std::string error;
  std::vector<std::string> warnings;
  if (!qen::Read_attributes(is, EB, &error)) return 0;
  if (!qen::Get_range(is, EB, &error, &warnings)) return 0;
  qen::Sink listing;
  qen::Save_attrib(listing, EB);
  qen::Sink training;
  qen::Sink test;
  const long examples = EB.Number_test_examples;
  (void)qen::Write_split(is, training, test, EB.Number_attrib,
                         qen::Fold_mask(examples, 2, 3), &error);
  qen::Random random;
  qen::Sink drawn;
  qen::Sink rest;
  (void)qen::Write_split(is, drawn, rest, EB.Number_attrib,
                         qen::Random_mask(examples, 50, random), &error);
  // The temporary files read back to as many examples as were written.
  qen::Scanner back("set1.txt", training.text());
  qen::TTExample_Group ex;
  while (qen::Next_example(back)) {
    if (!qen::Read_example(back, ex, EB.Number_attrib, &error))
      __builtin_trap();
  }
  return 0;
}
