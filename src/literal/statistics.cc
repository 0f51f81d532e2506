/*
 * Counts training examples per class into records kept in EB, one list for nominal and one for
 * numeric attributes. The Create functions lay out the zeroed records and the vectors that map an
 * attribute's position to its record; the Update functions go through these vectors, so they need
 * a Create first and must not follow a Delete. The Make functions join creation with one pass over
 * the file by Count_file, and Make_nstatistics then derives the averages. The Save functions print
 * the records in list order, taking value and class names from the attributes.
 */
#include "literal/statistics.h"

#include "core/data_file.h"
#include "core/result_format.h"
#include "core/text.h"

namespace qen {
namespace {

// The declared values of the decision attribute are the classes; their positions index each row of
// counts and each Head_class.
const std::vector<std::string>& Classes(const TExample_Base& EB) {
  return Find_decision_attrib(EB).Value_head;
}

// Links `item` into `list` by the head-then-behind-the-head rule.
template <typename T>
void Link_behind_head(std::vector<T>& list, T item) {
  // Items a, b, c, d end up as a, d, c, b: the head stays and each later item enters at position
  // 1.
  if (list.empty()) {
    list.push_back(std::move(item));
  } else {
    list.insert(list.begin() + 1, std::move(item));
  }
}

// Maps attribute position to record position, -1 where there is no record. It must run after the
// last insertion, since inserting behind the head shifts the records that follow. Attributes that
// share a name all get the first record of that name.
template <typename Record>
std::vector<long> Index_by_name(const TExample_Base& EB,
                                const std::vector<Record>& records) {
  std::vector<long> index(EB.attributes.size(), -1);
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    for (std::size_t r = 0; r < records.size(); ++r) {
      if (records[r].name == EB.attributes[k].name) {
        index[k] = static_cast<long>(r);
        break;
      }
    }
  }
  return index;
}

// Creation and counting share this test, so an attribute that gets counted is one for which
// Create_stat_struct made a record.
bool Is_nominal_counted(const TExample_Base& EB, std::size_t k) {
  return EB.attributes[k].Is_enum() && !EB.is_decision[k];
}

bool Is_numeric_counted(const TExample_Base& EB, std::size_t k) {
  const TTAttribute& at = EB.attributes[k];
  return !at.Is_enum() && !at.Is_omitt() && !EB.is_decision[k];
}

void Update_stat_attrib(TExample_Base& EB, std::size_t k,
                        const std::string& value, const std::string& decision) {
  const long r = EB.stat_of_attribute[k];
  if (r < 0) return;
  TTStat& stat = EB.Head_stat[static_cast<std::size_t>(r)];
  // A missing value is noted before the class is looked up, so it counts even for an undeclared
  // class. It stays out of `number`, whose rows thus hold known values only.
  if (value == kMissing) {
    ++stat.missing_value;
    return;
  }
  const long v = Find_value(EB, stat, value);
  const long c = Find_class(EB, decision);
  // An undeclared value or class has index -1 and must not reach the table; the example is skipped
  // for this attribute.
  if (v < 0 || c < 0) return;
  ++stat.number[static_cast<std::size_t>(v)][static_cast<std::size_t>(c)];
}

void Update_nstat_attrib(TExample_Base& EB, std::size_t k,
                         const std::string& value,
                         const std::string& decision) {
  const long r = EB.nstat_of_attribute[k];
  if (r < 0) return;
  TTNStat& stat = EB.Head_nstat[static_cast<std::size_t>(r)];
  if (value == kMissing) {
    ++stat.missing_value;
    return;
  }
  const long c = Find_class(EB, decision);
  if (c < 0) return;
  TTAverage& average = stat.Head_class[static_cast<std::size_t>(c)];
  // Raised for known values only, so missing ones do not pull the average towards 0.
  ++average.number_examples;
  average.sum = F(static_cast<double>(average.sum) + Text_to_number(value));
}

// Runs `update` on each example in turn. A failed read returns at once: the examples before it
// stay counted and the scanner is not rewound.
template <typename Update>
bool Count_file(Scanner& is, TExample_Base& EB, Update update,
                std::string* error) {
  is.rewind();
  TTExample_Group example;
  while (Next_example(is)) {
    if (!Read_example(is, example, EB.Number_attrib, error)) return false;
    update(EB, example, Get_decision_value(EB, example));
  }
  is.rewind();
  return true;
}

}  // namespace

