// Over 700 lines: the declarations, the example reader and the walk for
// the numeric ranges (one walk whether the file is read whole or in pieces
// side by side) share their checks and their messages.
#include "core/data_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"

namespace qen {
namespace {

bool Fail(const Scanner& is, int line, const std::string& problem,
          std::string* error) {
  *error = Located(is.name(), line, problem);
  return false;
}

bool Too_long(const std::string& text) { return text.size() > kMaxTextLength; }

std::string Shown(const std::string& text) {
  std::string shown = "'";
  shown.append(text, 0, kMaxTextLength);
  shown.append(Too_long(text) ? "...'" : "'");
  return shown;
}

// Reads one declaration; `value_lines` gets the line of each listed value.
bool Read_attribute(Scanner& is, TTAttribute& at, std::vector<int>* value_lines,
                    std::string* error) {
  const int line = is.line();
  at.name = is.get_stringto(':');
  if (Too_long(at.name)) {
    return Fail(
        is, line,
        "nazwa atrybutu " + Shown(at.name) + " jest dluzsza niz 40 znakow",
        error);
  }
  if (is.peek() != ':') {
    return Fail(is, line,
                "po nazwie atrybutu " + Shown(at.name) + " brak dwukropka ':'",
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
      value_lines->push_back(is.line());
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

// Rewinds `is` and skips words up to and including `word`. Returns false
// when there is no such word.
bool Find_word(Scanner& is, std::string_view word) {
  is.rewind();
  for (;;) {
    is.get_firstchar();
    if (is.at_end()) return false;
    if (is.get_long_stringto(' ') == word) return true;
  }
}

// The failure for a section word that the file does not hold. When a word
// comes close (other case, a character stuck to it), the message points at
// it; otherwise at the end of the file, where the search ended.
bool Missing_word(Scanner& is, std::string_view word, std::string* error) {
  const std::string wanted = Ascii_lower(word.substr(2));
  is.rewind();
  for (;;) {
    is.get_firstchar();
    if (is.at_end()) break;
    const int line = is.line();
    const std::string found = is.get_long_stringto(' ');
    if (found.find('*') != std::string::npos &&
        Ascii_lower(found).find(wanted) != std::string::npos) {
      return Fail(is, line,
                  "brak slowa " + std::string(word) + "; jest " + Shown(found) +
                      ", a slowo musi stac samo i dokladnie tak, wielkimi "
                      "literami",
                  error);
    }
  }
  return Fail(is, is.last_line(), "brak slowa " + std::string(word), error);
}

// How many values stand on the rest of the current line, up to a comment.
long Values_left_on_line(const Scanner& is) {
  long count = 0;
  bool in_value = false;
  for (std::size_t i = is.position(); i < is.text().size(); ++i) {
    const char c = is.text()[i];
    if (c == '\n') break;
    if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
      in_value = false;
    } else if (!in_value) {
      if (c == '!' || c == '|' || c == '#') break;
      in_value = true;
      ++count;
    }
  }
  return count;
}

constexpr const char* kKnownTypes[] = {"continuous", "integer", "numbercoded",
                                       "omitt"};

// Warnings about declarations that read but are probably not what the
// author meant: an unknown type word, a value listed twice, a name used
// twice.
void Check_declarations(const Scanner& is, const TExample_Base& EB,
                        const std::vector<int>& lines,
                        const std::vector<std::vector<int>>& value_lines,
                        std::vector<std::string>* warnings) {
  auto at_line = [&is](int line) { return Located(is.name(), line, ""); };
  std::unordered_map<std::string_view, std::size_t> first_of_name;
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    const TTAttribute& at = EB.attributes[k];
    const auto [first, fresh] = first_of_name.emplace(at.name, k);
    if (!fresh) {
      warnings->push_back(
          at_line(lines[k]) + "nazwa atrybutu '" + at.name +
          "' powtarza sie (pierwszy raz w linii " +
          std::to_string(lines[first->second]) +
          "); odwolania po nazwie znajduja pierwszy z tych atrybutow");
    }
    if (!at.Is_enum() && !at.Is_numeric_word() && !at.Is_omitt()) {
      std::string known;
      for (const char* type : kKnownTypes) {
        known += known.empty() ? "" : ", ";
        known += type;
      }
      warnings->push_back(at_line(lines[k]) + "typ '" + at.type +
                          "' atrybutu '" + at.name +
                          "' nie jest znany (znane typy: " + known +
                          " albo lista wartosci w nawiasach []); atrybut nie "
                          "ma zakresu i nie rozroznia przykladow");
    }
    std::unordered_map<std::string_view, int> first_of_value;
    for (std::size_t i = 0; i < at.Value_head.size(); ++i) {
      const auto [seen, new_value] =
          first_of_value.emplace(at.Value_head[i], value_lines[k][i]);
      if (!new_value) {
        warnings->push_back(at_line(value_lines[k][i]) + "wartosc '" +
                            at.Value_head[i] +
                            "' wystepuje na liscie "
                            "atrybutu '" +
                            at.name + "' drugi raz (pierwszy raz w linii " +
                            std::to_string(seen->second) + ")");
      }
    }
  }
}

}  // namespace

const TTAttribute& Find_decision_attrib(const TExample_Base& EB) {
  return EB.attributes[EB.decision];
}

const std::string& Get_decision_value(const TExample_Base& EB,
                                      const TTExample_Group& ex) {
  return ex.values[EB.decision];
}

bool Read_attributes(Scanner& is, TExample_Base& EB, std::string* error,
                     std::vector<std::string>* warnings) {
  is.rewind();
  EB.attributes.clear();
  // A text file holds no byte 0; such a file is binary, not a data file.
  if (const int line = is.Line_of_first('\0')) {
    return Fail(is, line, "plik zawiera bajt 0 - to nie jest plik tekstowy",
                error);
  }
  if (!Find_word(is, "**ATTRIBUTES")) {
    return Missing_word(is, "**ATTRIBUTES", error);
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
  std::vector<int> lines;  // where each attribute is declared
  std::vector<std::vector<int>> value_lines;
  for (;;) {
    is.get_firstchar();
    if (is.peek() == '*' || is.at_end()) break;
    TTAttribute at;
    lines.push_back(is.line());
    value_lines.emplace_back();
    if (!Read_attribute(is, at, &value_lines.back(), error)) return false;
    EB.attributes.push_back(std::move(at));
  }
  EB.Number_attrib = static_cast<long>(EB.attributes.size());
  if (warnings != nullptr) {
    Check_declarations(is, EB, lines, value_lines, warnings);
  }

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
    return Fail(
        is, decision_line,
        "atrybut decyzyjny '" + EB.Decision_attrib + "' nie jest zadeklarowany",
        error);
  }
  return true;
}

bool Find_examples(Scanner& is) { return Find_word(is, "**EXAMPLES"); }

bool Next_example(Scanner& is) {
  is.get_firstchar();
  return is.peek() != '*' && !is.at_end();
}

bool Read_example(Scanner& is, TTExample_Group& ex, long number,
                  std::string* error, Passed_over* extra,
                  std::vector<std::size_t>* starts) {
  ex.values.clear();
  if (starts != nullptr) starts->clear();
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
    if (starts != nullptr) starts->push_back(is.position());
    std::string value = is.get_value();
    if (Too_long(value)) {
      return Fail(is, is.line(),
                  "wartosc " + Shown(value) + " jest dluzsza niz 40 znakow",
                  error);
    }
    if (!value.empty() && value.back() == '.') value.pop_back();
    ex.values.push_back(std::move(value));
  }
  if (extra != nullptr) {
    extra->values = Values_left_on_line(is);
    extra->line = is.line();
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
  long more = -1;

  void Count(int at_line, const std::string& text) {
    if (++more == 0) {
      line = at_line;
      value = text;
    }
  }
};

// The declared values of each nominal attribute, for lookups in time
// independent of the length of the list.
std::vector<std::unordered_set<std::string_view>> Declared_values(
    const TExample_Base& EB) {
  std::vector<std::unordered_set<std::string_view>> declared(
      EB.attributes.size());
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    const TTAttribute& at = EB.attributes[k];
    if (k != EB.decision && !at.Is_enum()) continue;
    declared[k].reserve(at.Value_head.size());
    declared[k].insert(at.Value_head.begin(), at.Value_head.end());
  }
  return declared;
}

}  // namespace

