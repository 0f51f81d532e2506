#include "data_file.h"

#include "text.h"

namespace qen {
namespace {

bool Fail(const Scanner& is, int line, const std::string& problem,
          std::string* error) {
  *error = is.name() + ":" + std::to_string(line) + ": " + problem;
  return false;
}

bool Too_long(const std::string& text) { return text.size() > kMaxTextLength; }

std::string Shown(const std::string& text) {
  return "'" + text.substr(0, kMaxTextLength) +
         (Too_long(text) ? "...'" : "'");
}

bool Read_attribute(Scanner& is, TTAttribute& at, std::string* error) {
  const int line = is.line();
  at.name = is.get_stringto(':');
  if (Too_long(at.name)) {
    return Fail(is, line,
                "nazwa atrybutu " + Shown(at.name) +
                    " jest dluzsza niz 40 znakow",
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
    at.type = "enum";
    is.get_firstchar();
    while (is.peek() != ']') {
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

const TTAttribute& Find_decision_attrib(const TExample_Base& EB) {
  return EB.attributes[EB.decision];
}

const std::string& Get_decision_value(const TExample_Base& EB,
                                      const TTExample_Group& ex) {
  return ex.values[EB.decision];
}

bool Read_attributes(Scanner& is, TExample_Base& EB, std::string* error) {
  is.rewind();
  EB.attributes.clear();
  for (;;) {
    is.get_firstchar();
    if (is.at_end()) {
      return Fail(is, is.last_line(), "brak slowa **ATTRIBUTES", error);
    }
    if (is.get_long_stringto(' ') == "**ATTRIBUTES") break;
  }
  is.get_firstchar();
  is.get_stringto(':');  // the label is not used
  is.get();              // the ":"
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
    if (is.peek() == '*' || is.at_end()) break;
    TTAttribute at;
    if (!Read_attribute(is, at, error)) return false;
    EB.attributes.push_back(std::move(at));
  }
  EB.Number_attrib = static_cast<long>(EB.attributes.size());

  EB.is_decision.assign(EB.attributes.size(), 0);
  bool found = false;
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

bool Find_examples(Scanner& is) {
  is.rewind();
  for (;;) {
    is.get_firstchar();
    if (is.at_end()) return false;
    if (is.get_long_stringto(' ') == "**EXAMPLES") return true;
  }
}

bool Next_example(Scanner& is) {
  is.get_firstchar();
  return is.peek() != '*' && !is.at_end();
}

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
    if (is.at_end()) {
      return Fail(is, line,
                  Format("oczekiwano %ld wartosci, znaleziono %ld", number, i),
                  error);
    }
    std::string value = is.get_value();
    if (Too_long(value)) {
      return Fail(is, is.line(),
                  "wartosc " + Shown(value) + " jest dluzsza niz 40 znakow",
                  error);
    }
    if (!value.empty() && value.back() == '.') value.pop_back();
    ex.values.push_back(std::move(value));
  }
  is.get_line();
  return true;
}

bool Get_range(Scanner& is, TExample_Base& EB, std::string* error) {
  if (!Find_examples(is)) {
    return Fail(is, is.last_line(), "brak slowa **EXAMPLES", error);
  }
  std::vector<std::size_t> numeric;
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    if (!EB.is_decision[k] && EB.attributes[k].Is_numeric_word()) {
      numeric.push_back(k);
    }
  }
  long count = 0;
  TTExample_Group ex;
  while (Next_example(is)) {
    if (!Read_example(is, ex, EB.Number_attrib, error)) return false;
    for (std::size_t k : numeric) {
      TTAttribute& at = EB.attributes[k];
      const float num = F(Text_to_number(ex.values[k]));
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
  return true;
}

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
