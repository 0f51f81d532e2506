// The CD of the fast evaluation: the codes of its examples, as rows and as
// the kernel's columns, and the record of each example, all in linking
// order and kept in step by the four operations that change them.
#ifndef QEN_CD_STORE_H_
#define QEN_CD_STORE_H_

#include <cstddef>
#include <vector>

#include "fast/encoding.h"
#include "fast/kernel.h"

namespace qen {

class Thread_team;

// What the learners keep about one CD example besides its codes.
// The counts are as wide as those of the literal records.
struct Cd_record {
  long source = -1;  // the data example it came from, or -1
  int correct = 0;
  int incorrect = 0;
  float low_accept = 0.0f;  // Low(correct, correct + incorrect, accept)
  bool drop = false;        // marked for removal
};

class Cd_store {
 public:
  // Empties the store for examples of `width` attributes, with the flags
  // of the nominal ones (see CD_columns::Reset).
  void Clear(std::size_t width, const std::vector<char>& nominal);
  // Appends an example, with a copy of its codes.
  void Add(const Code* row, const Cd_record& record, const Value_codes& codes,
           const Distance_tables* tables);
  // Appends rows[i], which came from data example from[i] (or -1), with
  // fresh records. The row of a data example is not copied: it must stay
  // where it is while the store holds it.
  void Add_all(const std::vector<const Code*>& rows,
               const std::vector<long>& from, const Value_codes& codes,
               const Distance_tables* tables, Thread_team* team = nullptr);
  // Keeps the examples at linking indices `kept`, in that order, their
  // marks cleared.
  void Keep(const std::vector<std::size_t>& kept);

  std::size_t size() const { return rows_.size(); }
  const Code* row(std::size_t j) const { return rows_[j]; }
  Cd_record& record(std::size_t j) { return records_[j]; }
  const Cd_record& record(std::size_t j) const { return records_[j]; }
  const CD_columns& columns() const { return columns_; }

 private:
  // Stores a copy of `row` where it stays until Clear.
  const Code* Copy(const Code* row);

  std::size_t width_ = 0;
  std::vector<const Code*> rows_;  // each example's codes
  // The copies, in blocks that never grow past their first capacity.
  std::vector<std::vector<Code>> copies_;
  std::vector<Cd_record> records_;
  CD_columns columns_;
  CD_columns::Spare spare_;  // Keep's buffers
};

}  // namespace qen

#endif  // QEN_CD_STORE_H_
