/*
 * Reads a data file through one Scanner into a TExample_Base and prints what was gathered.
 * Read_attributes must come first: it fills the attribute list and fixes the index of the decision
 * attribute. Get_range then goes once over the examples by way of Find_examples, Next_example and
 * Read_example, with the attribute count as the length of a row, and sets the ranges and the
 * example count. These readers stop at the first problem, and Read_attributes, Read_example and
 * Get_range then leave one located message in the error string.
 */
#include "data_file.h"

#include <cmath>

#include "text.h"

namespace qen {
namespace {

// Gives back false so that a caller can report and leave in one return statement. `error` is
// written without a test, so it must not be null.
bool Fail(const Scanner& is, int line, const std::string& problem,
          std::string* error) {
  *error = is.name() + ":" + std::to_string(line) + ": " + problem;
  return false;
}

bool Too_long(const std::string& text) { return text.size() > kMaxTextLength; }

// Quotes at most 40 characters, which keeps messages about overlong texts short: 45 characters
// come out as the first 40 and three dots.
std::string Shown(const std::string& text) {
  std::string shown = "'";
  shown.append(text, 0, kMaxTextLength);
  shown.append(Too_long(text) ? "...'" : "'");
  return shown;
}

// On failure `at` may be partly filled; Read_attributes then drops it instead of adding it to the
// base.
bool Read_attribute(Scanner& is, TTAttribute& at, std::string* error) {
  const int line = is.line();
  at.name = is.get_stringto(':');
  if (Too_long(at.name)) {
    return Fail(is, line,
                "nazwa atrybutu " + Shown(at.name) +
                    " jest dluzsza niz 40 znakow",
                error);
  }
  if (is.peek() != ':') {
    return Fail(is, line,
                "po nazwie atrybutu " + Shown(at.name) +
                    " brak dwukropka ':'",
                error);
  }
  is.get();  // the ":"
  is.get_firstchar();
  // After the name any character other than "(" opens a value list.
  if (is.get() == '(') {
    at.type = is.get_stringto(')');
    if (Too_long(at.type)) {
      return Fail(is, line,
                  "typ atrybutu '" + at.name + "' jest dluzszy niz 40 znakow",
                  error);
    }
  } else {
    // A value list carries no type word, so one is supplied here. The values keep their file order
    // in Value_head.
    at.type = "enum";
    is.get_firstchar();
    while (is.peek() != ']') {
      // Tested before each value, since an unclosed list would never meet its "]" and the loop
      // would not end.
      if (is.at_end()) {
        return Fail(is, line,
                    "lista wartosci atrybutu '" + at.name +
                        "' nie ma zamykajacego nawiasu ]",
                    error);
      }
      std::string value = is.get_value();
      if (Too_long(value)) {
        return Fail(is, is.line(),
                    "wartosc " + Shown(value) + " atrybutu '" + at.name +
                        "' jest dluzsza niz 40 znakow",
                    error);
      }
      is.get_firstchar();
      // A comma is passed over if there is one; its absence is not an error.
      if (is.peek() == ',') {
        is.get();
        is.get_firstchar();
      }
      at.Value_head.push_back(std::move(value));
    }
  }
  is.get_line();
  return true;
}

}  // namespace

// Needs a successful Read_attributes before it, as the index is not checked.
const TTAttribute& Find_decision_attrib(const TExample_Base& EB) {
  return EB.attributes[EB.decision];
}

// `ex` must hold a full row from Read_example, so that the decision's index lies within its
// values.
const std::string& Get_decision_value(const TExample_Base& EB,
                                      const TTExample_Group& ex) {
  return ex.values[EB.decision];
}

// Can be called again on the same base: the reader is rewound, and a successful call rebuilds the
// list, the flags and both decision indices.
bool Read_attributes(Scanner& is, TExample_Base& EB, std::string* error) {
  is.rewind();
  EB.attributes.clear();
  // A text file holds no byte 0; such a file is binary, not a data file.
  if (const int line = is.Line_of_first('\0')) {
    return Fail(is, line, "plik zawiera bajt 0 - to nie jest plik tekstowy",
                error);
  }
  for (;;) {
    is.get_firstchar();
    if (is.at_end()) {
      return Fail(is, is.last_line(), "brak slowa **ATTRIBUTES", error);
    }
    if (is.get_long_stringto(' ') == "**ATTRIBUTES") break;
  }
  is.get_firstchar();
  const int label_line = is.line();
  is.get_stringto(':');  // the label is not used
  if (is.peek() != ':') {
    return Fail(is, label_line,
                "w linii atrybutu decyzyjnego brak dwukropka ':'", error);
  }
  is.get();  // the ":"
  is.get_firstchar();
  const int decision_line = is.line();
  EB.Decision_attrib = is.get_stringto(' ');
  if (Too_long(EB.Decision_attrib)) {
    return Fail(is, decision_line,
                "nazwa atrybutu decyzyjnego " + Shown(EB.Decision_attrib) +
                    " jest dluzsza niz 40 znakow",
                error);
  }
  for (;;) {
    is.get_firstchar();
    // The "*" of the next section word is left unread. The end of the file closes the list too, so
    // a missing example section is noticed only in Get_range.
    if (is.peek() == '*' || is.at_end()) break;
    TTAttribute at;
    if (!Read_attribute(is, at, error)) return false;
    EB.attributes.push_back(std::move(at));
  }
  EB.Number_attrib = static_cast<long>(EB.attributes.size());

  EB.is_decision.assign(EB.attributes.size(), 0);
  bool found = false;
  // Several attributes may bear the decision's name: `decision` takes the first, `decision_copy`
  // the last, and all are flagged. Names d, a, d with decision d give flags 1, 0, 1, decision 0
  // and decision_copy 2.
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    if (EB.attributes[k].name != EB.Decision_attrib) continue;
    EB.is_decision[k] = 1;
    if (!found) EB.decision = k;
    EB.decision_copy = k;
    found = true;
  }
  if (!found) {
    return Fail(is, decision_line,
                "atrybut decyzyjny '" + EB.Decision_attrib +
                    "' nie jest zadeklarowany",
                error);
  }
  return true;
}

