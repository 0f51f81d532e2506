// The value statistics of a split's training part for the fast evaluation
// (gathered_statistics.cc): counted from rows of codes into the case base
// as Make_statistics and Make_nstatistics count them from a training file,
// the distance tables worked out from them, and the replacements of
// missing values made with them. Only the fast evaluation's files include
// it.
#ifndef QEN_GATHERED_STATISTICS_H_
#define QEN_GATHERED_STATISTICS_H_

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "core/records.h"
#include "fast/encoding.h"
#include "fast/kernel.h"

namespace qen {

// The statistics live in the case base (EB.Head_stat, EB.Head_nstat), where
// the listings and the literal lookups read them; while the fast evaluation
// runs they change only through this owner, and each change forgets the
// replacements found with the statistics before it.
class Gathered_statistics {
 public:
  // `decision` is the decision attribute whose value the counts and the
  // replacements are by.
  Gathered_statistics(TExample_Base& base, Value_codes& codes,
                      std::size_t decision)
      : EB_(base),
        codes_(codes),
        decision_(decision),
        width_(base.attributes.size()) {}

  // The numeric statistics of `rows`, with their averages, as
  // Make_nstatistics gathers them.
  void Gather_numeric(const std::vector<const Code*>& rows);
  // The nominal statistics of `rows`, as Make_statistics gathers them.
  void Gather_nominal(const std::vector<const Code*>& rows);
  // The nominal statistics back to zero counts (Reset_stat_struct).
  void Reset_nominal();
  // Counts one more example into the nominal statistics, as a learner
  // does in statistics mode 1.
  void Count_nominal(const Code* row);
  // The same for rows[0..n) in order, with the counts of the rows added
  // up first where the tables do not follow each count.
  void Count_all_nominal(const Code* const* rows, std::size_t n);

  // Replaces the missing values of `row` as Delete_missing_value_in_example
  // does, with the current statistics.
  void Repair(Code* row);

  // Works out the distance tables from the current statistics when the
  // steps of `plan` read them; returns whether they do.
  bool Prepare_tables(const Similarity_plan& plan);
  const Distance_tables& tables() const { return tables_; }

  // While a learner counts its examples into the statistics (mode 1): the
  // distance tables follow each count.
  class Live_tables {
   public:
    Live_tables(Gathered_statistics& statistics, bool on)
        : statistics_(statistics) {
      statistics_.tables_live_ = on;
    }
    ~Live_tables() { statistics_.tables_live_ = false; }
    Live_tables(const Live_tables&) = delete;
    Live_tables& operator=(const Live_tables&) = delete;

   private:
    Gathered_statistics& statistics_;
  };

 private:
  void Count_numeric(const Code* row);
  // The attributes Count_nominal counts, with their records, found anew
  // whenever the statistics are made or reset.
  void Find_counted();
  void Finish_averages();
  void Forget_repairs() {
    if (!replacement_.empty()) replacement_.clear();
  }

  TExample_Base& EB_;
  Value_codes& codes_;
  std::size_t decision_;
  std::size_t width_;
  Distance_tables tables_;
  // Whether Count_nominal keeps the distance tables up to date.
  bool tables_live_ = false;
  // The replacement code of a missing value, by attribute and decision
  // code, for the current statistics.
  std::map<std::pair<std::size_t, Code>, Code> replacement_;
  std::vector<std::pair<std::size_t, std::size_t>> counted_;
  bool counted_found_ = false;
};

}  // namespace qen

#endif  // QEN_GATHERED_STATISTICS_H_
