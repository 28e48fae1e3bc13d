// Day-fraction date-times (days since 1899-12-30, local time) as the program's records and files keep them.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace qv {

double NowAsDateTime();
double UnixToDateTime(std::time_t seconds, long nanoseconds = 0);
std::time_t DateTimeToUnix(double dateTime);

enum class TDateTimeParts { DateAndTime, TimeOnly };

// "yyyy-mm-dd hh:nn:ss" of a broken-down time, or its "hh:nn:ss" alone; ".zzz" after it when the
// milliseconds are given.
std::string FormatDateTime(const std::tm& parts, TDateTimeParts which = TDateTimeParts::DateAndTime,
                           std::optional<int> milliseconds = std::nullopt);

}  // namespace qv