// Rewinds first, so it can begin a new pass over the examples wherever the reader stands.
bool Find_examples(Scanner& is) {
  is.rewind();
  for (;;) {
    is.get_firstchar();
    if (is.at_end()) return false;
    if (is.get_long_stringto(' ') == "**EXAMPLES") return true;
  }
}

// A "*" where a row would begin ends the examples, so the first value of a row cannot start with
// one.
bool Next_example(Scanner& is) {
  is.get_firstchar();
  return is.peek() != '*' && !is.at_end();
}

// Replaces the contents of `ex`, so one object can serve for row after row. After a failure it
// holds only the values read before the problem.
bool Read_example(Scanner& is, TTExample_Group& ex, long number,
                  std::string* error) {
  ex.values.clear();
  is.get_firstchar();
  const int line = is.line();
  for (long i = 0; i < number; ++i) {
    if (i > 0) {
      is.get_firstchar();
      if (is.peek() == ',') {
        is.get();
        is.get_firstchar();
      }
    }
    // Exactly i values are stored at this point: with 5 expected and the file ending after 3, the
    // message names 5 and 3.
    if (is.at_end()) {
      return Fail(is, line,
                  Format("oczekiwano %ld wartosci, znaleziono %ld", number, i),
                  error);
    }
    std::string value = is.get_value();
    // The length is tested with a final dot still in place, so 40 characters plus a dot are
    // refused.
    if (Too_long(value)) {
      return Fail(is, is.line(),
                  "wartosc " + Shown(value) + " jest dluzsza niz 40 znakow",
                  error);
    }
    // One final dot is dropped from every value, not just from the last of the row: "5." becomes
    // "5", and a lone "." becomes an empty value.
    if (!value.empty() && value.back() == '.') value.pop_back();
    ex.values.push_back(std::move(value));
  }
  is.get_line();
  return true;
}

namespace {

// The first occurrence of one kind of odd value in one attribute, and how
// many more follow.
struct Odd_value {
  int line = 0;
  std::string value;
  // -1 means that none was seen, 0 that there was just the one kept above.
  long more = -1;

  // Three calls take `more` from -1 to 2, while the line and value of the first call stay.
  void Count(int at_line, const std::string& text) {
    if (++more == 0) {
      line = at_line;
      value = text;
    }
  }
};

bool Is_declared(const std::vector<std::string>& values,
                 const std::string& value) {
  for (const std::string& declared : values) {
    if (declared == value) return true;
  }
  return false;
}

}  // namespace

