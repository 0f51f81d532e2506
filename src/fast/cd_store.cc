#include "cd_store.h"

namespace qen {

void Cd_store::Clear(std::size_t width, const std::vector<char>& nominal) {
  rows_ = Rows(width);
  records_.clear();
  columns_.Reset(width, nominal);
}

void Cd_store::Add(const Code* row, const Cd_record& record,
                   const Value_codes& codes, const Distance_tables* tables) {
  rows_.Append(row);
  records_.push_back(record);
  columns_.Append(row, codes, tables);
}

void Cd_store::Add_all(const std::vector<const Code*>& rows,
                       const std::vector<long>& from, const Value_codes& codes,
                       const Distance_tables* tables) {
  const std::size_t n = rows.size();
  rows_.reserve(rows_.size() + n);
  records_.reserve(records_.size() + n);
  columns_.Reserve(columns_.size() + n);
  for (std::size_t i = 0; i < n; ++i)
    Add(rows[i], Cd_record{from[i]}, codes, tables);
}

void Cd_store::Keep(const std::vector<std::size_t>& kept) {
  Rows rows(rows_.width());
  rows.reserve(kept.size());
  std::vector<Cd_record> records;
  records.reserve(kept.size());
  for (std::size_t j : kept) {
    rows.Append(rows_.row(j));
    records.push_back(records_[j]);
    records.back().drop = false;
  }
  rows_ = std::move(rows);
  records_ = std::move(records);
  columns_.Select(kept);
}

}  // namespace qen