namespace {

// What each value is checked for: the decision's must be declared, "?"
// included; other values but "?" must be declared (a nominal attribute)
// or begin with a number (a numeric one).
enum class Check { kDecision, kDeclared, kNumber, kNothing };

// What every walk over a part of the examples reads and checks, fixed by
// the declarations.
struct Walk_rules {
  explicit Walk_rules(const TExample_Base& base) : EB(base) {}
  const TExample_Base& EB;
  std::vector<std::size_t> numeric;  // the attributes that get bounds
  std::vector<Check> check;
  std::vector<std::unordered_set<std::string_view>> declared;
  // The attributes whose distinct value texts are counted.
  std::vector<std::size_t> compared_numbers;
  bool distinct = false;
  bool order = false;
  bool places = false;
};

// What a walk over a part of the examples found: the same findings as one
// walk over all of them, for this part alone.
struct Walk_part {
  enum class Stop { kCut, kEnd, kFailed };
  std::size_t first = 0;  // where the part's first skip ended
  Stop stop = Stop::kCut;
  std::size_t next = 0;  // where the walk stood when it stopped, and its line
  int next_line = 0;
  std::string error;
  std::exception_ptr failure;

  long count = 0;
  std::vector<float> min, max;  // by place in Walk_rules::numeric
  std::vector<Odd_value> undeclared, not_numbers;
  Odd_value long_lines;  // lines with more values than an example has
  long extra_values = 0;
  std::vector<std::unordered_set<std::string>> texts;
  std::unordered_set<std::string> classes;
  std::string first_class, last_class;
  long runs = 0;
  Example_places::Piece places;
};

// Walks the examples from where `is` stands as the example walk does, up to
// the end of the examples or to the first example that begins at or after
// `end`.
void Walk(Scanner& is, std::size_t end, const Walk_rules& rules, Walk_part& p) {
  const TExample_Base& EB = rules.EB;
  const std::size_t attributes = EB.attributes.size();
  p.undeclared.assign(attributes, Odd_value{});
  p.not_numbers.assign(attributes, Odd_value{});
  p.min.assign(rules.numeric.size(), 0.0f);
  p.max.assign(rules.numeric.size(), 0.0f);
  if (rules.distinct) p.texts.resize(attributes);
  if (rules.places) {
    p.places.words.resize(attributes);
    p.places.lengths.resize(attributes);
  }
  auto Is_declared = [&rules](std::size_t k, const std::string& value) {
    return rules.declared[k].count(value) > 0;
  };
  TTExample_Group ex;
  std::vector<std::size_t> starts;
  for (bool first = true;; first = false) {
    is.get_firstchar();
    if (first) p.first = is.position();
    p.next = is.position();
    p.next_line = is.line();
    if (is.position() >= end) {
      p.stop = Walk_part::Stop::kCut;
      return;
    }
    if (is.peek() == '*' || is.at_end()) {
      p.stop = Walk_part::Stop::kEnd;
      return;
    }
    p.stop = Walk_part::Stop::kFailed;
    const int line = is.line();
    Passed_over extra;
    if (!Read_example(is, ex, EB.Number_attrib, &p.error, &extra,
                      rules.places ? &starts : nullptr)) {
      return;
    }
    if (extra.values > 0) {
      if (p.long_lines.more < 0) p.extra_values = extra.values;
      p.long_lines.Count(extra.line, "");
    }
    for (std::size_t k = 0; k < attributes; ++k) {
      const std::string& value = ex.values[k];
      switch (rules.check[k]) {
        case Check::kDecision:
          if (!Is_declared(k, value)) p.undeclared[k].Count(line, value);
          break;
        case Check::kDeclared:
          if (value != kMissing && !Is_declared(k, value)) {
            p.undeclared[k].Count(line, value);
          }
          break;
        case Check::kNumber:
          if (value != kMissing && !Begins_with_number(value)) {
            p.not_numbers[k].Count(line, value);
          }
          break;
        case Check::kNothing:
          break;
      }
    }
    for (std::size_t k : rules.compared_numbers) {
      const std::string& value = ex.values[k];
      if (value != kMissing &&
          static_cast<long>(p.texts[k].size()) <= kManyDistinctValues) {
        p.texts[k].insert(value);
      }
    }
    if (rules.order) {
      const std::string& decision = ex.values[EB.decision];
      if (p.count == 0 || decision != p.last_class) {
        if (p.count == 0) p.first_class = decision;
        ++p.runs;
        p.last_class = decision;
        p.classes.insert(decision);
      }
    }
    for (std::size_t j = 0; j < rules.numeric.size(); ++j) {
      const std::size_t k = rules.numeric[j];
      const float num = F(Text_to_number(ex.values[k]));
      if (std::isinf(num)) {
        Fail(is, line,
             "wartosc '" + ex.values[k] + "' atrybutu '" +
                 EB.attributes[k].name + "' wykracza poza zakres liczb",
             &p.error);
        return;
      }
      if (p.count == 0) {
        p.max[j] = num;
        p.min[j] = num;
      } else {
        if (p.max[j] < num) p.max[j] = num;
        if (p.min[j] > num) p.min[j] = num;
      }
    }
    if (rules.places) {
      for (std::size_t k = 0; k < attributes; ++k) {
        const std::string& value = ex.values[k];
        std::uint64_t word = 0;
        if (value.size() <= Example_places::kWordBytes) {
          std::memcpy(&word, value.data(), value.size());
        } else {
          word = starts[k];
        }
        p.places.words[k].push_back(word);
        p.places.lengths[k].push_back(static_cast<std::uint8_t>(value.size()));
      }
      ++p.places.examples;
    }
    ++p.count;
    // The values kept would take up to twice their room as they grow:
    // after a few examples their number in the piece is estimated from
    // the bytes they took, and room made for all of them at once.
    constexpr long kEstimate = 64;
    if (rules.places && p.count == kEstimate && is.position() > p.first) {
      const std::size_t last = std::min(end, is.text().size());
      const std::size_t bytes = is.position() - p.first;
      const std::size_t left = last > is.position() ? last - is.position() : 0;
      const std::size_t more = left / (bytes / kEstimate + 1) * 9 / 8 + 16;
      for (std::size_t k = 0; k < attributes; ++k) {
        p.places.words[k].reserve(kEstimate + more);
        p.places.lengths[k].reserve(kEstimate + more);
      }
    }
  }
}

// Joins the findings of `part`, which follows `all` in file order, to it.
void Join(Walk_part& all, Walk_part& part, const Walk_rules& rules) {
  if (part.count == 0) return;
  for (std::size_t j = 0; j < rules.numeric.size(); ++j) {
    if (all.count == 0) {
      all.max[j] = part.max[j];
      all.min[j] = part.min[j];
    } else {
      if (all.max[j] < part.max[j]) all.max[j] = part.max[j];
      if (all.min[j] > part.min[j]) all.min[j] = part.min[j];
    }
  }
  auto join = [](Odd_value& to, Odd_value& from) {
    if (from.more < 0) return;
    if (to.more < 0) {
      to = std::move(from);
    } else {
      to.more += from.more + 1;
    }
  };
  if (all.long_lines.more < 0) all.extra_values = part.extra_values;
  join(all.long_lines, part.long_lines);
  for (std::size_t k = 0; k < all.undeclared.size(); ++k) {
    join(all.undeclared[k], part.undeclared[k]);
    join(all.not_numbers[k], part.not_numbers[k]);
  }
  for (std::size_t k : rules.compared_numbers) {
    for (const std::string& text : part.texts[k]) {
      if (static_cast<long>(all.texts[k].size()) > kManyDistinctValues) break;
      all.texts[k].insert(text);
    }
  }
  if (rules.order) {
    all.runs += part.runs;
    if (all.count > 0 && part.first_class == all.last_class) --all.runs;
    all.last_class = std::move(part.last_class);
    all.classes.merge(part.classes);
  }
  all.count += part.count;
}

}  // namespace

