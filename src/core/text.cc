#include "core/text.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qen {

std::string Located(std::string_view file, long line,
                    std::string_view problem) {
  std::string text(file);
  text += ':';
  text += std::to_string(line);
  text += ": ";
  text += problem;
  return text;
}
namespace {

bool Is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

bool Is_digit(char c) { return c >= '0' && c <= '9'; }

// The common form of a number, a sign, at most 15 digits and a fraction,
// no exponent, read without the general conversion. Its digits as an
// integer are below 10^15 < 2^53 and the power of ten is at most 10^15, so
// both are exact doubles and their quotient is one correctly rounded
// division: the value the correctly rounding conversion gives, -0 for a
// negative zero included. Returns false for any other text (the whole
// `number` must be of this form).
bool Plain_decimal(std::string_view number, double* value) {
  constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr int kMostDigits = 15;
  const std::size_t n = number.size();
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (number[i] == '+' || number[i] == '-')) {
    negative = number[i++] == '-';
  }
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = 0;
  for (; i < n && Is_digit(number[i]); ++i, ++count) {
    digits = digits * 10 + static_cast<std::uint64_t>(number[i] - '0');
    if (count == kMostDigits) return false;
  }
  if (i < n && number[i] == '.') {
    for (++i; i < n && Is_digit(number[i]); ++i, ++count, ++fraction) {
      digits = digits * 10 + static_cast<std::uint64_t>(number[i] - '0');
      if (count == kMostDigits) return false;
    }
  }
  if (i != n || count == 0) return false;
  const double quotient = static_cast<double>(digits) / kPowers[fraction];
  *value = negative ? -quotient : quotient;
  return true;
}

}  // namespace

bool Begins_with_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && Is_blank(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && text[i] == '.') ++i;
  return i < text.size() && Is_digit(text[i]);
}

std::size_t Number_length(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && Is_digit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && Is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < n && Is_digit(text[j])) {
      while (j < n && Is_digit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

double Text_to_number(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && Is_blank(text[start])) ++start;
  const std::size_t length = Number_length(text.substr(start));
  if (length == 0) return 0.0;
  // The matched part is a plain decimal number, which from_chars rounds
  // correctly as strtod does; it takes no '+'. Beyond the range of a double
  // (where strtod gives an infinity or a tiny value) strtod itself answers.
  std::string_view number = text.substr(start, length);
  double value = 0.0;
  if (Plain_decimal(number, &value)) return value;
  if (number.front() == '+') number.remove_prefix(1);
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc() && end == number.data() + number.size()) {
    return value;
  }
  const std::string copy(text.substr(start, length));
  return std::strtod(copy.c_str(), nullptr);
}

std::int16_t Text_to_int16(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && Is_blank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint16_t value = 0;  // arithmetic modulo 2^16 keeps the low 16 bits
  while (i < n && Is_digit(text[i])) {
    value = static_cast<std::uint16_t>(value * 10u + (text[i] - '0'));
    ++i;
  }
  if (negative) value = static_cast<std::uint16_t>(0u - value);
  return static_cast<std::int16_t>(value);
}

void Append_format(std::string& out, const char* format, va_list args) {
  char small[512];
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
    out.append(small, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(length));
    std::vsnprintf(out.data() + start, static_cast<std::size_t>(length) + 1,
                   format, again);
  }
  va_end(again);
}

std::string Format(const char* format, ...) {
  std::string result;
  va_list args;
  va_start(args, format);
  Append_format(result, format, args);
  va_end(args);
  return result;
}

std::string System_reason(int error_number) {
  switch (error_number) {
    case ENOSPC:
      return "brak miejsca na dysku";
    case EACCES:
      return "brak uprawnien";
    case EPERM:
      return "operacja niedozwolona";
    case ENOENT:
      return "nie ma takiego pliku ani katalogu";
    case EISDIR:
      return "to jest katalog";
    case EROFS:
      return "system plikow tylko do odczytu";
    case EIO:
      return "blad wejscia/wyjscia";
    case EFBIG:
      return "plik jest za duzy";
    case EDQUOT:
      return "przekroczony limit miejsca";
    default:
      return std::strerror(error_number);
  }
}

std::vector<std::string_view> Split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

std::string Ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

}  // namespace qen
