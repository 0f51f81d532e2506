// The case base: the declared attributes of the data set, the name of the
// decision attribute, the concept description (CD) that a learner builds,
// and the two value-statistics structures. Every module of the program works
// on one TExample_Base, created by the run driver and kept for the run.
//
// Orders that show in the output are kept exactly:
//  - attributes, declared values and example values follow the file;
//  - the CD and the statistics records are lists in which the first item
//    made is the head and every later one is put directly behind the head,
//    so items 1..n read 1, n, n-1, ..., 2 (see List_index below).
// Values are kept as the texts read; similarities, bounds, sums and
// averages are 32-bit floats because the program rounds them to 32 bits
// each time it stores them, and that rounding shows in the result file.
#ifndef QEN_RECORDS_H_
#define QEN_RECORDS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace qen {

struct TTAttribute {
  std::string name;
  // "enum" for an attribute declared with a value list; otherwise the word
  // written between the parentheses of its declaration.
  std::string type;
  float max = 0.0f;  // bounds of a numeric attribute over the data file
  float min = 0.0f;
  int weight = 1;                       // learned by Qen4
  std::vector<std::string> Value_head;  // declared values, in order

  bool Is_enum() const { return type == "enum"; }
  bool Is_omitt() const { return type == "omitt"; }
  // The three type words whose attributes get bounds.
  bool Is_numeric_word() const {
    return type == "continuous" || type == "integer" || type == "numbercoded";
  }
};

// One example; as a member of the CD it also carries its classification
// record.
struct TTExample_Group {
  std::vector<std::string> values;  // k-th value of the k-th attribute
  int number = 0;
  int correct = 0;
  int incorrect = 0;
  int drop = 0;  // 1 marks the example for removal from the CD
};

// Nominal statistics of one attribute: for each declared value (in
// declaration order) and each class (in the decision attribute's
// declaration order), how many counted examples have that value.
struct TTStat {
  std::string name;
  std::size_t attribute = 0;  // index of the attribute it was built from
  long missing_value = 0;
  std::vector<std::vector<long>> number;  // [value][class]
};

struct TTAverage {
  float sum = 0.0f;
  float average = 0.0f;
  long number_examples = 0;
};

// Numeric statistics of one attribute, one TTAverage per class.
struct TTNStat {
  std::string name;
  std::size_t attribute = 0;
  long missing_value = 0;
  std::vector<TTAverage> Head_class;
};

struct TExample_Base {
  long Number_attrib = 0;
  long Number_test_examples = 0;
  long Number_CD_examples = 0;
  std::string Decision_attrib;
  std::vector<TTAttribute> attributes;  // in declaration order

  // Set by Read_attributes from the names: the first attribute named
  // Decision_attrib (the one the lookups find), the last one (whose value a
  // similarity walk copies last), and for each attribute whether its name
  // is the decision attribute's.
  std::size_t decision = 0;
  std::size_t decision_copy = 0;
  std::vector<char> is_decision;

  // The CD in the order the examples were linked: CD[0] is the head, and
  // CD[i] for i > 0 stands at list position n + 1 - i (see List_index).
  std::vector<TTExample_Group> CD;

  // Statistics records in list order (first qualifying attribute, then the
  // others in reverse declaration order). `has_stat`/`has_nstat` tell
  // whether a structure exists at all, even an empty one.
  std::vector<TTStat> Head_stat;
  std::vector<TTNStat> Head_nstat;
  bool has_stat = false;
  bool has_nstat = false;
  // For each attribute, the first record in list order that carries its
  // name (lookups go by name), or -1.
  std::vector<long> stat_of_attribute;
  std::vector<long> nstat_of_attribute;
};

// Index into a head-then-behind-the-head vector of the item at 1-based list
// position `position`, for a list of `size` items: position 1 is the first
// item made, position p > 1 the (size + 2 - p)-th.
inline std::size_t List_index(std::size_t position, std::size_t size) {
  return position == 1 ? 0 : size + 1 - position;
}

}  // namespace qen

#endif  // QEN_RECORDS_H_
