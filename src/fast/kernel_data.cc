// The data that the kernel reads besides the query: the distance tables
// of the nominal attributes and the CD as columns.
#include "fast/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fast/parallel.h"
#include "literal/statistics.h"

namespace qen {

void Distance_tables::Count_value(const TTStat& stat, Table& t, std::size_t v) {
  // As Distance_of_declared divides: the counts and their sum as floats.
  long total = 0;
  for (std::size_t c = 0; c < t.classes; ++c) total += stat.number[v][c];
  t.total[v] = total;
  for (std::size_t c = 0; c < t.classes; ++c) {
    t.share[v * t.classes + c] =
        total == 0
            ? 0.0
            : static_cast<double>(static_cast<float>(stat.number[v][c])) /
                  static_cast<double>(static_cast<float>(total));
  }
}

float Distance_tables::Worked_out(const Table& t, int a, int b) {
  // "?", an undeclared value, no classes or an uncounted value: every
  // class adds 1, and K / K is 1.
  if (a < 2 || b < 2 || t.classes == 0) return 1.0f;
  const std::size_t v1 = static_cast<std::size_t>(a - 2);
  const std::size_t v2 = static_cast<std::size_t>(b - 2);
  if (t.total[v1] == 0 || t.total[v2] == 0) return 1.0f;
  const double* q1 = t.share.data() + v1 * t.classes;
  const double* q2 = t.share.data() + v2 * t.classes;
  float dif = 0.0f;
  for (std::size_t c = 0; c < t.classes; ++c) {
    dif =
        static_cast<float>(static_cast<double>(dif) + std::fabs(q1[c] - q2[c]));
  }
  return static_cast<float>(static_cast<double>(dif) /
                            static_cast<double>(t.classes));
}

void Distance_tables::Build(const TExample_Base& EB) {
  const std::size_t records = EB.Head_stat.size();
  const std::size_t classes =
      EB.attributes.empty() ? 0
                            : static_cast<std::size_t>(Count_class_number(EB));
  tables_.resize(records + 1);
  std::size_t kept_terms = 0;
  for (std::size_t r = 0; r < records; ++r) {
    const TTStat& stat = EB.Head_stat[r];
    Table& t = tables_[r];
    const std::size_t values = stat.number.size();
    t.size = values + 2;
    t.classes = classes;
    t.total.assign(values, 0);
    t.share.assign(values * classes, 0.0);
    for (std::size_t v = 0; v < values; ++v) Count_value(stat, t, v);
    if (values <= kTableValues && kept_terms + t.size * t.size <= kTableTerms) {
      kept_terms += t.size * t.size;
      t.terms.resize(t.size * t.size);
      for (std::size_t a = 0; a < t.size; ++a) {
        for (std::size_t b = 0; b < t.size; ++b) {
          t.terms[a * t.size + b] =
              Worked_out(t, static_cast<int>(a), static_cast<int>(b));
        }
      }
    } else {
      t.terms = {};
    }
  }
  tables_[records] = Table{};  // no record: every term is 1
  record_.assign(EB.attributes.size(), records);
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    const long r =
        k < EB.stat_of_attribute.size() ? EB.stat_of_attribute[k] : -1;
    if (r >= 0) record_[k] = static_cast<std::size_t>(r);
  }
}

void Distance_tables::Update(const TExample_Base& EB, std::size_t r,
                             std::size_t v) {
  if (r + 1 >= tables_.size()) return;  // not built for these records
  Table& t = tables_[r];
  Count_value(EB.Head_stat[r], t, v);
  if (t.terms.empty()) return;
  // Only the row and the column of v change, and the table is symmetric:
  // Worked_out adds |q1[c] - q2[c]| class by class, and a difference of
  // two doubles is the negation of the difference the other way round,
  // exactly, so both orders add the same terms.
  const std::size_t a = v + 2;
  for (std::size_t b = 0; b < t.size; ++b) {
    const float term = Worked_out(t, static_cast<int>(a), static_cast<int>(b));
    t.terms[a * t.size + b] = term;
    t.terms[b * t.size + a] = term;
  }
}

