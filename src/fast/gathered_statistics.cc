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

void Gathered_statistics::Gather_nominal(const std::vector<const Code*>& rows) {
  Forget_repairs();
  Create_stat_struct(EB_);
  for (const Code* row : rows) Count_nominal(row);
}

void Gathered_statistics::Reset_nominal() {
  Forget_repairs();
  Reset_stat_struct(EB_);
}

void Gathered_statistics::Count_nominal(const Code* row) {
  Forget_repairs();
  const int c = codes_.Declared(decision_, row[decision_]);
  for (std::size_t k = 0; k < width_; ++k) {
    const long r = EB_.stat_of_attribute[k];
    if (r < 0 || !EB_.attributes[k].Is_enum() || EB_.is_decision[k]) continue;
    TTStat& stat = EB_.Head_stat[static_cast<std::size_t>(r)];
    if (row[k] == kMissingCode) {
      ++stat.missing_value;
      continue;
    }
    const int v = codes_.Declared(k, row[k]);
    if (v >= 0 && c >= 0) {
      ++stat.number[static_cast<std::size_t>(v)][static_cast<std::size_t>(c)];
      if (tables_live_) {
        tables_.Update(EB_, static_cast<std::size_t>(r),
                       static_cast<std::size_t>(v));
      }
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
    average.sum =
        F(static_cast<double>(average.sum) + codes_.Number(k, row[k]));
  }
}

void Gathered_statistics::Finish_averages() {
  for (TTNStat& stat : EB_.Head_nstat) {
    for (TTAverage& average : stat.Head_class) {
      if (average.sum != 0.0f) {
        average.average = F(static_cast<double>(average.sum) /
                            static_cast<double>(average.number_examples));
      }
    }
  }
}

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
