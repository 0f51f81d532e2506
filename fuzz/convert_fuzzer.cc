// Fuzzes the converter on arbitrary bytes, read as CSV and as ARFF: it
// must never crash, and whatever it converts must be a data file that the
// program reads without a fault and without a value it cannot place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arff.h"
#include "conversion.h"
#include "csv.h"
#include "data_file.h"
#include "records.h"
#include "scanner.h"

namespace {

void Check(const qen::Table& table) {
  qen::Conversion_options options;
  std::string output, error;
  std::vector<std::string> notices;
  if (!qen::Convert(table, options, "in", &output, &notices, &error)) return;
  qen::Scanner is("out.txt", output);
  qen::TExample_Base EB;
  std::vector<std::string> warnings;
  if (!qen::Read_attributes(is, EB, &error)) __builtin_trap();
  if (!qen::Get_range(is, EB, &error, &warnings)) __builtin_trap();
  if (!warnings.empty()) __builtin_trap();
  if (EB.Number_attrib != static_cast<long>(table.columns.size())) {
    __builtin_trap();
  }
  if (EB.Number_test_examples > static_cast<long>(table.rows.size())) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  qen::Table csv;
  if (qen::Read_csv_table("in.csv", text, &csv, &error)) Check(csv);
  qen::Table arff;
  if (qen::Read_arff("in.arff", text, &arff, &error)) Check(arff);
  return 0;
}
