/*
 * Counts rows of codes into the statistics held in the case base, and fills in missing values from
 * them. A gathering first creates fresh records, then counts the rows, and for numeric attributes
 * works out the class averages last, so Repair and Prepare_tables belong after it. Replacements
 * are remembered between calls to Repair and forgotten whenever statistics are gathered, reset or
 * counted further. Nominal counts can also be added one row at a time, with the distance tables
 * following each count while they are live.
 */
#include "fast/gathered_statistics.h"

#include <string>

#include "core/text.h"
#include "literal/missing_values.h"
#include "literal/statistics.h"

namespace qen {

void Gathered_statistics::Gather_numeric(const std::vector<const Code*>& rows) {
  Forget_repairs();
  Create_nstat_struct(EB_);
  for (const Code* row : rows) Count_numeric(row);
  Finish_averages();
}

// Find_counted must come after the records are created, because it notes the record number of each
// attribute.
void Gathered_statistics::Gather_nominal(const std::vector<const Code*>& rows) {
  Forget_repairs();
  Create_stat_struct(EB_);
  Find_counted();
  for (const Code* row : rows) Count_nominal(row);
}

void Gathered_statistics::Reset_nominal() {
  Forget_repairs();
  Reset_stat_struct(EB_);
  Find_counted();
}

// Notes pairs of attribute and record once, so that counting a row need not test each attribute
// again. Attributes without a record, numeric ones and the decision are left out.
void Gathered_statistics::Find_counted() {
  counted_.clear();
  for (std::size_t k = 0; k < width_; ++k) {
    const long r = EB_.stat_of_attribute[k];
    if (r < 0 || !EB_.attributes[k].Is_enum() || EB_.is_decision[k]) continue;
    counted_.emplace_back(k, static_cast<std::size_t>(r));
  }
  counted_found_ = true;
}

// A missing value is counted whatever the row's class. A known value counts only if both it and
// the class are declared; Declared gives a negative number otherwise.
void Gathered_statistics::Count_nominal(const Code* row) {
  Forget_repairs();
  if (!counted_found_) Find_counted();
  const int c = codes_.Declared(decision_, row[decision_]);
  for (const auto& [k, r] : counted_) {
    TTStat& stat = EB_.Head_stat[r];
    if (row[k] == kMissingCode) {
      ++stat.missing_value;
      continue;
    }
    const int v = codes_.Declared(k, row[k]);
    if (v >= 0 && c >= 0) {
      ++stat.number[static_cast<std::size_t>(v)][static_cast<std::size_t>(c)];
      // The table update comes after the count it has to reflect.
      if (tables_live_) {
        tables_.Update(EB_, r, static_cast<std::size_t>(v));
      }
    }
  }
}

// Live tables must follow each single count, so the rows then go one by one. Otherwise the result
// is the same as from repeated Count_nominal, but reached through a flat table.
void Gathered_statistics::Count_all_nominal(const Code* const* rows,
                                            std::size_t n) {
  if (tables_live_) {
    for (std::size_t i = 0; i < n; ++i) Count_nominal(rows[i]);
    return;
  }
  Forget_repairs();
  if (!counted_found_) Find_counted();
  // The counts of the rows side by side, in one flat table of the counted
  // attributes' values by class, which stays in the cache; then added to
  // the statistics' own. Whole numbers: the same counts in any order.
  const std::size_t m = counted_.size();
  std::vector<std::size_t> at(m + 1, 0);
  std::vector<std::size_t> classes(m, 0);
  for (std::size_t a = 0; a < m; ++a) {
    const TTStat& stat = EB_.Head_stat[counted_[a].second];
    classes[a] = stat.number.empty() ? 0 : stat.number[0].size();
    // Each attribute gets one slot for missing values, then values times classes. With 3 values
    // and 2 classes that is 7 slots, and value 2 of class 1 falls in slot 1 + 2 * 2 + 1 = 6.
    at[a + 1] = at[a] + stat.number.size() * classes[a] + 1;
  }
  std::vector<long> counts(at.back(), 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Code* row = rows[i];
    const int c = codes_.Declared(decision_, row[decision_]);
    for (std::size_t a = 0; a < m; ++a) {
      const std::size_t k = counted_[a].first;
      long* one = counts.data() + at[a];
      if (row[k] == kMissingCode) {
        ++one[0];
        continue;
      }
      const int v = codes_.Declared(k, row[k]);
      if (v >= 0 && c >= 0) {
        ++one[1 + static_cast<std::size_t>(v) * classes[a] +
              static_cast<std::size_t>(c)];
      }
    }
  }
  for (std::size_t a = 0; a < m; ++a) {
    TTStat& stat = EB_.Head_stat[counted_[a].second];
    const long* one = counts.data() + at[a];
    stat.missing_value += one[0];
    for (std::size_t v = 0; v < stat.number.size(); ++v) {
      for (std::size_t c = 0; c < stat.number[v].size(); ++c)
        stat.number[v][c] += one[1 + v * stat.number[v].size() + c];
    }
  }
}

void Gathered_statistics::Count_numeric(const Code* row) {
  const int c = codes_.Declared(decision_, row[decision_]);
  for (std::size_t k = 0; k < width_; ++k) {
    const long r = EB_.nstat_of_attribute[k];
    const TTAttribute& at = EB_.attributes[k];
    if (r < 0 || at.Is_enum() || at.Is_omitt() || EB_.is_decision[k]) continue;
    TTNStat& stat = EB_.Head_nstat[static_cast<std::size_t>(r)];
    if (row[k] == kMissingCode) {
      ++stat.missing_value;
      continue;
    }
    if (c < 0) continue;
    TTAverage& average = stat.Head_class[static_cast<std::size_t>(c)];
    ++average.number_examples;
    // The sum is rounded to a float after each row, so unlike the nominal counts it can depend on
    // the order of the rows.
    average.sum =
        F(static_cast<double>(average.sum) + codes_.Number(k, row[k]));
  }
}

void Gathered_statistics::Finish_averages() {
  for (TTNStat& stat : EB_.Head_nstat) {
    for (TTAverage& average : stat.Head_class) {
      // A sum of 0 is passed over, which also avoids dividing by zero for a class without
      // examples; the average then keeps the value it had.
      if (average.sum != 0.0f) {
        average.average = F(static_cast<double>(average.sum) /
                            static_cast<double>(average.number_examples));
      }
    }
  }
}

// Fills the gaps of `row` in place. The replacement depends on the attribute and the row's class
// alone, so it is looked up as text and interned once per such pair, then reused until the
// statistics change.
void Gathered_statistics::Repair(Code* row) {
  for (std::size_t k = 0; k < width_; ++k) {
    const TTAttribute& at = EB_.attributes[k];
    if (row[k] != kMissingCode || EB_.is_decision[k] || at.Is_omitt()) {
      continue;
    }
    const auto key = std::make_pair(k, row[decision_]);
    auto found = replacement_.find(key);
    if (found == replacement_.end()) {
      const std::string decision_text(codes_.Text(decision_, row[decision_]));
      const std::string text = at.Is_enum()
                                   ? Get_max_value(EB_, k, decision_text)
                                   : Get_average_value(EB_, k, decision_text);
      found = replacement_.emplace(key, codes_.Intern(k, text)).first;
    }
    row[k] = found->second;
  }
}

// One table step is enough to build the tables, and the build takes the whole case base, so the
// search stops at the first.
bool Gathered_statistics::Prepare_tables(const Similarity_plan& plan) {
  for (const auto& step : plan.steps) {
    if (step.kind == Similarity_plan::Kind::kTable) {
      tables_.Build(EB_);
      return true;
    }
  }
  return false;
}

}  // namespace qen
