/*
 * Loads a text into memory and cuts it into characters, tokens and skipped stretches for the
 * readers. Open and Open_input replace the caller's scanner only after the whole read has
 * succeeded, so a failed read leaves it as it was. The consuming operations share one read
 * position and one line count and must move them together: whichever operation passes a line feed
 * adds the line. The token cutters stop in front of a line feed and so leave the count alone.
 */
#include "core/scanner.h"

#include <cstring>

#include "core/files.h"

namespace qen {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

bool Scanner::Open(const std::string& path, Scanner* scanner,
                   std::string* error) {
  std::string text;
  if (!Read_whole_file(path, &text, error)) return false;
  *scanner = Scanner(path, std::move(text));
  return true;
}

bool Scanner::Open_input(const std::string& path, std::size_t limit,
                         Scanner* scanner, std::string* error) {
  std::string text;
  if (!Read_input_file(path, limit, &text, error)) return false;
  // substr cuts at the end of the text, so a file shorter than the mark simply compares unequal.
  if (std::string_view(text).substr(0, kByteOrderMark.size()) ==
      kByteOrderMark) {
    text.erase(0, kByteOrderMark.size());
  }
  *scanner = Scanner(path, std::move(text));
  return true;
}

int Scanner::last_line() const {
  const std::string& text = *text_;
  int lines = 1;
  // The last character is left out, since a line feed there ends the last line and starts no new
  // one: "a\nb\n" gives 2, as "a\nb" does. Writing i + 1 < size also keeps an empty text from
  // wrapping size - 1 around.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\n') ++lines;
  }
  return lines;
}

int Scanner::Line_of_first(char c) const {
  const std::string& text = *text_;
  const std::size_t at = text.find(c);
  if (at == std::string::npos) return 0;
  int line = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') ++line;
  }
  return line;
}

// The loops below read the text through locals: the text lives outside
// the scanner, and a store to the position would otherwise make the
// compiler load the text's size and data again.

int Scanner::get() {
  const std::string& text = *text_;
  if (pos_ >= text.size()) return kEnd;
  // Without the cast a byte 0xFF could become -1 where char is signed, and would then look like
  // kEnd.
  const unsigned char c = static_cast<unsigned char>(text[pos_++]);
  if (c == '\n') ++line_;
  return c;
}

void Scanner::get_line() {
  const std::size_t feed = text_->find('\n', pos_);
  if (feed == std::string::npos) {
    pos_ = text_->size();
  } else {
    pos_ = feed + 1;
    ++line_;
  }
}

void Scanner::get_firstchar() {
  const char* const text = text_->data();
  const std::size_t size = text_->size();
  std::size_t pos = pos_;
  int line = line_;
  while (pos < size) {
    const char c = text[pos];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++pos;
    } else if (c == '\n') {
      ++pos;
      ++line;
    } else if (c == '!' || c == '|' || c == '#') {
      // The comment's own line feed is consumed here, so its line has to be counted here too; the
      // '\n' branch never sees it.
      const void* feed = std::memchr(text + pos, '\n', size - pos);
      if (feed == nullptr) {
        pos = size;
      } else {
        pos =
            static_cast<std::size_t>(static_cast<const char*>(feed) - text) + 1;
        ++line;
      }
    } else {
      break;
    }
  }
  pos_ = pos;
  line_ = line;
}

std::string Scanner::get_stringto(char stop, std::size_t limit) {
  const char* const text = text_->data();
  const std::size_t size = text_->size();
  const std::size_t start = pos_;
  std::size_t pos = start;
  // At the limit the rest of an overlong token stays unread, and the next read starts in the
  // middle of it.
  while (pos < size && pos - start < limit) {
    const char c = text[pos];
    if (c == stop || c == '\n' || c == '\r' || c == '\t') break;
    ++pos;
  }
  pos_ = pos;
  return std::string(text + start, pos - start);
}

std::string Scanner::get_value() {
  const char* const text = text_->data();
  const std::size_t size = text_->size();
  const std::size_t start = pos_;
  std::size_t pos = start;
  while (pos < size) {
    const char c = text[pos];
    if (c == ',' || c == ']' || c == '\n' || c == '\r' || c == '\t' ||
        c == ' ') {
      break;
    }
    ++pos;
  }
  pos_ = pos;
  return std::string(text + start, pos - start);
}

bool Scanner::goto_char(char c) {
  const std::string& text = *text_;
  while (pos_ < text.size()) {
    const char here = text[pos_++];
    // Counted before the comparison, so that a search for '\n' itself also counts the line it
    // ends.
    if (here == '\n') ++line_;
    if (here == c) return true;
  }
  return false;
}

}  // namespace qen