void Create_stat_struct(TExample_Base& EB) {
  const std::size_t classes = Classes(EB).size();
  // Dropping the old records first keeps a repeated call from adding a second set.
  EB.Head_stat.clear();
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    if (!Is_nominal_counted(EB, k)) continue;
    TTStat stat;
    stat.name = EB.attributes[k].name;
    stat.attribute = k;
    // One row per declared value and one column per class: 3 values and 2 classes give 3 rows of 2
    // zeros.
    stat.number.assign(EB.attributes[k].Value_head.size(),
                       std::vector<long>(classes, 0));
    Link_behind_head(EB.Head_stat, std::move(stat));
  }
  EB.has_stat = true;
  // Built only now, when the record positions are final.
  EB.stat_of_attribute = Index_by_name(EB, EB.Head_stat);
}

void Create_nstat_struct(TExample_Base& EB) {
  const std::size_t classes = Classes(EB).size();
  EB.Head_nstat.clear();
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    if (!Is_numeric_counted(EB, k)) continue;
    TTNStat stat;
    stat.name = EB.attributes[k].name;
    stat.attribute = k;
    // One zeroed average per class, in class order, so Find_class gives the position directly.
    stat.Head_class.assign(classes, TTAverage{});
    Link_behind_head(EB.Head_nstat, std::move(stat));
  }
  EB.has_nstat = true;
  EB.nstat_of_attribute = Index_by_name(EB, EB.Head_nstat);
}

// Records and index stay valid, so counting can resume at once without another Create_stat_struct.
void Reset_stat_struct(TExample_Base& EB) {
  for (TTStat& stat : EB.Head_stat) {
    stat.missing_value = 0;
    for (auto& per_value : stat.number) {
      for (long& n : per_value) n = 0;
    }
  }
}

void Reset_nstat_struct(TExample_Base& EB) {
  for (TTNStat& stat : EB.Head_nstat) {
    stat.missing_value = 0;
    for (TTAverage& average : stat.Head_class) average = TTAverage{};
  }
}

// The index goes together with the records, as its entries would otherwise point past the emptied
// list. Distance reads the empty index as "no record" and returns 1.
void Delete_stat(TExample_Base& EB) {
  EB.Head_stat.clear();
  EB.stat_of_attribute.clear();
  EB.has_stat = false;
}

void Delete_nstat(TExample_Base& EB) {
  EB.Head_nstat.clear();
  EB.nstat_of_attribute.clear();
  EB.has_nstat = false;
}

void Update_statistics(TExample_Base& EB, const TTExample_Group& ex,
                       const std::string& decision_in) {
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    if (Is_nominal_counted(EB, k)) {
      Update_stat_attrib(EB, k, ex.values[k], decision_in);
    }
  }
}

// Adds to sums and counts only; the `average` fields keep their old values, since only
// Make_nstatistics computes them.
void Update_nstatistics(TExample_Base& EB, const TTExample_Group& ex,
                        const std::string& decision_in) {
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    if (Is_numeric_counted(EB, k)) {
      Update_nstat_attrib(EB, k, ex.values[k], decision_in);
    }
  }
}

// Starting from fresh records keeps a second call from adding to the first one's counts.
bool Make_statistics(Scanner& is, TExample_Base& EB, std::string* error) {
  Create_stat_struct(EB);
  return Count_file(is, EB, Update_statistics, error);
}

