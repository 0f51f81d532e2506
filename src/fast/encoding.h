// Examples as rows of integer codes, for the fast evaluation. Every value
// text is interned per attribute ("?" is code 0 of every attribute), and
// what the similarity, the statistics and the weights need of a text is
// worked out once per text: its number, its normalised value, the index of
// the declared value it equals. Bounds and declarations are fixed for the
// run, so the codes stay valid from the first split to the last.
#ifndef QEN_ENCODING_H_
#define QEN_ENCODING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/records.h"

namespace qen {

using Code = std::int32_t;
constexpr Code kMissingCode = 0;

class Value_codes {
 public:
  explicit Value_codes(const TExample_Base& EB);

  Code Intern(std::size_t k, std::string_view text);
  // Intern of a text of at most 8 characters given as a word: its bytes,
  // the first in the low byte, zero after the text.
  Code Intern_word(std::size_t k, std::uint64_t word, std::uint32_t length);
  void Prefetch_word(std::size_t k, std::uint64_t word,
                     std::uint32_t length) const {
    const std::vector<Slot>& slots = slots_[k];
    if (slots.empty()) return;
    __builtin_prefetch(
        &slots[Place_of(Slot{word, length, -1}, slots.size() - 1)]);
  }
  // Gives back the room kept for texts to come, for when most are in: the
  // unused capacity of the lists by code, and the tables of codes by text,
  // made again at the next Intern of their attribute. Codes and texts stay
  // as they are.
  void Shrink();
  // Asks the processor to fetch the table place where Intern(k, text)
  // starts to look; changes nothing.
  void Prefetch(std::size_t k, std::string_view text) const {
    const std::vector<Slot>& slots = slots_[k];
    if (slots.empty()) return;
    __builtin_prefetch(&slots[Place_of(Key_of(text), slots.size() - 1)]);
  }
  // The text of a code; its data() is followed by a byte 0. It stays
  // where it is until the next Intern or Shrink.
  std::string_view Text(std::size_t k, Code code) const {
    return texts_[k][static_cast<std::size_t>(code)];
  }
  // Asks the processor to fetch Text(k, code); changes nothing.
  void Prefetch_text(std::size_t k, Code code) const {
    texts_[k].Prefetch(static_cast<std::size_t>(code));
  }
  // The number that the classic text-to-number conversion reads.
  double Number(std::size_t k, Code code) const {
    return numbers_[k][static_cast<std::size_t>(code)];
  }
  // (number - min) / (max - min) as a float; 0 when the bounds are equal.
  float Normalised(std::size_t k, Code code) const {
    return normalised_[k][static_cast<std::size_t>(code)];
  }
  // Index of the first declared value equal to the text, or -1, in the
  // value list that the statistics lookups of attribute k search: that of
  // the attribute whose statistics record the name of k finds first (k
  // itself unless names repeat), and for the decision attribute and its
  // namesakes the list of classes.
  int Declared(std::size_t k, Code code) const {
    return declared_[k][static_cast<std::size_t>(code)];
  }

 private:
  // One place of the table of codes. A text of at most 8 characters is
  // held whole: its bytes in `word` (zero after the text) and its length
  // in `length`, so that equal slots mean equal texts and a lookup reads no
  // other memory. Of a longer text `word` is its hash, and a match is
  // confirmed against the text itself.
  struct Slot {
    std::uint64_t word = 0;
    std::uint32_t length = 0;
    Code code = -1;  // -1: free
  };
  // The texts of an attribute by code, in one run of bytes: each text
  // and a byte 0 after it.
  class Texts {
   public:
    std::size_t size() const { return starts_.size() - 1; }
    std::string_view operator[](std::size_t i) const {
      return std::string_view(bytes_.data() + starts_[i],
                              starts_[i + 1] - starts_[i] - 1);
    }
    void Prefetch(std::size_t i) const {
      __builtin_prefetch(bytes_.data() + starts_[i]);
    }
    void push_back(std::string_view text) {
      bytes_.append(text);
      bytes_.push_back('\0');
      starts_.push_back(bytes_.size());
    }
    void shrink_to_fit() {
      bytes_.shrink_to_fit();
      starts_.shrink_to_fit();
    }

   private:
    std::string bytes_;
    std::vector<std::size_t> starts_{0};  // and the end of the last text
  };
  static Slot Key_of(std::string_view text);
  static std::size_t Place_of(const Slot& key, std::size_t mask);

  // Makes the table of codes of attribute k twice as large, or, after
  // Shrink, large enough again for its texts.
  void Grow(std::size_t k);

  const TExample_Base& EB_;
  // Per attribute, the codes by their texts: an open-addressing table,
  // at most half full, of codes placed by the hash of their keys.
  std::vector<std::vector<Slot>> slots_;
  std::vector<Texts> texts_;
  std::vector<std::vector<double>> numbers_;
  std::vector<std::vector<float>> normalised_;
  std::vector<std::vector<int>> declared_;
  std::vector<std::size_t>
      list_;  // the attribute whose values Declared searches
  // Per attribute: each declared text and the index of its first declaration.
  std::vector<std::unordered_map<std::string, int>> first_value_;
};

// A table of rows of codes, one row per example, `width` codes each.
class Rows {
 public:
  explicit Rows(std::size_t width = 0) : width_(width) {}
  std::size_t width() const { return width_; }
  std::size_t size() const { return width_ == 0 ? 0 : codes_.size() / width_; }
  const Code* row(std::size_t i) const { return codes_.data() + i * width_; }
  Code* row(std::size_t i) { return codes_.data() + i * width_; }
  void Append(const Code* row) {
    codes_.insert(codes_.end(), row, row + width_);
  }
  void reserve(std::size_t rows) { codes_.reserve(rows * width_); }
  // Makes the table `rows` rows long; new rows hold code 0.
  void Resize(std::size_t rows) { codes_.resize(rows * width_); }

 private:
  std::size_t width_;
  std::vector<Code> codes_;
};

// Codes of a value text after it went through a temporary file: the reader
// removes one final ".", so "x." comes back as "x" (and "." as "").
std::string_view Round_trip(std::string_view text);

}  // namespace qen

#endif  // QEN_ENCODING_H_
