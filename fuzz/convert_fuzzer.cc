// Fuzzes the converter on arbitrary bytes, read as CSV and as ARFF: it
// must never crash, and whatever it converts must be a data file that the
// program reads without a fault and without a value it cannot place. The
// bytes read as a QEN data file are reordered, and the reordered file must
// read back to the same examples in the new order. The first byte chooses
// the order and the number of folds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/arff.h"
#include "convert/conversion.h"
#include "convert/csv.h"
#include "convert/data_file_rows.h"
#include "core/data_file.h"
#include "core/records.h"
#include "core/scanner.h"

namespace {

qen::Conversion_options Options(std::uint8_t choice) {
  qen::Conversion_options options;
  options.order = static_cast<qen::Row_order>(choice % 3);
  options.folds = 1 + choice / 3 % 16;
  options.seed = choice;
  options.decimal_comma = static_cast<qen::Decimal_comma>(choice / 48 % 3);
  return options;
}

// The examples of a data file as the program reads them.
std::vector<std::vector<std::string>> Examples(const std::string& text) {
  qen::Scanner is("d.txt", text);
  qen::TExample_Base EB;
  std::string error;
  std::vector<std::vector<std::string>> examples;
  if (!qen::Read_attributes(is, EB, &error) || !qen::Find_examples(is)) {
    __builtin_trap();
  }
  qen::TTExample_Group ex;
  while (qen::Next_example(is)) {
    if (!qen::Read_example(is, ex, EB.Number_attrib, &error)) __builtin_trap();
    examples.push_back(ex.values);
  }
  return examples;
}

void Check_reordered(const std::string& text,
                     const qen::Conversion_options& options) {
  qen::Data_file_rows rows;
  std::string error;
  if (!qen::Read_data_file_rows("d.txt", text, &rows, &error)) return;
  const std::vector<std::size_t> order =
      qen::Output_order(rows.classes, options);
  if (order.size() != rows.examples.size()) __builtin_trap();
  const auto before = Examples(text);
  const auto after = Examples(qen::Data_file_text(rows, order));
  if (after.size() != before.size()) __builtin_trap();
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (after[i] != before[order[i]]) __builtin_trap();
  }
}

void Check(const qen::Table& table, const qen::Conversion_options& options) {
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
  if (size == 0) return 0;
  const qen::Conversion_options options = Options(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  std::string error;
  qen::Table csv;
  if (qen::Read_csv_table("in.csv", text, &csv, &error)) Check(csv, options);
  qen::Table arff;
  if (qen::Read_arff("in.arff", text, &arff, &error)) Check(arff, options);
  Check_reordered(std::string(text), options);
  return 0;
}
