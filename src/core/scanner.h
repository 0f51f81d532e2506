// The text scanner through which every file of the program is read: the
// configuration file, the data file and the temporary example files. It
// holds the whole file in memory with a read position, counts lines for
// messages, and offers the character-level operations that the readers are
// built from: look ahead one character, skip white space and comments, cut
// tokens at fixed delimiters, skip to a character, rewind.
//
// A character is one byte; every byte value, 0xFF included, is an ordinary
// character, and only the real end of the text ends a token or a skip.
#ifndef QEN_SCANNER_H_
#define QEN_SCANNER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qen {

// Returned by peek() at the end of the text.
constexpr int kEnd = -1;

// Capacity of a word read while searching a section marker.
constexpr std::size_t kLongTextLength = 254;

class Scanner {
 public:
  Scanner() = default;
  // Scans `text`; `name` is the file name used in messages.
  Scanner(std::string name, std::string text)
      : name_(std::move(name)), own_(std::move(text)) {}
  // A copy scans the same text; a copy of a view (below) is a view.
  Scanner(const Scanner& other)
      : name_(other.name_),
        own_(other.own_),
        text_(other.Owns() ? &own_ : other.text_),
        pos_(other.pos_),
        line_(other.line_) {}
  Scanner(Scanner&& other) noexcept
      : name_(std::move(other.name_)),
        own_(std::move(other.own_)),
        text_(other.Owns() ? &own_ : other.text_),
        pos_(other.pos_),
        line_(other.line_) {
    other.text_ = &other.own_;
  }
  Scanner& operator=(Scanner other) noexcept {
    name_ = std::move(other.name_);
    own_ = std::move(other.own_);
    text_ = other.Owns() ? &own_ : other.text_;
    pos_ = other.pos_;
    line_ = other.line_;
    return *this;
  }
  ~Scanner() = default;

  // A scanner of this one's text that owns nothing (it must not outlive
  // this one nor its Release), standing at `position`, which is on line
  // `line`: several threads can each read a part of one text through a
  // view of their own.
  Scanner View(std::size_t position, int line) const {
    Scanner view;
    view.name_ = name_;
    view.text_ = text_;
    view.pos_ = position;
    view.line_ = line;
    return view;
  }
  // Moves the read position to `position`, which is on line `line`.
  void Seek(std::size_t position, int line) {
    pos_ = position;
    line_ = line;
  }

  // Reads the whole file at `path`. Returns false, with `error` set to the
  // system's reason, when it cannot be opened or read.
  static bool Open(const std::string& path, Scanner* scanner,
                   std::string* error);
  // Reads an input file of the user's: as Open, but a leading UTF-8 byte
  // order mark is dropped, and an input that is not a regular file (a pipe,
  // a device) is read only up to `limit` bytes and up to its first byte 0:
  // beyond either it is refused, so an endless input cannot fill memory.
  static bool Open_input(const std::string& path, std::size_t limit,
                         Scanner* scanner, std::string* error);

  // The next character (0..255), or kEnd; the position does not change.
  int peek() const {
    return pos_ < text_->size() ? static_cast<unsigned char>((*text_)[pos_])
                                : kEnd;
  }
  // Consumes and returns the next character, or kEnd.
  int get();

  // Discards everything up to and including the next line feed (a whole
  // line, whatever its length), or up to the end.
  void get_line();
  // Skips space, tab, line feed and carriage return, and comments: a "!",
  // "|" or "#" met while skipping starts a comment that runs to the end of
  // its line. Afterwards the next character starts a token, or is kEnd.
  void get_firstchar();
  // Collects characters until the next one is `stop`, a line feed, a
  // carriage return or a tab (not consumed), or the end, taking at most
  // `limit` characters; the caller decides what an overlong token means.
  std::string get_stringto(char stop, std::size_t limit = std::string::npos);
  // As get_stringto, with at most kLongTextLength characters.
  std::string get_long_stringto(char stop) {
    return get_stringto(stop, kLongTextLength);
  }
  // Collects characters until the next one is ",", "]", a line feed, a
  // carriage return, a tab or a space (not consumed), or the end.
  std::string get_value();
  // Discards characters up to and including the first `c`, or to the end.
  // Returns whether `c` was found.
  bool goto_char(char c);

  void rewind() {
    pos_ = 0;
    line_ = 1;
  }
  // Frees the text once nothing reads it any more: the scanner is then at
  // the end of an empty text.
  void Release() {
    std::string().swap(own_);
    text_ = &own_;
    rewind();
  }

  // 1-based number of the line the read position is on.
  int line() const { return line_; }
  // 1-based number of the last line of the text: the line that holds its
  // last character (1 for an empty text). A report about something missing
  // at the end of the text points here; at the end line() is one more when
  // the text ends with a line feed.
  int last_line() const;
  // The line of the first character `c` in the text, or 0 when there is
  // none.
  int Line_of_first(char c) const;
  const std::string& name() const { return name_; }
  // The whole text and the read position in it.
  const std::string& text() const { return *text_; }
  std::size_t position() const { return pos_; }
  bool at_end() const { return pos_ >= text_->size(); }

 private:
  bool Owns() const { return text_ == &own_; }

  std::string name_;
  std::string own_;
  // The text scanned: own_, or another scanner's for a view.
  const std::string* text_ = &own_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace qen

#endif  // QEN_SCANNER_H_
