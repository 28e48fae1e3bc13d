// Date-time conversions and the uploaded-file list's dates: values far outside the calendar, from a
// damaged file or a hostile answer, never overflow the arithmetic (the sanitizer build would abort).
#include "engine/core/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "engine/upload/uploaded_files.h"

namespace {

class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
  }
  void TearDown() override {
    if (hadTz_) setenv("TZ", savedTz_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  std::string savedTz_;
  bool hadTz_ = false;
};

// East of UTC the local offset is added to the seconds and taken from them: at the ends of the range
// that overflowed.
TEST_F(DateTimeTest, ExtremeValuesEastAndWestOfUtc) {
  for (const char* zone : {"UTC0", "JST-9", "NZST-12", "HST10"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    for (std::time_t t : {std::numeric_limits<std::time_t>::max(), std::numeric_limits<std::time_t>::min(),
                          std::time_t{0}, std::time_t{1700000000}}) {
      const double d = qv::UnixToDateTime(t);
      EXPECT_TRUE(d >= -693594 && d <= 2958467) << d;
    }
    for (double d : {1e300, -1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                     9.2e18, -9.2e18}) {
      const std::time_t t = qv::DateTimeToUnix(d);
      EXPECT_GE(t, -62135596800 - 86400);
      EXPECT_LE(t, 253402300800 + 86400);
    }
    // Ordinary values still go both ways.
    const double now = qv::UnixToDateTime(1700000000);
    EXPECT_EQ(qv::DateTimeToUnix(now), 1700000000);
  }
}

TEST_F(DateTimeTest, ListDatesOutsideTheClockAreUnknown) {
  using namespace std::chrono;
  struct Case {
    const char* text;
    bool known;
  };
  const Case cases[] = {
      {"2010-05-17 10:00:00", true}, {"1678-01-01 00:00:00", true}, {"2261-12-31 00:00:00", true},
      {"1111-11-11 11:11:11", false}, {"1677-12-31 00:00:00", false}, {"2262-01-01 00:00:00", false},
      {"9999-12-31 00:00:00", false}, {"0000-01-01", false}, {"2010-13-01", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const qv::TDateTime date = qv::ParseListDate(c.text);
    EXPECT_EQ(date != qv::TDateTime{}, c.known);
  }
  const qv::TUploadFileList list("1111-11-11 11:11:11\t5\t0\tabc\tname.bin\r\n");
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0).Date, qv::TDateTime{});
  EXPECT_EQ(list.Items(0).Id, "abc");
}

}  // namespace
