// The download schedule: week days and a daily time window, stored in the setting "Scheduler" as
// "<day mask>,<from minutes>,<to minutes>" ("0,0,0": nothing scheduled). Times are fractions of a day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct TSchedule {
  std::int32_t Days = 0;  // bit 0 Monday ... bit 6 Sunday
  double TimeFrom = 0;
  double TimeTo = 0;
  bool operator==(const TSchedule&) const = default;
};

inline constexpr int kMinutesPerDay = 1440;
inline constexpr std::int32_t kAllWeekDays = 0x7F;

// "<days>,<from>,<to>" with both times rounded to whole minutes (halves to the even neighbour).
std::string ScheduleToText(const TSchedule& schedule);
// More than three parts: nothing scheduled. A missing or unreadable part counts as -1 (no day, time 0).
void TextToSchedule(std::string_view text, TSchedule& schedule);
TSchedule TextToSchedule(std::string_view text);
// Minutes / 1440, or 0 outside 0..1439.
double MinutesToTime(int minutes);
// "9:05": hours without a leading zero, minutes with two digits.
std::string TimeToText(double time);
// "H:MM" with hours 0..23 and minutes 0..59 (blanks around either part allowed); nullopt otherwise.
std::optional<double> ParseTimeText(std::string_view text);

// Whether the window is open on `weekDay` (0 Monday ... 6 Sunday) at `timeOfDay`. The day's bit is
// tested first; From >= To is a window across midnight (equal times: the whole day), so a window from
// 22:00 to 6:00 is open from 0:00 to 6:00 and from 22:00 on each of its own days.
bool IsScheduleOpen(const TSchedule& schedule, int weekDay, double timeOfDay);

}  // namespace qv