// `warnings` may be null, which drops the warnings but not the errors. A failure midway leaves the
// ranges of the rows taken so far and the example count unset.
bool Get_range(Scanner& is, TExample_Base& EB, std::string* error,
               std::vector<std::string>* warnings) {
  if (!Find_examples(is)) {
    return Fail(is, is.last_line(), "brak slowa **EXAMPLES", error);
  }
  std::vector<std::size_t> numeric;
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    // An attribute with the decision's name gets no range, even if its type is numeric.
    if (!EB.is_decision[k] && EB.attributes[k].Is_numeric_word()) {
      numeric.push_back(k);
    }
  }
  const std::size_t attributes = EB.attributes.size();
  std::vector<Odd_value> undeclared(attributes);
  std::vector<Odd_value> not_numbers(attributes);
  long count = 0;
  TTExample_Group ex;
  while (Next_example(is)) {
    const int line = is.line();
    if (!Read_example(is, ex, EB.Number_attrib, error)) return false;
    for (std::size_t k = 0; k < attributes; ++k) {
      const TTAttribute& at = EB.attributes[k];
      const std::string& value = ex.values[k];
      // The decision is tested before the exemption for "?", so a missing class is reported unless
      // "?" is declared. Other attributes with the decision's name are skipped.
      if (k == EB.decision) {
        if (!Is_declared(at.Value_head, value)) undeclared[k].Count(line, value);
      } else if (EB.is_decision[k] || value == kMissing) {
        continue;
      } else if (at.Is_enum()) {
        if (!Is_declared(at.Value_head, value)) undeclared[k].Count(line, value);
      } else if (at.Is_numeric_word() && !Begins_with_number(value)) {
        not_numbers[k].Count(line, value);
      }
    }
    for (std::size_t k : numeric) {
      TTAttribute& at = EB.attributes[k];
      // A value without a leading number, "?" included, enters the range as 0 and can widen it.
      const float num = F(Text_to_number(ex.values[k]));
      // A float ends near 3.4e38, so "1e39" turns infinite and is refused before it reaches min or
      // max.
      if (std::isinf(num)) {
        return Fail(is, line,
                    "wartosc '" + ex.values[k] + "' atrybutu '" + at.name +
                        "' wykracza poza zakres liczb",
                    error);
      }
      // The first row sets both bounds, so no starting values are needed; without rows min and max
      // stay as they were.
      if (count == 0) {
        at.max = num;
        at.min = num;
      } else {
        if (at.max < num) at.max = num;
        if (at.min > num) at.min = num;
      }
    }
    ++count;
  }
  EB.Number_test_examples = count;
  if (warnings != nullptr) {
    auto more = [](const Odd_value& odd) {
      return odd.more > 0 ? Format(" (i jeszcze %ld dalej)", odd.more)
                          : std::string();
    };
    for (std::size_t k = 0; k < attributes; ++k) {
      const std::string where = is.name() + ":" + std::to_string(undeclared[k].line) + ": ";
      const std::string& name = EB.attributes[k].name;
      // Below 0 nothing was counted, and the line in `where` is then a meaningless 0.
      if (undeclared[k].more >= 0) {
        warnings->push_back(
            where +
            (k == EB.decision
                 ? "wartosc decyzyjna '" + undeclared[k].value +
                       "' nie jest zadeklarowana klasa atrybutu '" + name + "'"
                 : "wartosc '" + undeclared[k].value + "' atrybutu '" + name +
                       "' nie jest zadeklarowana") +
            more(undeclared[k]));
      }
      if (not_numbers[k].more >= 0) {
        warnings->push_back(
            is.name() + ":" + std::to_string(not_numbers[k].line) +
            ": wartosc '" + not_numbers[k].value + "' atrybutu '" + name +
            "' nie jest liczba i liczy sie jako 0" + more(not_numbers[k]));
      }
    }
  }
  return true;
}

// Prints min and max as they stand, so Get_range has to run first for them to describe the
// examples.
void Save_attrib(Sink& os, const TExample_Base& EB) {
  os.Write("\n-------Wykaz atrybutow wczytanej bazy danych----------\n");
  for (const TTAttribute& at : EB.attributes) {
    os.Write("Nazwa: ");
    os.Write(at.name);
    os.Write("\nTyp: ");
    os.Write(at.type);
    os.Write("\n");
    if (at.Is_enum()) {
      os.Write("Wartosci : [");
      for (std::size_t i = 0; i < at.Value_head.size(); ++i) {
        if (i > 0) os.Write(",");
        os.Write(at.Value_head[i]);
      }
      os.Write("]\n");
    } else if (!at.Is_omitt()) {
      os.Printf("Zakres  min:%f    max:%f\n", static_cast<double>(at.min),
                static_cast<double>(at.max));
    }
    os.Write("------------------------\n");
  }
  os.Write("Atrybut decyzyjny : ");
  os.Write(EB.Decision_attrib);
  os.Printf("\nLiczba atrybutow : %ld\n", EB.Number_attrib);
  os.Write("-----------------Koniec wykazu atrybutow----------------\n");
}

}  // namespace qen
