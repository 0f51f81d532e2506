/*
 * Gives each distinct value text of an attribute a small code, its position in parallel
 * per-attribute tables, so that its number, normalised form and declared position are worked out
 * once.
 */
#include "encoding.h"

#include "similarity.h"
#include "text.h"

namespace qen {

Value_codes::Value_codes(const TExample_Base& EB)
    : EB_(EB),
      index_(EB.attributes.size()),
      texts_(EB.attributes.size()),
      numbers_(EB.attributes.size()),
      normalised_(EB.attributes.size()),
      declared_(EB.attributes.size()) {
  for (std::size_t k = 0; k < EB.attributes.size(); ++k) {
    Intern(k, kMissing);  // code 0
  }
}

// All four tables must grow together. With a, b declared, interning "b" first gives code 1 and
// declared position 1; an undeclared text gets -1.
Code Value_codes::Intern(std::size_t k, std::string_view text) {
  auto& index = index_[k];
  const auto found = index.find(std::string(text));
  if (found != index.end()) return found->second;
  const Code code = static_cast<Code>(texts_[k].size());
  const TTAttribute& at = EB_.attributes[k];
  std::string owned(text);
  numbers_[k].push_back(Text_to_number(owned));
  normalised_[k].push_back(qen::Normalised(at, owned));
  int declared = -1;
  for (std::size_t v = 0; v < at.Value_head.size(); ++v) {
    if (at.Value_head[v] == owned) {
      declared = static_cast<int>(v);
      break;
    }
  }
  declared_[k].push_back(declared);
  // Must precede the move below, which empties `owned`.
  index.emplace(owned, code);
  texts_[k].push_back(std::move(owned));
  return code;
}

// Drops one final dot, as Read_example does; the result points into the caller's text.
std::string_view Round_trip(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

}  // namespace qen
