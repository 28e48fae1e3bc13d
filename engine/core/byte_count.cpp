/*
 * Turns byte counts into short texts with kb, Mb and Gb, parses such texts back into a count from
 * 1 to 2147483647, and formats waiting times as minutes and seconds. Parsing throws EVyqError
 * carrying a language text built by TextFmt, with 1-based positions for character errors. All
 * number conversion goes through to_chars and from_chars, so no locale is involved.
 */
#include "engine/core/byte_count.h"

#include <charconv>
#include <cmath>

#include "engine/core/errors.h"
#include "engine/core/text_ops.h"
#include "engine/core/texts.h"

namespace qv {
namespace {

// 24 characters hold any int64 (at most 20 with the sign), so the conversion cannot run out of
// room.
std::string Digits(std::int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// The whole character at pos for the error text (a UTF-8 sequence stays whole).
std::string CharacterAt(std::string_view s, std::size_t pos) {
  // The lead byte gives the sequence length; substr clamps it, so a sequence cut short at the end
  // of s yields only what remains.
  const auto lead = static_cast<unsigned char>(s[pos]);
  std::size_t len = 1;
  if (lead >= 0xF0)
    len = 4;
  else if (lead >= 0xE0)
    len = 3;
  else if (lead >= 0xC0)
    len = 2;
  return std::string(s.substr(pos, len));
}

[[noreturn]] void Fail(std::string_view id, const FormatArgs& args = {}) { throw EVyqError(TextFmt(id, args)); }

// Empty digits count as 0, so ".5" gives 0 for its whole part; an overflowing value becomes
// HUGE_VAL, which ParseByteCount then rejects as too large.
double DigitsValue(std::string_view digits) {
  if (digits.empty()) return 0;
  double v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range) return HUGE_VAL;
  return ec == std::errc() ? v : 0;
}

}  // namespace

std::string FormatScaledCount(std::int64_t count, std::int64_t size, std::string_view word) {
  const std::int64_t whole = count / size;
  // Truncates the remainder to tenths: 1536 / 1024 gives whole 1 and tenth 512 * 10 / 1024 = 5, so
  // "1.5 kb"; a zero tenth is left out ("2 kb").
  const std::int64_t tenth = ((count % size) * 10) / size;
  std::string out = Digits(whole);
  if (tenth != 0) out += "." + Digits(tenth);
  out += ' ';
  out += word;
  return out;
}

std::string FormatByteCount(std::string_view unit, std::int64_t value) {
  if (value < 1024) {
    std::string out = Digits(value);
    if (!unit.empty()) {
      out += ' ';
      out += unit;
    }
    return out;
  }
  if (value < 1048576) return FormatScaledCount(value, 1024, "kb");
  // The value is first reduced to kb, so the scaled call sees kb against 1024: 1572864 gives 1536
  // and so "1.5 Mb".
  if (value < 1073741824) return FormatScaledCount(value / 1024, 1024, "Mb");
  // 64-bit on purpose: counts of 2048 Tb and more stay right instead of wrapping.
  return FormatScaledCount(value / 1048576, 1024, "Gb");
}

std::int32_t ParseByteCount(std::string_view text) {
  const std::string_view s = Trim(text);
  if (s.empty()) Fail("SEmptyByteCount");
  std::size_t scanned = 0;
  std::size_t separator = std::string_view::npos;
  bool anyDigit = false;
  // Scanning stops at the first space, so a unit written without one, as in "1k", hits the
  // unexpected-symbol error.
  for (; scanned < s.size() && s[scanned] != ' '; ++scanned) {
    const char c = s[scanned];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
    } else if (c == '.' || c == ',') {
      if (separator != std::string_view::npos) Fail("STwoPointByteCount", {static_cast<std::int64_t>(scanned + 1)});
      separator = scanned;
    } else {
      Fail("SUnexpectedSymbolByteCount", {CharacterAt(s, scanned), static_cast<std::int64_t>(scanned + 1)});
    }
  }
  if (!anyDigit) Fail("SNoDigitByteCount");
  const std::string_view number = s.substr(0, scanned);
  double value;
  if (separator == std::string_view::npos) {
    value = DigitsValue(number);
  } else {
    // The fraction is read as "0.xx"; when nothing follows the separator ("5.") it adds nothing.
    const std::string fraction = "0." + std::string(number.substr(separator + 1));
    value = DigitsValue(number.substr(0, separator)) + (fraction.size() > 2 ? DigitsValue(fraction) : 0.0);
  }
  const std::string_view unit = Trim(s.substr(scanned));
  double factor;
  if (unit.empty())
    factor = 1;
  else if (unit == "kb" || unit == "k" || unit == "K" || unit == "KB" || unit == "kB")
    factor = 1024;
  else if (unit == "Mb" || unit == "M" || unit == "MB")
    factor = 1048576;
  else if (unit == "Gb" || unit == "G" || unit == "GB")
    factor = 1073741824;
  else
    Fail("SUnknownMeasureUnitByteCount", {unit});
  const double product = value * factor;
  constexpr double kMax = 2147483647.0;
  // Written as a negated <= so that a NaN product is rejected as well as an infinite one.
  if (!(product <= kMax)) Fail("SHugeByteCount");
  // Half to the even neighbour.
  double rounded = std::floor(product);
  const double rest = product - rounded;
  // Example: 1.5 rounds to 2, 2.5 stays 2, 2.6 becomes 3. Zero is checked after rounding, so "0.4"
  // fails as a zero count.
  if (rest > 0.5 || (rest == 0.5 && std::fmod(rounded, 2.0) != 0)) rounded += 1;
  if (rounded > kMax) Fail("SHugeByteCount");
  if (rounded == 0) Fail("SZeroByteCount");
  return static_cast<std::int32_t>(rounded);
}

std::string FormatMinSec(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  std::string min = Digits(seconds / 60);
  std::string sec = Digits(seconds % 60);
  // Pads each part to at least two digits: 125 gives "02:05", 6000 gives "100:00".
  if (min.size() < 2) min.insert(0, 1, '0');
  if (sec.size() < 2) sec.insert(0, 1, '0');
  return min + ":" + sec;
}

std::string FormatWaitText(std::int64_t seconds) {
  // 179 s reads as "02:59"; 180 s switches to the minute text with 3.
  if (seconds < 180) return TextFmt("SWaitInMinAndSec", {FormatMinSec(seconds)});
  return TextFmt("SWaitInMin", {seconds / 60});
}

}  // namespace qv
