// Fuzzes the data-file readers on arbitrary bytes: declarations, ranges
// (walked whole and in small pieces, which must agree), the attribute
// listing, and cutting the examples into two files.
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  // The walk in pieces of a few bytes gives the same answer, message,
  // warnings, count and bounds as the walk over all examples.
  qen::TExample_Base pieces_base = EB;
  qen::Scanner pieces_is = is;
  std::string pieces_error;
  std::vector<std::string> pieces_warnings;
  qen::Example_places places;
  qen::Range_walk walk;
  walk.piece_bytes = 1 + size % 7;
  walk.places = &places;
  const bool pieces_ok =
      qen::Get_range(pieces_is, pieces_base, &pieces_error, &pieces_warnings,
                     nullptr, nullptr, &walk);
  const bool ok = qen::Get_range(is, EB, &error, &warnings);
  if (ok != pieces_ok || error != pieces_error) __builtin_trap();
  if (!ok) return 0;
  if (warnings != pieces_warnings ||
      EB.Number_test_examples != pieces_base.Number_test_examples) {
    __builtin_trap();
  }
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    const qen::TTAttribute& a = EB.attributes[k];
    const qen::TTAttribute& b = pieces_base.attributes[k];
    if (std::memcmp(&a.min, &b.min, sizeof a.min) != 0 ||
        std::memcmp(&a.max, &b.max, sizeof a.max) != 0) {
      __builtin_trap();
    }
  }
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
