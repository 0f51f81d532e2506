#include "core/scanner.h"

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
  if (std::string_view(text).substr(0, kByteOrderMark.size()) ==
      kByteOrderMark) {
    text.erase(0, kByteOrderMark.size());
  }
  *scanner = Scanner(path, std::move(text));
  return true;
}

int Scanner::last_line() const {
  int lines = 1;
  for (std::size_t i = 0; i + 1 < text_.size(); ++i) {
    if (text_[i] == '\n') ++lines;
  }
  return lines;
}

int Scanner::Line_of_first(char c) const {
  const std::size_t at = text_.find(c);
  if (at == std::string::npos) return 0;
  int line = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text_[i] == '\n') ++line;
  }
  return line;
}

int Scanner::get() {
  if (pos_ >= text_.size()) return kEnd;
  const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
  if (c == '\n') ++line_;
  return c;
}

void Scanner::get_line() {
  const std::size_t feed = text_.find('\n', pos_);
  if (feed == std::string::npos) {
    pos_ = text_.size();
  } else {
    pos_ = feed + 1;
    ++line_;
  }
}

void Scanner::get_firstchar() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++pos_;
    } else if (c == '\n') {
      ++pos_;
      ++line_;
    } else if (c == '!' || c == '|' || c == '#') {
      get_line();
    } else {
      return;
    }
  }
}

std::string Scanner::get_stringto(char stop, std::size_t limit) {
  const std::size_t start = pos_;
  while (pos_ < text_.size() && pos_ - start < limit) {
    const char c = text_[pos_];
    if (c == stop || c == '\n' || c == '\r' || c == '\t') break;
    ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

std::string Scanner::get_value() {
  const std::size_t start = pos_;
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == ',' || c == ']' || c == '\n' || c == '\r' || c == '\t' ||
        c == ' ') {
      break;
    }
    ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

bool Scanner::goto_char(char c) {
  while (pos_ < text_.size()) {
    const char here = text_[pos_++];
    if (here == '\n') ++line_;
    if (here == c) return true;
  }
  return false;
}

}  // namespace qen
