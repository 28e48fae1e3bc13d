/*
 * Converts the download schedule between the stored setting text, the day fractions the scheduler
 * compares and the "H:MM" text of the time edits. ScheduleToText and TextToSchedule write and read
 * the setting. ReadInteger accepts each part, and RoundMinutes and MinutesToTime move between
 * fractions and whole minutes. TimeToText and ParseTimeText serve the editor, and IsScheduleOpen
 * tests a clock reading against the window.
 */
#include "ui/scheduler/schedule.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "engine/core/text_ops.h"

namespace qv {
namespace {

// Decimal digits count in either base, and the letters a-f in either case count only in base 16;
// in base 10, "1F" passes this first-digit test, but from_chars stops at the F and the end test
// below refuses the text.
bool IsDigitOf(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// A whole number as the settings write it: blanks before it, at most one sign, then decimal digits or
// "$" and hexadecimal digits, and nothing else; nothing for any other text or a value beyond 64 bits.
std::optional<long long> ReadInteger(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  // Digits only from here: a second sign is no number.
  if (s.empty() || !IsDigitOf(s.front(), base)) return std::nullopt;
  // The sign was taken off above, so the magnitude is read unsigned and must use up all of the
  // remaining text.
  unsigned long long magnitude = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  // A minus sign allows one more than a plus: "-9223372036854775808" gives the smallest long long,
  // while "9223372036854775808" gives nothing.
  const unsigned long long limit = negative ? 1ull << 63 : (1ull << 63) - 1;
  if (magnitude > limit) return std::nullopt;
  // Two's complement: the magnitude 2^63 with a minus sign is the smallest value itself.
  return negative ? static_cast<long long>(0ull - magnitude) : static_cast<long long>(magnitude);
}

// A TimeFrom of 0.375 gives 540 minutes (9:00).
long long RoundMinutes(double time) { return std::llrint(time * kMinutesPerDay); }

}  // namespace

std::string ScheduleToText(const TSchedule& schedule) {
  return std::to_string(schedule.Days) + "," + std::to_string(RoundMinutes(schedule.TimeFrom)) + "," +
         std::to_string(RoundMinutes(schedule.TimeTo));
}

double MinutesToTime(int minutes) {
  if (minutes < 0 || minutes >= kMinutesPerDay) return 0;
  return static_cast<double>(minutes) / kMinutesPerDay;
}

void TextToSchedule(std::string_view text, TSchedule& schedule) {
  std::vector<std::string_view> parts;
  // Empty text gives no parts, so all three values stay -1; "1,2," gives three parts, the last of
  // them empty and so unreadable.
  if (!text.empty()) {
    std::size_t start = 0;
    for (;;) {
      const auto comma = text.find(',', start);
      parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  // The schedule is reset before any test, so every early return leaves it all zero.
  schedule = TSchedule{};
  if (parts.size() > 3) return;
  long long value[3] = {-1, -1, -1};
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (auto v = ReadInteger(parts[i])) value[i] = *v;
  // Only the seven day bits are kept: 255 becomes 127, and 128 becomes 0.
  schedule.Days = value[0] >= 0 ? static_cast<std::int32_t>(value[0] & kAllWeekDays) : 0;
  // Values outside one day become -1, which MinutesToTime turns into 0; for example, 1440 reads as
  // 0:00.
  auto minutes = [](long long v) {
    return v < 0 || v >= kMinutesPerDay ? -1 : static_cast<int>(v);
  };
  schedule.TimeFrom = MinutesToTime(minutes(value[1]));
  schedule.TimeTo = MinutesToTime(minutes(value[2]));
}

TSchedule TextToSchedule(std::string_view text) {
  TSchedule schedule;
  TextToSchedule(text, schedule);
  return schedule;
}

std::string TimeToText(double time) {
  // Only the fraction of the day counts, so 1.25 gives 360 minutes, "6:00"; a time that rounds up
  // to 1440 wraps to 0, "0:00".
  long long minutes = RoundMinutes(time - std::floor(time)) % kMinutesPerDay;
  if (minutes < 0) minutes += kMinutesPerDay;
  // Minutes below ten get a leading zero: 61 gives "1:01".
  const long long m = minutes % 60;
  return std::to_string(minutes / 60) + ":" + (m < 10 ? "0" : "") + std::to_string(m);
}

std::optional<double> ParseTimeText(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view hoursText = Trim(text.substr(0, colon));
  const std::string_view minutesText = Trim(text.substr(colon + 1));
  auto whole = [](std::string_view s) -> std::optional<int> {
    // Parts longer than four characters are refused before they are parsed.
    if (s.size() > 4) return std::nullopt;
    return ParseInteger<int>(s);
  };
  const auto hours = whole(hoursText);
  const auto minutes = whole(minutesText);
  if (!hours || !minutes || *hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59) return std::nullopt;
  // "9:05" gives 545 / 1440.
  return static_cast<double>(*hours * 60 + *minutes) / kMinutesPerDay;
}

bool IsScheduleOpen(const TSchedule& schedule, int weekDay, double timeOfDay) {
  // Day 0 (Monday) is tested against bit 0, and day 6 against bit 6.
  if (weekDay < 0 || weekDay > 6 || !(schedule.Days & (1 << weekDay))) return false;
  // Both bounds count as inside, so at exactly TimeTo the window is still open.
  if (schedule.TimeFrom < schedule.TimeTo) return schedule.TimeFrom <= timeOfDay && timeOfDay <= schedule.TimeTo;
  return timeOfDay >= schedule.TimeFrom || timeOfDay <= schedule.TimeTo;
}

}  // namespace qv