void CD_columns::Reset(std::size_t attributes, std::vector<char> nominal) {
  code.assign(attributes, {});
  normalised.assign(attributes, {});
  index.assign(attributes, {});
  missing.assign(attributes, 0);
  size_ = 0;
  nominal_ = std::move(nominal);
}

void CD_columns::Append(const Code* row, const Value_codes& codes,
                        const Distance_tables* tables) {
  for (std::size_t k = 0; k < code.size(); ++k) {
    code[k].push_back(row[k]);
    if (Keeps_normalised(k)) {
      normalised[k].push_back(codes.Normalised(k, row[k]));
    }
    if (Keeps_index(k)) {
      index[k].push_back(tables != nullptr ? tables->Index(codes, k, row[k])
                                           : 0);
    }
    missing[k] += row[k] == kMissingCode;
  }
  ++size_;
}

void CD_columns::Append_all(const Code* const* rows, std::size_t n,
                            const Value_codes& codes,
                            const Distance_tables* tables, Thread_team* team) {
  // The columns grow here, on this thread, so that their memory comes from
  // this thread's heap whichever thread fills them (memory freed by one
  // thread and asked for by another stays apart, and a run's peak grows).
  const std::size_t at = size_;
  for (std::size_t k = 0; k < code.size(); ++k) {
    code[k].resize(at + n);
    if (Keeps_normalised(k)) normalised[k].resize(at + n);
    if (Keeps_index(k)) index[k].resize(at + n);
  }
  Run_tasks(team, code.size(), [&](std::size_t k, int) {
    std::vector<Code>& codes_of_k = code[k];
    std::size_t missed = 0;
    for (std::size_t i = 0; i < n; ++i) {
      codes_of_k[at + i] = rows[i][k];
      missed += rows[i][k] == kMissingCode;
    }
    missing[k] += missed;
    if (Keeps_normalised(k)) {
      std::vector<float>& values = normalised[k];
      for (std::size_t i = 0; i < n; ++i) {
        values[at + i] = codes.Normalised(k, codes_of_k[at + i]);
      }
    }
    if (Keeps_index(k)) {
      std::vector<int>& indices = index[k];
      for (std::size_t i = 0; i < n; ++i) {
        indices[at + i] =
            tables != nullptr ? tables->Index(codes, k, codes_of_k[at + i]) : 0;
      }
    }
  });
  size_ += n;
}

void CD_columns::Gather(const CD_columns& from,
                        const std::vector<std::uint32_t>& order,
                        Thread_team* team) {
  const std::size_t attributes = from.code.size();
  Reset(attributes, from.nominal_);
  const std::size_t n = order.size();
  // Grown on this thread, as in Append_all.
  for (std::size_t k = 0; k < attributes; ++k) {
    code[k].resize(n);
    if (Keeps_normalised(k)) normalised[k].resize(n);
    if (Keeps_index(k)) index[k].resize(n);
  }
  const auto gather = [&](const auto& column, auto& into) {
    for (std::size_t i = 0; i < n; ++i) into[i] = column[order[i]];
  };
  Run_tasks(team, attributes, [&](std::size_t k, int) {
    gather(from.code[k], code[k]);
    if (Keeps_normalised(k)) gather(from.normalised[k], normalised[k]);
    if (Keeps_index(k)) gather(from.index[k], index[k]);
    missing[k] = static_cast<std::size_t>(
        std::count(code[k].begin(), code[k].end(), kMissingCode));
  });
  size_ = n;
}

namespace {

// column[i] becomes the old column[order[i]], through `spare`.
template <typename T>
void Reorder(std::vector<T>& column, const std::vector<std::size_t>& order,
             std::vector<T>& spare) {
  spare.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) spare[i] = column[order[i]];
  column.swap(spare);
}

}  // namespace

void CD_columns::Select(const std::vector<std::size_t>& order, Spare& spare) {
  for (std::size_t k = 0; k < code.size(); ++k) {
    Reorder(code[k], order, spare.codes);
    if (Keeps_normalised(k)) Reorder(normalised[k], order, spare.values);
    if (Keeps_index(k)) Reorder(index[k], order, spare.indices);
    missing[k] = static_cast<std::size_t>(
        std::count(code[k].begin(), code[k].end(), kMissingCode));
  }
  size_ = order.size();
}

}  // namespace qen
