#include "fast/encoding.h"

#include <algorithm>
#include <functional>

#include "core/text.h"
#include "literal/similarity.h"
#include "literal/statistics.h"

namespace qen {
namespace {

// For each attribute, the attribute whose declared values its statistics
// lookups search. The records and the lookup by name are those of the
// statistics themselves, built over the names and types alone.
std::vector<std::size_t> Lookup_lists(const TExample_Base& EB) {
  TExample_Base names;
  names.decision = EB.decision;
  names.is_decision = EB.is_decision;
  names.is_decision.resize(EB.attributes.size(), 0);
  for (const TTAttribute& at : EB.attributes) {
    TTAttribute copy;
    copy.name = at.name;
    copy.type = at.type;
    names.attributes.push_back(std::move(copy));
  }
  std::vector<std::size_t> lists(EB.attributes.size());
  if (EB.attributes.empty()) return lists;
  Create_stat_struct(names);
  for (std::size_t k = 0; k < lists.size(); ++k) {
    const long r = names.stat_of_attribute[k];
    if (names.is_decision[k]) {
      lists[k] = EB.decision;
    } else if (r >= 0 && EB.attributes[k].Is_enum()) {
      lists[k] = names.Head_stat[static_cast<std::size_t>(r)].attribute;
    } else {
      lists[k] = k;
    }
  }
  return lists;
}

}  // namespace

Value_codes::Value_codes(const TExample_Base& EB)
    : EB_(EB),
      slots_(EB.attributes.size()),
      texts_(EB.attributes.size()),
      numbers_(EB.attributes.size()),
      normalised_(EB.attributes.size()),
      declared_(EB.attributes.size()),
      list_(Lookup_lists(EB)),
      first_value_(EB.attributes.size()) {
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    const auto& values = EB.attributes[k].Value_head;
    for (std::size_t v = values.size(); v-- > 0;) {
      first_value_[k][values[v]] = static_cast<int>(v);
    }
  }
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    Intern(k, kMissing);  // code 0
  }
}

void Value_codes::Grow(std::size_t k) {
  std::vector<Code>& slots = slots_[k];
  slots.assign(std::max<std::size_t>(16, 2 * slots.size()), -1);
  const std::size_t mask = slots.size() - 1;
  const std::vector<std::string>& texts = texts_[k];
  for (std::size_t code = 0; code < texts.size(); ++code) {
    std::size_t slot = std::hash<std::string_view>{}(texts[code]) & mask;
    while (slots[slot] >= 0) slot = (slot + 1) & mask;
    slots[slot] = static_cast<Code>(code);
  }
}

Code Value_codes::Intern(std::size_t k, std::string_view text) {
  if (2 * (texts_[k].size() + 1) > slots_[k].size()) Grow(k);
  std::vector<Code>& slots = slots_[k];
  const std::size_t mask = slots.size() - 1;
  const std::size_t hash = std::hash<std::string_view>{}(text);
  std::size_t slot = hash & mask;
  for (; slots[slot] >= 0; slot = (slot + 1) & mask) {
    const Code code = slots[slot];
    if (texts_[k][static_cast<std::size_t>(code)] == text) return code;
  }
  const Code code = static_cast<Code>(texts_[k].size());
  const TTAttribute& at = EB_.attributes[k];
  std::string owned(text);
  numbers_[k].push_back(Text_to_number(owned));
  normalised_[k].push_back(qen::Normalised(at, owned));
  const auto& first = first_value_[list_[k]];
  const auto value = first.find(owned);
  declared_[k].push_back(value == first.end() ? -1 : value->second);
  texts_[k].push_back(std::move(owned));
  slots[slot] = code;
  return code;
}

std::string_view Round_trip(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

}  // namespace qen
