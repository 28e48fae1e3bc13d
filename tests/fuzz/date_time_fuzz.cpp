// The day-fraction date-times that records and files keep, and the dates of the service's lists: any
// stored value converts without overflow in any time zone, a time of years 1 to 9999 converts to a
// date-time and back to the same second, and any list date text gives a date or "unknown".
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/core/date_time.h"
#include "engine/upload/account_files.h"
#include "engine/upload/uploaded_files.h"
#include "fuzz/fuzz_input.h"
#include "ui/diagnostics/diagnostics_lists.h"

namespace {

// 0001-01-01 and 9999-12-31 23:59:59 as Unix seconds: the times a date-time can name.
constexpr std::time_t kFirstSecond = -62135596800;
constexpr std::time_t kLastSecond = 253402300799;

void UseZone(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvfuzz::TFuzzInput in(data, size);
  const double stored = in.Number<double>();
  const auto seconds = static_cast<std::time_t>(in.Number<std::int64_t>());
  const long nanoseconds = static_cast<long>(in.Number<std::uint32_t>() % 1000000000u);

  // Zones without daylight saving, with it, and far from UTC (given as rules: no zone files needed).
  for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "<+1345>-13:45", "UTC0"}) {
    UseZone(zone);
    qv::DateTimeToUnix(stored);
    qv::DiagnosticsTime(stored, true);
    const double dateTime = qv::UnixToDateTime(seconds, nanoseconds);
    if (!std::isfinite(dateTime)) std::abort();
    qv::DiagnosticsTime(dateTime, false);
  }
  // In UTC every time of the range comes back to its second (the fraction rounds to the nearest).
  if (seconds >= kFirstSecond && seconds <= kLastSecond - 1) {
    const std::time_t back = qv::DateTimeToUnix(qv::UnixToDateTime(seconds, nanoseconds));
    if (back != seconds && back != seconds + 1) std::abort();
    if (nanoseconds == 0 && back != seconds) std::abort();
  }

  const std::string text = in.Rest();
  qv::ParseListDate(text);
  qv::ParseIsoDate(text);
  return 0;
}