bool Get_range(Scanner& is, TExample_Base& EB, std::string* error,
               std::vector<std::string>* warnings, Class_order* order,
               std::vector<long>* distinct, const Range_walk* walk) {
  if (!Find_examples(is)) return Missing_word(is, "**EXAMPLES", error);
  const std::size_t attributes = EB.attributes.size();
  Walk_rules rules{EB};
  rules.check.assign(attributes, Check::kNothing);
  rules.declared = Declared_values(EB);
  for (std::size_t k = 0; k < attributes; ++k) {
    if (!EB.is_decision[k] && EB.attributes[k].Is_numeric_word()) {
      rules.numeric.push_back(k);
    }
  }
  for (std::size_t k = 0; k < attributes; ++k) {
    const TTAttribute& at = EB.attributes[k];
    if (k == EB.decision) {
      rules.check[k] = Check::kDecision;
    } else if (EB.is_decision[k]) {
      rules.check[k] = Check::kNothing;
    } else if (at.Is_enum()) {
      rules.check[k] = Check::kDeclared;
    } else if (at.Is_numeric_word()) {
      rules.check[k] = Check::kNumber;
    }
  }
  // The value texts of each attribute compared as a number, up to one
  // more than "many".
  if (distinct != nullptr) {
    rules.distinct = true;
    for (std::size_t k = 0; k < attributes; ++k) {
      const TTAttribute& at = EB.attributes[k];
      if (!EB.is_decision[k] && at.Is_numeric_word()) {
        rules.compared_numbers.push_back(k);
      }
    }
  }
  rules.order = order != nullptr;
  Example_places* places = walk != nullptr ? walk->places : nullptr;
  if (places != nullptr) {
    *places = Example_places{};
    places->made = true;
    rules.places = true;
  }

  // The cuts: just after a line feed, about every piece_bytes bytes.
  const std::string& text = is.text();
  std::vector<std::size_t> cuts{is.position()};
  if (walk != nullptr && walk->piece_bytes > 0) {
    for (;;) {
      const std::size_t from = cuts.back() + walk->piece_bytes;
      if (from >= text.size()) break;
      const std::size_t feed = text.find('\n', from - 1);
      if (feed == std::string::npos || feed + 1 >= text.size()) break;
      cuts.push_back(feed + 1);
    }
  }
  const std::size_t pieces = cuts.size();
  std::vector<Walk_part> parts(pieces);
  std::vector<int> lines(pieces, is.line());
  if (pieces == 1) {
    Walk(is, std::string::npos, rules, parts[0]);
  } else {
    auto end_of = [&](std::size_t i) {
      return i + 1 < pieces ? cuts[i + 1] : std::string::npos;
    };
    auto run = [&](const std::function<void(std::size_t)>& work) {
      if (walk->run) {
        walk->run(pieces, work);
      } else {
        for (std::size_t i = 0; i < pieces; ++i) work(i);
      }
    };
    // The line of each cut, from the line feeds before it.
    std::vector<long> feeds(pieces, 0);
    run([&](std::size_t i) {
      const std::size_t last = std::min(end_of(i), text.size());
      feeds[i] = static_cast<long>(
          std::count(text.begin() + static_cast<std::ptrdiff_t>(cuts[i]),
                     text.begin() + static_cast<std::ptrdiff_t>(last), '\n'));
    });
    for (std::size_t i = 1; i < pieces; ++i) {
      lines[i] = lines[i - 1] + static_cast<int>(feeds[i - 1]);
    }
    run([&](std::size_t i) {
      try {
        Scanner view = is.View(cuts[i], lines[i]);
        Walk(view, end_of(i), rules, parts[i]);
      } catch (...) {
        parts[i].failure = std::current_exception();
      }
    });
    // A piece whose first example is not where the walk before it
    // stopped is walked again from there.
    for (std::size_t i = 1; i < pieces; ++i) {
      const Walk_part& before = parts[i - 1];
      if (before.stop != Walk_part::Stop::kCut) break;
      if (parts[i].first == before.next && !parts[i].failure) continue;
      Walk_part again;
      Scanner view = is.View(before.next, before.next_line);
      Walk(view, end_of(i), rules, again);
      parts[i] = std::move(again);
    }
  }
  // The parts in file order, up to the one where the examples end.
  Walk_part& all = parts[0];
  if (all.failure) std::rethrow_exception(all.failure);
  for (std::size_t i = 1; i < pieces && all.stop == Walk_part::Stop::kCut;
       ++i) {
    Walk_part& part = parts[i];
    if (part.failure) std::rethrow_exception(part.failure);
    Join(all, part, rules);
    all.stop = part.stop;
    all.next = part.next;
    all.next_line = part.next_line;
    if (part.stop == Walk_part::Stop::kFailed) all.error = part.error;
    if (rules.places) places->pieces.push_back(std::move(part.places));
  }
  if (rules.places) {
    places->pieces.insert(places->pieces.begin(), std::move(all.places));
  }
  if (pieces > 1) is.Seek(all.next, all.next_line);
  if (all.stop == Walk_part::Stop::kFailed) {
    *error = all.error;
    return false;
  }
  const long count = all.count;
  for (std::size_t j = 0; j < rules.numeric.size() && count > 0; ++j) {
    TTAttribute& at = EB.attributes[rules.numeric[j]];
    at.max = all.max[j];
    at.min = all.min[j];
  }
  EB.Number_test_examples = count;
  if (distinct != nullptr) {
    distinct->assign(attributes, 0);
    for (std::size_t k : rules.compared_numbers) {
      (*distinct)[k] = static_cast<long>(all.texts[k].size());
    }
  }
  if (order != nullptr) {
    order->classes = static_cast<long>(all.classes.size());
    order->runs = all.runs;
  }
  if (warnings != nullptr) {
    const std::vector<Odd_value>& undeclared = all.undeclared;
    const std::vector<Odd_value>& not_numbers = all.not_numbers;
    const Odd_value& long_lines = all.long_lines;
    auto more = [](const Odd_value& odd) {
      return odd.more > 0 ? Format(" (i jeszcze %ld dalej)", odd.more)
                          : std::string();
    };
    if (long_lines.more >= 0) {
      warnings->push_back(
          Located(is.name(), long_lines.line,
                  Format("po %ld wartosciach przykladu linia ma jeszcze %ld; "
                         "reszta linii jest pomijana",
                         EB.Number_attrib, all.extra_values)) +
          (long_lines.more > 0
               ? Format(" (tak samo w %ld dalszych liniach)", long_lines.more)
               : std::string()));
    }
    for (std::size_t k = 0; k < attributes; ++k) {
      const std::string where = Located(is.name(), undeclared[k].line, "");
      const std::string& name = EB.attributes[k].name;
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
            Located(is.name(), not_numbers[k].line,
                    "wartosc '" + not_numbers[k].value + "' atrybutu '") +
            name + "' nie jest liczba i liczy sie jako 0" +
            more(not_numbers[k]));
      }
    }
  }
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
