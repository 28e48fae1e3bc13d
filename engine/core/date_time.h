// Day-fraction date-times (days since 1899-12-30, local time) as the program's records and files keep them.
#pragma once

#include <ctime>

namespace qv {

double NowAsDateTime();
double UnixToDateTime(std::time_t seconds, long nanoseconds = 0);
std::time_t DateTimeToUnix(double dateTime);

}  // namespace qv
