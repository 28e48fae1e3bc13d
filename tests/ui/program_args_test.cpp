/*
 * Tests how program parameters are read and how a stored window rectangle is fitted to a screen.
 * HasMinimizeSwitch and CommandLineFiles take the same parameter list, and FitBoundsToScreen is
 * checked against a 1280 by 800 screen.
 */
#include "ui/app/program_args.h"

#include <gtest/gtest.h>

#include "support/test_env.h"
#include "ui/app/window_bounds.h"

namespace qv {
namespace {

using Params = std::vector<std::string>;

// Only the exact "-minimize" counts, at any position; other case, a double dash, a trailing space
// or a path ending in it do not.
TEST(ProgramArgs, MinimizeSwitchIsExactAndCaseSensitive) {
  qvtest::UseFreshFolders();
  struct Case {
    Params params;
    bool hidden;
  } cases[] = {
      {{}, false},
      {{"-minimize"}, true},
      {{"a.qv", "-minimize", "b.csv"}, true},
      {{"-MINIMIZE"}, false},
      {{"-Minimize"}, false},
      {{"--minimize"}, false},
      {{"-minimize "}, false},
      {{"/x/-minimize"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.params));
    EXPECT_EQ(HasMinimizeSwitch(c.params), c.hidden);
  }
}

TEST(ProgramArgs, CommandLineFilesSkipEmptyParametersAndSwitches) {
  qvtest::UseFreshFolders();
  // "-x.qv" is dropped as a switch even though it looks like a file; kept names keep their order,
  // case and spaces.
  EXPECT_EQ(CommandLineFiles({"a.qv", "", "-minimize", "-x.qv", "dir/b.CSV", "c d.qvlink"}),
            (Params{"a.qv", "dir/b.CSV", "c d.qvlink"}));
  EXPECT_TRUE(CommandLineFiles({}).empty());
}

TEST(WindowBounds, StoredRectangleIsFittedIntoTheScreen) {
  qvtest::UseFreshFolders();
  struct Case {
    int left, top, right, bottom;
    // The input is two corners, but the expected value is left, top, width and height.
    TWindowBounds expected;
  } cases[] = {
      {100, 50, 900, 650, {100, 50, 800, 600}},        // fits: unchanged
      {0, 0, 3000, 2000, {0, 0, 1280, 800}},           // larger than the screen: cut
      {900, 500, 1500, 900, {680, 400, 600, 400}},     // past the right and bottom edges: moved back
      {-50, -20, 550, 380, {-50, -20, 600, 400}},      // negative positions stay
      {-100, -100, 2000, 1000, {-100, -100, 1280, 800}},  // cut; a negative left stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom);
    // For 900,500 to 1500,900 the size is 600 by 400, and the left moves to 1280-600=680 and the
    // top to 800-400=400.
    TWindowBounds b = FitBoundsToScreen(c.left, c.top, c.right, c.bottom, 1280, 800);
    EXPECT_EQ(b.Left, c.expected.Left);
    EXPECT_EQ(b.Top, c.expected.Top);
    EXPECT_EQ(b.Width, c.expected.Width);
    EXPECT_EQ(b.Height, c.expected.Height);
  }
}

}  // namespace
}  // namespace qv
