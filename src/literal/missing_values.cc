/*
 * Replaces missing attribute values by typical values for the example's class: the most frequent
 * one for enumerated attributes, the average for the others. The figures come from the statistics
 * in TExample_Base, which must be gathered beforehand. One per-example step serves the CD, a
 * single test example and a whole training file. A value stays missing when no figure is
 * available.
 */
#include "literal/missing_values.h"

#include "core/data_file.h"
#include "core/splitting.h"
#include "core/text.h"
#include "literal/statistics.h"

namespace qen {

std::string Get_max_value(const TExample_Base& EB, std::size_t k,
                          const std::string& decision_in) {
  const long r = k < EB.stat_of_attribute.size() ? EB.stat_of_attribute[k] : -1;
  if (r < 0) return std::string(kMissing);
  const TTStat& stat = EB.Head_stat[static_cast<std::size_t>(r)];
  const auto& values = EB.attributes[stat.attribute].Value_head;
  const long c = Find_class(EB, decision_in);
  long max_number = 0;
  const std::string* max_value = nullptr;
  // Since max_number starts at 0, a count of 0 also qualifies. Counts 2, 5, 5 give the third
  // value; for an undeclared class all counts are 0 and the last declared value is returned.
  for (std::size_t v = 0; v < values.size(); ++v) {
    const long count = c < 0 ? 0 : stat.number[v][static_cast<std::size_t>(c)];
    if (count >= max_number) {  // ">=": a tie goes to the later value
      max_number = count;
      max_value = &values[v];
    }
  }
  return max_value != nullptr ? *max_value : std::string(kMissing);
}

std::string Get_average_value(const TExample_Base& EB, std::size_t k,
                              const std::string& decision_in) {
  const long r =
      k < EB.nstat_of_attribute.size() ? EB.nstat_of_attribute[k] : -1;
  const long c = Find_class(EB, decision_in);
  if (r < 0 || c < 0) return std::string(kMissing);
  const float average = EB.Head_nstat[static_cast<std::size_t>(r)]
                            .Head_class[static_cast<std::size_t>(c)]
                            .average;
  // An average of exactly 0 is treated as no average, so the value stays missing.
  if (average == 0.0f) return std::string(kMissing);
  std::string text = Format("%f", static_cast<double>(average));
  // %f writes large numbers in full and %g shortens them: 123456789 held as a float gives
  // 123456792.000000 with %f and 1.23457e+08 with %g.
  if (text.size() > kMaxTextLength) {
    text = Format("%g", static_cast<double>(average));
  }
  return text;
}

void Delete_missing_value_in_example(const TExample_Base& EB,
                                     TTExample_Group& ex) {
  const std::string decision = Get_decision_value(EB, ex);
  for (std::size_t k = 0; k < ex.values.size(); ++k) {
    const TTAttribute& at = EB.attributes[k];
    // Decision columns are left alone, because the class is the key by which the fill values are
    // looked up.
    if (ex.values[k] != kMissing || EB.is_decision[k] || at.Is_omitt()) {
      continue;
    }
    ex.values[k] = at.Is_enum() ? Get_max_value(EB, k, decision)
                                : Get_average_value(EB, k, decision);
  }
}

void Delete_missing_value_in_CD(TExample_Base& EB) {
  for (TTExample_Group& ex : EB.CD) Delete_missing_value_in_example(EB, ex);
}

bool Make_missing_value_free_file(Scanner& is, const TExample_Base& EB,
                                  Sink& os, std::string* error) {
  TTExample_Group example;
  // Reads on from the scanner's current position without rewinding, so the caller decides where
  // the copy starts.
  while (Next_example(is)) {
    if (!Read_example(is, example, EB.Number_attrib, error)) return false;
    Delete_missing_value_in_example(EB, example);
    Save_example(example, os);
  }
  return true;
}

}  // namespace qen
