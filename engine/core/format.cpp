/*
 * Format walks the text once and copies plain characters. Each directive is parsed into a
 * Directive and handed the next argument in order through Render, whose text Pad sets in its
 * field. A directive that fails to parse, has no argument left, or has an unknown letter is copied
 * verbatim. One whose argument is of the wrong kind is also copied verbatim, but it still uses up
 * that argument. Digits come from std::to_chars, so the locale plays no part.
 */
#include "engine/core/format.h"

#include <charconv>
#include <cstdint>
#include <cmath>

namespace qv {
namespace {

// Widths and precisions beyond these come only from broken or hostile texts; such a directive is
// written as it stands rather than allocating a huge field.
constexpr int kMaxWidth = 1024;
constexpr int kMaxPrecision = 64;

// width and precision are -1 when absent; type holds the lower-cased letter.
struct Directive {
  bool left = false;
  int width = -1;
  int precision = -1;
  char type = 0;
};

// Spaces pad on the left, or on the right with the "-" flag. A body longer than the width is never
// cut: width 3 with "12345" gives "12345".
void Pad(std::string& out, std::string_view body, const Directive& parsed) {
  const int fill = parsed.width > static_cast<int>(body.size()) ? parsed.width - static_cast<int>(body.size()) : 0;
  if (!parsed.left) out.append(static_cast<std::size_t>(fill), ' ');
  out.append(body);
  if (parsed.left) out.append(static_cast<std::size_t>(fill), ' ');
}

// Zeros go after the sign, so -5 with 3 digits gives "-005". Negating through uint64 keeps
// INT64_MIN from overflowing.
std::string Decimal(std::int64_t v, int minDigits) {
  char buf[32];
  auto magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude);
  std::string digits(buf, end);
  if (minDigits > static_cast<int>(digits.size())) digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
  if (v < 0) digits.insert(0, 1, '-');
  return digits;
}

std::string Hex(std::int64_t v, int minDigits) {
  // Values of the 32-bit range print as 32-bit two's complement (as the program's error codes are).
  std::uint64_t u = (v >= INT32_MIN && v <= UINT32_MAX) ? static_cast<std::uint32_t>(v) : static_cast<std::uint64_t>(v);
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, u, 16);
  std::string digits(buf, end);
  for (char& c : digits)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  if (minDigits > static_cast<int>(digits.size())) digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
  return digits;
}

std::string Fixed(double v, int precision) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  // If the fixed text does not fit the buffer, scientific notation is tried, and "?" is returned
  // when that fails too.
  if (ec != std::errc()) {
    auto [end2, ec2] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
    if (ec2 != std::errc()) return "?";
    return std::string(buf, end2);
  }
  return std::string(buf, end);
}

std::string AnyAsText(const FormatArg& arg) {
  if (auto* s = std::get_if<std::string>(&arg)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&arg)) return Decimal(*i, 0);
  // A double under %s prints with two decimals, as %f does by default.
  return Fixed(std::get<double>(arg), 2);
}

// Renders one argument; false when its kind does not suit the directive.
bool Render(const Directive& parsed, const FormatArg& arg, std::string& body) {
  switch (parsed.type) {
    case 's': {
      body = AnyAsText(arg);
      // A precision under %s cuts the text to that many bytes.
      if (parsed.precision >= 0 && static_cast<int>(body.size()) > parsed.precision) body.resize(static_cast<std::size_t>(parsed.precision));
      return true;
    }
    case 'd':
    // %u is read like %d, so a negative integer prints with its sign.
    case 'u':
      if (auto* i = std::get_if<std::int64_t>(&arg)) {
        body = Decimal(*i, parsed.precision);
        return true;
      }
      return false;
    case 'x':
      if (auto* i = std::get_if<std::int64_t>(&arg)) {
        body = Hex(*i, parsed.precision);
        return true;
      }
      return false;
    case 'f':
      if (auto* d = std::get_if<double>(&arg)) {
        body = Fixed(*d, parsed.precision < 0 ? 2 : parsed.precision);
        return true;
      }
      if (auto* i = std::get_if<std::int64_t>(&arg)) {
        body = Fixed(static_cast<double>(*i), parsed.precision < 0 ? 2 : parsed.precision);
        return true;
      }
      return false;
  }
  return false;
}

// Reads a run of digits as a bounded number; -2 when it exceeds `limit`.
int ReadNumber(std::string_view f, std::size_t& i, int limit) {
  int value = 0;
  bool any = false;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    any = true;
    if (value <= limit) value = value * 10 + (f[i] - '0');
    ++i;
  }
  if (!any) return -1;
  return value > limit ? -2 : value;
}

}  // namespace

std::string Format(std::string_view format, const FormatArgs& args) {
  std::string out;
  out.reserve(format.size() + 16);
  const auto& items = args.items();
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t start = i++;
    // %% is checked before any flag, so "%%d" prints "%d".
    if (i < format.size() && format[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    Directive parsed;
    bool valid = true;
    if (i < format.size() && format[i] == '-') {
      parsed.left = true;
      ++i;
    }
    parsed.width = ReadNumber(format, i, kMaxWidth);
    // An over-long width still lets parsing reach the type letter, so the whole directive is
    // copied out.
    if (parsed.width == -2) valid = false;
    if (i < format.size() && format[i] == '.') {
      ++i;
      parsed.precision = ReadNumber(format, i, kMaxPrecision);
      if (parsed.precision == -2) valid = false;
      // A point without digits, as in %.f, means precision 0.
      if (parsed.precision == -1) parsed.precision = 0;
    }
    // A directive cut short by the end of the text, such as "%5", is copied out with what was read
    // and ends the output.
    if (i >= format.size()) {
      out.append(format.substr(start));  // a lone "%" at the end
      break;
    }
    char type = format[i];
    // Upper-case letters are lowered, so %S and %D act like %s and %d.
    if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');
    ++i;
    parsed.type = type;
    const bool known = type == 's' || type == 'd' || type == 'u' || type == 'x' || type == 'f';
    const std::string_view directive = format.substr(start, i - start);
    if (!known) {
      out.append(directive);
      continue;
    }
    // A skipped directive uses up no argument, so the next directive takes the argument this one
    // would have had.
    if (!valid || next >= items.size()) {
      out.append(directive);
      continue;
    }
    std::string body;
    if (Render(parsed, items[next++], body))
      Pad(out, body, parsed);
    else
      out.append(directive);
  }
  return out;
}

}  // namespace qv
