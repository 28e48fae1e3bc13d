#include "engine/core/byte_count.h"

#include <gtest/gtest.h>

#include "engine/core/errors.h"
#include "engine/core/texts.h"
#include "support/test_env.h"

namespace {

class ByteCountTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
};

TEST_F(ByteCountTest, Format) {
  const struct {
    const char* unit;
    std::int64_t value;
    const char* expected;
  } cases[] = {
      {"b", 0, "0 b"},          {"", 1023, "1023"},        {"b", 512, "512 b"},
      {"", 1024, "1 kb"},       {"", 1126, "1 kb"},        {"", 1127, "1.1 kb"},
      {"", 1536, "1.5 kb"},     {"", 1048575, "1023.9 kb"}, {"", 1048576, "1 Mb"},
      {"", 1073741824, "1 Gb"}, {"", -5, "-5"},            {"b", -2048, "-2048 b"},
      {"", 1099511627776LL * 3, "3072 Gb"},
      {"", 9223372036854775807LL, "8589934591.9 Gb"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::FormatByteCount(c.unit, c.value), c.expected) << c.value;
}

TEST_F(ByteCountTest, ParseValid) {
  const struct {
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {"4096", 4096},     {"  1.5 kb \t", 1536}, {"1,5 M", 1572864}, {".5 k", 512},
      {"2.5", 2},         {"1.5", 2},            {"3.", 3},          {"1 GB", 1073741824},
      {"1 kB", 1024},     {"1 K", 1024},         {"1.99 Gb", 2136746230},
      {"2147483647", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::ParseByteCount(c.text), c.expected) << c.text;
}

TEST_F(ByteCountTest, ParseErrorsCarryTheirTexts) {
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"2 G", qv::Text("SHugeByteCount")},
      {"99999999999999999999999999999", qv::Text("SHugeByteCount")},
      {"2147483647.6", qv::Text("SHugeByteCount")},
      {"1 Kb", qv::TextFmt("SUnknownMeasureUnitByteCount", {"Kb"})},
      {"1 b", qv::TextFmt("SUnknownMeasureUnitByteCount", {"b"})},
      {"1 kb extra", qv::TextFmt("SUnknownMeasureUnitByteCount", {"kb extra"})},
      {"5kb", qv::TextFmt("SUnexpectedSymbolByteCount", {"k", 2})},
      {"1.2.3", qv::TextFmt("STwoPointByteCount", {4})},
      {"1,2.3", qv::TextFmt("STwoPointByteCount", {4})},
      {".", qv::Text("SNoDigitByteCount")},
      {"0.4", qv::Text("SZeroByteCount")},
      {"0.5", qv::Text("SZeroByteCount")},
      {"   ", qv::Text("SEmptyByteCount")},
      {"", qv::Text("SEmptyByteCount")},
      {"7\xc3\xa9", qv::TextFmt("SUnexpectedSymbolByteCount", {"\xc3\xa9", 2})},
  };
  for (const auto& c : cases) {
    try {
      qv::ParseByteCount(c.text);
      ADD_FAILURE() << "no error for '" << c.text << "'";
    } catch (const qv::EVyqError& e) {
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
  }
  EXPECT_EQ(qv::Text("SUnexpectedSymbolByteCount"), "Unexcepted symbol '%s' at %d column in byte count string.");
  EXPECT_EQ(qv::TextFmt("SUnexpectedSymbolByteCount", {"k", 2}),
            "Unexcepted symbol 'k' at 2 column in byte count string.");
}

TEST_F(ByteCountTest, WaitTexts) {
  EXPECT_EQ(qv::FormatMinSec(125), "02:05");
  EXPECT_EQ(qv::FormatMinSec(0), "00:00");
  EXPECT_EQ(qv::FormatMinSec(6000), "100:00");
  EXPECT_EQ(qv::FormatMinSec(-3), "00:00");
  EXPECT_EQ(qv::FormatWaitText(179), "Please, wait: 02:59.");
  EXPECT_EQ(qv::FormatWaitText(180), "Please, wait 3 minutes.");
  EXPECT_EQ(qv::FormatWaitText(239), "Please, wait 3 minutes.");
}

}  // namespace
