/*
 * Holds the CD three ways at once: pointers to rows, a record for each example, and the kernel's
 * columns. Each operation changes all three in the same order, so index j names one example
 * throughout. Clear sets the width that Copy relies on.
 */
#include "fast/cd_store.h"

#include <algorithm>

namespace qen {
namespace {

// Rows per block of copies.
constexpr std::size_t kCopyBlock = 4096;

}  // namespace

void Cd_store::Clear(std::size_t width, const std::vector<char>& nominal) {
  width_ = width;
  rows_.clear();
  copies_.clear();
  records_.clear();
  columns_.Reset(width, nominal);
}

const Code* Cd_store::Copy(const Code* row) {
  // A block that lacks room for a whole row is left as it is: growing it would move its codes and
  // leave the pointers in rows_ dangling.
  if (copies_.empty() ||
      copies_.back().size() + width_ > copies_.back().capacity()) {
    copies_.emplace_back().reserve(kCopyBlock *
                                   std::max<std::size_t>(width_, 1));
  }
  std::vector<Code>& block = copies_.back();
  block.insert(block.end(), row, row + width_);
  return block.data() + (block.size() - width_);
}

void Cd_store::Add(const Code* row, const Cd_record& record,
                   const Value_codes& codes, const Distance_tables* tables) {
  rows_.push_back(Copy(row));
  records_.push_back(record);
  columns_.Append(row, codes, tables);
}

void Cd_store::Add_all(const std::vector<const Code*>& rows,
                       const std::vector<long>& from, const Value_codes& codes,
                       const Distance_tables* tables, Thread_team* team) {
  const std::size_t n = rows.size();
  rows_.reserve(rows_.size() + n);
  records_.reserve(records_.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    rows_.push_back(from[i] >= 0 ? rows[i] : Copy(rows[i]));
    records_.push_back(Cd_record{from[i]});
  }
  columns_.Append_all(rows.data(), n, codes, tables, team);
}

void Cd_store::Keep(const std::vector<std::size_t>& kept) {
  std::vector<const Code*> rows;
  rows.reserve(kept.size());
  std::vector<Cd_record> records;
  records.reserve(kept.size());
  for (std::size_t j : kept) {
    rows.push_back(rows_[j]);
    records.push_back(records_[j]);
    records.back().drop = false;
  }
  // The new lists replace the old only after all reads by old index. Copies of dropped rows stay
  // in copies_ until Clear.
  rows_ = std::move(rows);
  records_ = std::move(records);
  columns_.Select(kept, spare_);
}

}  // namespace qen
