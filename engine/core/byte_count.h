// Byte counts as text and back ("1.5 kb"), and the free user's waiting texts. Locale-free: the decimal
// separator is always ".".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Below 1024: the digits, then " " + unit when unit is not empty; then kb, Mb, Gb with one truncated
// decimal ("1023.9 kb", never rounded up).
std::string FormatByteCount(std::string_view unit, std::int64_t value);
std::string FormatScaledCount(std::int64_t count, std::int64_t size, std::string_view word);

// "4096", "1.5 kb", "1,5 M", ".5 k" ... -> 1 to 2147483647. Raises EVyqError with the language texts
// SEmptyByteCount, SUnexpectedSymbolByteCount, STwoPointByteCount, SNoDigitByteCount,
// SUnknownMeasureUnitByteCount, SHugeByteCount, SZeroByteCount.
std::int32_t ParseByteCount(std::string_view text);

// "02:05"; minutes are not limited to two digits. Negative seconds count as 0.
std::string FormatMinSec(std::int64_t seconds);
// Below 180 s SWaitInMinAndSec with FormatMinSec, else SWaitInMin with the whole minutes.
std::string FormatWaitText(std::int64_t seconds);

}  // namespace qv
