/*
 * Tests qv::Format against tables of format strings, argument lists and expected output. The
 * tables cover supported directives, directives that cannot be filled, and independence from the C
 * locale. Each fixture test starts in fresh folders.
 */
#include "engine/core/format.h"

#include <clocale>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

struct Case {
  const char* format;
  qv::FormatArgs args;
  const char* expected;
};

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
};

TEST_F(FormatTest, Directives) {
  // Worked cases: -1 under %x gives FFFFFFFF, and 1.005 under %.2f gives 1.00 because the double
  // lies just below 1.005. Plain %f gives two decimals, and integers or chars can fill %f and %s.
  const Case cases[] = {
      {"ThreadId = %4d, Type = %5s: %s", {1234, "WEB", "x"}, "ThreadId = 1234, Type =   WEB: x"},
      {"%4d|%-4d|%d", {7, 7, -7}, "   7|7   |-7"},
      {"%5s|%-5s|", {"ab", "ab"}, "   ab|ab   |"},
      {"%x %8x %x", {255, 0x1A2B, -1}, "FF     1A2B FFFFFFFF"},
      {"%.2f %.0f %f %.3f", {1.005, 2.5, 3.0, 7}, "1.00 2 3.00 7.000"},
      {"100%% of %s", {"it"}, "100% of it"},
      {"%.3d %.2s", {5, "abcdef"}, "005 ab"},
      {"%D and %S", {3, "x"}, "3 and x"},
      {"%d", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
      {"char %s at %d", {'k', 2}, "char k at 2"},
      {"%s", {12}, "12"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::Format(c.format, c.args), c.expected) << c.format;
}

// Texts from language files are untrusted: nothing they hold may crash or allocate without bound.
TEST_F(FormatTest, MismatchedDirectivesAreWrittenAsTheyStand) {
  // A directive is copied literally when its argument is missing, of the wrong kind or unknown, or
  // when it has a huge width or precision. Surplus arguments are ignored.
  const Case cases[] = {
      {"%d files in %s", {}, "%d files in %s"},
      {"%d of %d", {3}, "3 of %d"},
      {"%d", {"text"}, "%d"},
      {"%x", {1.5}, "%x"},
      {"%f", {"x"}, "%f"},
      {"%s and %d", {"a", "b", "c"}, "a and %d"},
      {"%n%p%z", {1, 2, 3}, "%n%p%z"},
      {"trailing %", {1}, "trailing %"},
      {"%-", {1}, "%-"},
      {"%999999999999d", {1}, "%999999999999d"},
      {"%.99999f", {1.0}, "%.99999f"},
      {"%0:s", {"a"}, "%0:s"},
      {"", {1}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::Format(c.format, c.args), c.expected) << c.format;
}

TEST_F(FormatTest, IgnoresTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The string is copied because the next setlocale call may overwrite the buffer it points to.
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "ru_RU.UTF-8"))
    GTEST_SKIP() << "no comma-decimal locale installed";
  EXPECT_EQ(qv::Format("%.1f %d", {1.5, 1234567}), "1.5 1234567");
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