bool Make_nstatistics(Scanner& is, TExample_Base& EB, std::string* error) {
  Create_nstat_struct(EB);
  if (!Count_file(is, EB, Update_nstatistics, error)) return false;
  for (TTNStat& stat : EB.Head_nstat) {
    for (TTAverage& average : stat.Head_class) {
      // A sum other than 0 means at least one value was added, so the divisor is not 0. A class
      // without known values, or with values such as -1 and 1 that cancel out, keeps the average 0
      // set at creation.
      if (average.sum != 0.0f) {
        average.average = F(static_cast<double>(average.sum) /
                            static_cast<double>(average.number_examples));
      }
    }
  }
  return true;
}

// The record's attribute position leads back to the declared values, so the result is also the row
// in `stat.number`.
long Find_value(const TExample_Base& EB, const TTStat& stat,
                const std::string& value) {
  const auto& values = EB.attributes[stat.attribute].Value_head;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == value) return static_cast<long>(i);
  }
  return -1;
}

long Find_class(const TExample_Base& EB, const std::string& decision) {
  const auto& classes = Classes(EB);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (classes[i] == decision) return static_cast<long>(i);
  }
  return -1;
}

long Count_class_number(const TExample_Base& EB) {
  return static_cast<long>(Classes(EB).size());
}

void Save_statistics(Sink& os, const TExample_Base& EB) {
  const auto& classes = Classes(EB);
  os.Write(
      "\n-------Wykaz czestosci wystepowania wartosci nominalnych-------\n");
  for (const TTStat& stat : EB.Head_stat) {
    os.Printf("Nazwa: %s\n", stat.name.c_str());
    os.Printf("  Ilosc missing values : %ld\n", stat.missing_value);
    // Names come from the attribute and counts from the record, so the declared values and classes
    // must be the same as when the record was created.
    const auto& values = EB.attributes[stat.attribute].Value_head;
    for (std::size_t v = 0; v < values.size(); ++v) {
      os.Printf("  Wartosc : %s\n", values[v].c_str());
      for (std::size_t c = 0; c < classes.size(); ++c) {
        os.Printf("    Klasa : %s\n", classes[c].c_str());
        os.Printf("      Liczba wystapien : %ld\n", stat.number[v][c]);
      }
    }
    os.Write("----------------------------\n");
  }
  os.Write(
      "-----------------------------Koniec "
      "wykazu---------------------------\n");
}

void Save_nstatistics(Sink& os, const TExample_Base& EB) {
  const auto& classes = Classes(EB);
  os.Write(format::kNumericStatisticsHead);
  for (const TTNStat& stat : EB.Head_nstat) {
    os.Printf("Nazwa: %s\n", stat.name.c_str());
    os.Printf("  Ilosc missing values : %ld\n", stat.missing_value);
    for (std::size_t c = 0; c < classes.size(); ++c) {
      os.Printf("    Klasa : %s\n", classes[c].c_str());
      os.Printf("    Liczba przypadkow : %ld\n",
                stat.Head_class[c].number_examples);
      os.Printf("    Wartosc srednia   : %f\n",
                static_cast<double>(stat.Head_class[c].average));
    }
    os.Write("----------------------------\n");
  }
  os.Write(
      "-----------------------------Koniec "
      "wykazu---------------------------\n");
}

// Replacing missing values needs both kinds of statistics, the value difference only the nominal
// one. With `stat` set and `missing` kNone the text holds just the nominal listing; with `info` 1
// it is empty.
std::string Statistics_listings(const TExample_Base& EB, const Evaluation& e) {
  if (e.info == 1) return "";
  // A sink without a file keeps all text in memory, from where it is returned.
  Sink listings;
  if (e.stat != Stat_mode::kNone || e.missing != Missing_mode::kNone) {
    Save_statistics(listings, EB);
  }
  if (e.missing != Missing_mode::kNone) Save_nstatistics(listings, EB);
  return listings.text();
}

}  // namespace qen
