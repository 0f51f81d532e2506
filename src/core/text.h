// Value texts and numbers: the 40-character limit of every name and value,
// the conversions of value and setting texts to numbers, and printf-style
// formatting into strings. Nothing here depends on the locale: the program
// never calls setlocale, so the decimal point is always ".".
#ifndef QEN_TEXT_H_
#define QEN_TEXT_H_

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qen {

// Every name, type word and value holds at most this many characters.
constexpr std::size_t kMaxTextLength = 40;

// The missing value.
inline constexpr std::string_view kMissing = "?";

// Reads the leading decimal number of `text` as the classic atof does:
// optional blanks, an optional sign, digits with an optional fraction and
// an optional exponent. Returns 0 when the text does not begin with such a
// number. "inf", "nan" and hexadecimal forms are not numbers here.
double Text_to_number(std::string_view text);
// The length of that number at the very start of `text` (no blanks
// skipped), 0 when there is none.
std::size_t Number_length(std::string_view text);
// Whether `text` begins with such a number.
bool Begins_with_number(std::string_view text);

// Reads the leading whole number of `text` as atol does (blanks, sign,
// digits; 0 without digits) and keeps its low 16 bits as a signed value,
// so "70000" gives 4464.
std::int16_t Text_to_int16(std::string_view text);

// printf into a std::string; Append_format appends to one.
// "<file>:<line>: <problem>", the form of every message about a place in
// a file.
std::string Located(std::string_view file, long line, std::string_view problem);

std::string Format(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
void Append_format(std::string& out, const char* format, va_list args);

// The lines of `text` without their line feeds, and without a carriage
// return before one; a last line without a line feed is a line, an empty
// text has none.
std::vector<std::string_view> Split_lines(std::string_view text);

// `text` with the letters A-Z in lower case.
std::string Ascii_lower(std::string_view text);

// `text` with its control characters (0x00-0x1F and 0x7F) shown as "?",
// as names and lines read from a file are shown on a terminal.
std::string Printable(std::string_view text);

// The reason for the system error `error_number`, in the program's
// language where it is a common one.
std::string System_reason(int error_number);

// Rounds to a 32-bit float: every value the program stores as a float goes
// through here, so the arithmetic between two stores stays in double.
inline float F(double x) { return static_cast<float>(x); }

}  // namespace qen

#endif  // QEN_TEXT_H_
