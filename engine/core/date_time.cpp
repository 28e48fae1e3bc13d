/*
 * Converts between Unix seconds and day-fraction date-times in local time. UnixToDateTime clamps
 * the seconds to the representable range, adds the local UTC offset at that instant and divides by
 * 86400. DateTimeToUnix reverses those steps, and FormatDateTime writes a broken-down time as
 * text.
 */
#include "engine/core/date_time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace qv {
namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a day count from 1899-12-30
// The range of day counts a date-time can name: 0001-01-01 to 9999-12-31. Values beyond are held to it,
// so no conversion of a damaged or hostile value overflows.
constexpr double kFirstDay = -693593.0;
constexpr double kLastDay = 2958465.0;
constexpr std::time_t kFirstSecond = static_cast<std::time_t>((kFirstDay - kUnixEpochDays) * 86400.0);
// The last second is the one before the day after kLastDay begins. With a 64-bit time_t that is
// 253402300799.
constexpr std::time_t kLastSecond = static_cast<std::time_t>((kLastDay + 1 - kUnixEpochDays) * 86400.0) - 1;

// tm_gmtoff is the offset east of UTC in seconds, so a zone one hour east gives 3600.
long UtcOffsetSeconds(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  return local.tm_gmtoff;
}

}  // namespace

double UnixToDateTime(std::time_t seconds, long nanoseconds) {
  seconds = std::clamp(seconds, kFirstSecond, kLastSecond);
  // Example: Unix second 0 in a zone at UTC+1 gives 3600 local seconds, and 3600 / 86400 =
  // 0.041667, so the result is 25569.041667.
  const double local = static_cast<double>(seconds + UtcOffsetSeconds(seconds)) + nanoseconds / 1e9;
  return kUnixEpochDays + local / 86400.0;
}

double NowAsDateTime() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs);
  return UnixToDateTime(static_cast<std::time_t>(secs.count()), static_cast<long>(nanos.count()));
}

std::time_t DateTimeToUnix(double dateTime) {
  // NaN maps to the Unix epoch day. The upper clamp is kLastDay + 1 so that the end of the last
  // day still converts.
  if (std::isnan(dateTime)) dateTime = kUnixEpochDays;
  dateTime = std::clamp(dateTime, kFirstDay, kLastDay + 1);
  const auto local = static_cast<std::time_t>(std::llround((dateTime - kUnixEpochDays) * 86400.0));
  // Subtracting the offset turns the local seconds back into UTC seconds, reversing the addition
  // in UnixToDateTime.
  return local - UtcOffsetSeconds(local);
}

std::string FormatDateTime(const std::tm& parts, TDateTimeParts which, std::optional<int> milliseconds) {
  char text[64];
  int length = which == TDateTimeParts::DateAndTime
                   ? std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                                   parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec)
                   : std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
  // snprintf returns the length it needed, or a negative number on failure. The clamp keeps the
  // string's length within the buffer.
  std::string out(text, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof text) - 1)));
  if (milliseconds) {
    std::snprintf(text, sizeof text, ".%03d", *milliseconds);
    out += text;
  }
  return out;
}

}  // namespace qv
