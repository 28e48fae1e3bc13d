// The scheduler setting ("<days>,<from>,<to>", stored in the profile) and the time fields of its
// dialog: any text gives a schedule within its ranges, and what the writer makes of it reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/scheduler/schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const qv::TSchedule schedule = qv::TextToSchedule(text);
  if (schedule.Days < 0 || schedule.Days > qv::kAllWeekDays) std::abort();
  for (double time : {schedule.TimeFrom, schedule.TimeTo})
    if (!(time >= 0 && time < 1)) std::abort();
  if (qv::TextToSchedule(qv::ScheduleToText(schedule)) != schedule) std::abort();
  for (int day = 0; day < 7; ++day) qv::IsScheduleOpen(schedule, day, schedule.TimeFrom);

  if (const auto time = qv::ParseTimeText(text)) {
    if (!(*time >= 0 && *time < 1)) std::abort();
    if (qv::ParseTimeText(qv::TimeToText(*time)) != time) std::abort();
  }
  return 0;
}
