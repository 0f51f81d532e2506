/*
 * Gives the texts of each attribute dense integer codes, counted from 0 in the order they first
 * arrive. A lookup probes the attribute's hash table; a miss appends the text and its derived
 * values to parallel lists, whose common position is the code. Interning changes only the lists
 * and table of its own attribute, which lets the engine code different attributes on different
 * threads. The table can be dropped at any time, because it is rebuilt from the stored texts.
 */
#include "fast/encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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
  // The loop below reads a flag for every attribute, so a shorter list is padded with 0.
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
    // The decision flag is tested first, so a flagged attribute searches the classes whatever its
    // statistics record says.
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
    // Walking backwards lets the first declaration win: for x, y, x the entry of x is set to 2,
    // then overwritten with 0.
    for (std::size_t v = values.size(); v-- > 0;) {
      first_value_[k][values[v]] = static_cast<int>(v);
    }
  }
  // This needs a second loop: Intern searches the list of attribute list_[k], which may come after
  // k.
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    Intern(k, kMissing);  // code 0
  }
}

Value_codes::Slot Value_codes::Key_of(std::string_view text) {
  Slot key;
  // The length tells apart texts whose words agree, such as "a" and "a" followed by a zero byte.
  key.length = static_cast<std::uint32_t>(
      std::min<std::size_t>(text.size(), UINT32_MAX));
  if (text.size() <= sizeof key.word) {
    std::memcpy(&key.word, text.data(), text.size());
  } else {
    key.word = std::hash<std::string_view>{}(text);
  }
  return key;
}

std::size_t Value_codes::Place_of(const Slot& key, std::size_t mask) {
  // A 64-bit finaliser: every bit of the word and the length reaches the
  // low bits that the mask keeps.
  std::uint64_t x = key.word ^ (std::uint64_t{key.length} << 56);
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDu;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53u;
  x ^= x >> 33;
  return static_cast<std::size_t>(x) & mask;
}

// An empty table gets 16 places, enough for 8 texts; the ninth needs 18 and brings 32. Sizes stay
// powers of two, as the mask requires.
void Value_codes::Grow(std::size_t k) {
  std::vector<Slot>& slots = slots_[k];
  const Texts& texts = texts_[k];
  // At most half full with the text to come.
  std::size_t size = std::max<std::size_t>(16, 2 * slots.size());
  while (size < 2 * (texts.size() + 1)) size *= 2;
  slots.assign(size, Slot{});
  const std::size_t mask = slots.size() - 1;
  // The stored texts are distinct, so each takes the first free place without any comparison.
  for (std::size_t code = 0; code < texts.size(); ++code) {
    Slot key = Key_of(texts[code]);
    std::size_t slot = Place_of(key, mask);
    while (slots[slot].code >= 0) slot = (slot + 1) & mask;
    key.code = static_cast<Code>(code);
    slots[slot] = key;
  }
}

void Value_codes::Shrink() {
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    // Swapping frees the memory, which clear() would keep.
    std::vector<Slot>().swap(slots_[k]);
    texts_[k].shrink_to_fit();
    numbers_[k].shrink_to_fit();
    normalised_[k].shrink_to_fit();
    declared_[k].shrink_to_fit();
  }
}

Code Value_codes::Intern(std::size_t k, std::string_view text) {
  // Growing comes before the probe: it guarantees a non-empty table for the mask and a free place
  // that ends the search.
  if (2 * (texts_[k].size() + 1) > slots_[k].size()) Grow(k);
  std::vector<Slot>& slots = slots_[k];
  const std::size_t mask = slots.size() - 1;
  Slot key = Key_of(text);
  const bool whole = text.size() <= sizeof key.word;
  std::size_t slot = Place_of(key, mask);
  for (; slots[slot].code >= 0; slot = (slot + 1) & mask) {
    const Slot& here = slots[slot];
    if (here.word != key.word || here.length != key.length) continue;
    if (whole || texts_[k][static_cast<std::size_t>(here.code)] == text) {
      return here.code;
    }
  }
  const Code code = static_cast<Code>(texts_[k].size());
  const TTAttribute& at = EB_.attributes[k];
  std::string owned(text);
  numbers_[k].push_back(Text_to_number(owned));
  normalised_[k].push_back(qen::Normalised(at, owned));
  const auto& first = first_value_[list_[k]];
  const auto value = first.find(owned);
  declared_[k].push_back(value == first.end() ? -1 : value->second);
  texts_[k].push_back(owned);
  key.code = code;
  // The free place found by the probe still holds, since nothing since then has resized the table.
  slots[slot] = key;
  return code;
}

// Comparing word and length is enough here, as slots of longer texts have a length above 8. A miss
// turns the word back into bytes and leaves the insertion to Intern.
Code Value_codes::Intern_word(std::size_t k, std::uint64_t word,
                              std::uint32_t length) {
  if (2 * (texts_[k].size() + 1) > slots_[k].size()) Grow(k);
  const std::vector<Slot>& slots = slots_[k];
  const std::size_t mask = slots.size() - 1;
  for (std::size_t slot = Place_of(Slot{word, length, -1}, mask);
       slots[slot].code >= 0; slot = (slot + 1) & mask) {
    if (slots[slot].word == word && slots[slot].length == length) {
      return slots[slot].code;
    }
  }
  char bytes[sizeof word];
  std::memcpy(bytes, &word, sizeof word);
  return Intern(k, std::string_view(bytes, length));
}

// Only one point is dropped, so "x.." gives "x.". The result views the caller's bytes and must not
// outlive them.
std::string_view Round_trip(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

}  // namespace qen
