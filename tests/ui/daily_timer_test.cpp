// The one-second tick driven by a fake tick source (the test calls Tick), and the pure rules behind
// the status bar, the traffic presets, the segment map and the list moves.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "engine/core/byte_count.h"
#include "engine/core/closing_flag.h"
#include "engine/download/file_data.h"
#include "engine/core/texts.h"
#include "support/test_env.h"
#include "ui/commands/second_timer.h"
#include "ui/commands/segment_map.h"
#include "ui/commands/traffic_modes.h"
#include "ui/common/tree_moves.h"

namespace qv {
namespace {

// Builds the one QCoreApplication these tests share, on the first call only, after pointing the
// test environment at fresh folders. The argc and argv values are static because QCoreApplication
// keeps references to them for as long as it lives.
QCoreApplication& App() {
  static QCoreApplication* app = [] {
    qvtest::UseFreshFolders();
    static int argc = 1;
    static char name[] = "ui_daily_timer_test";
    static char* argv[] = {name, nullptr};
    return new QCoreApplication(argc, argv);
  }();
  return *app;
}

// Collects what the timer's hooks report. The flushes, rests and speedTicks vectors each store the
// tick count at the moment their hook ran, so tests can compare exact tick numbers. The panel1 and
// panel2 vectors keep every text handed to the speed panel and the service panel, in order.
struct Recorder {
  std::vector<long long> flushes, rests, speedTicks;
  std::vector<std::string> panel1, panel2;
  int serviceCounts = 0, serviceClears = 0;
};

// Routes the hooks that tests watch into the Recorder or into the fixture's own fields. A test
// steers the timer by changing state, waitSeconds or connected between ticks. Hooks not bound here
// stay as TSecondTimer has them, unless a test sets them itself.
class SecondTimer : public testing::Test {
 protected:
  void SetUp() override {
    // Ensures the shared application exists before any test touches the timer.
    App();
    auto& h = timer.Hooks;
    // The lambdas capture this and read the member only when called. A change to state made
    // between ticks is therefore seen on the next tick.
    h.AccountState = [this] { return state; };
    h.FlushSegmentMaps = [this] { rec.flushes.push_back(timer.Ticks()); };
    h.RestCycleTick = [this] { rec.rests.push_back(timer.Ticks()); };
    h.SpeedTick = [this] { rec.speedTicks.push_back(timer.Ticks()); };
    h.SetSpeedText = [this](const std::string& t) { rec.panel1.push_back(t); };
    h.SetServiceText = [this](const std::string& t) { rec.panel2.push_back(t); };
    h.CountServiceWait = [this] { ++rec.serviceCounts; };
    h.ClearServiceWait = [this] { ++rec.serviceClears; };
    h.ServiceWaitSeconds = [this] { return waitSeconds; };
    h.Connected = [this] { return connected; };
    h.UploadSpeedText = [] { return std::string("0 b/s"); };
  }
  TSecondTimer timer;
  Recorder rec;
  TAccountState state = asFree;
  int waitSeconds = 0;
  bool connected = true;
};

// Over 101 ticks the flush fires at 26, then every 25 ticks: 51, 76 and 101. The rest cycle fires
// on multiples of 21: 21, 42, 63 and 84. Its next one, 105, lies past the last tick.
TEST_F(SecondTimer, SegmentMapsAreFlushedOnThe26thTickThenEvery25AndTheRestCycleEvery21) {
  for (int i = 0; i < 101; ++i) timer.Tick();
  EXPECT_EQ(rec.flushes, (std::vector<long long>{26, 51, 76, 101}));
  EXPECT_EQ(rec.rests, (std::vector<long long>{21, 42, 63, 84}));
}

// The reset comes after 20 ticks, so the 26-tick wait starts over. That gives 20 + 26 = 46 as the
// only flush within the 50 ticks; the next would be at 71.
TEST_F(SecondTimer, PausingRestartsTheSegmentMapCount) {
  for (int i = 0; i < 20; ++i) timer.Tick();
  timer.ResetSegmentMapCounter();  // as a pause does, after rewriting the maps itself
  for (int i = 0; i < 30; ++i) timer.Tick();
  // 20 ticks, then the count starts over: the next flush comes 26 ticks after the pause.
  EXPECT_EQ(rec.flushes, (std::vector<long long>{46}));
}

// Ticks() already reads 1 while the first tick runs RefreshActions, so the count is raised before
// that hook. The nested Tick counts nothing: after two outer ticks both counters read 2, not 3.
TEST_F(SecondTimer, ATickCalledFromInsideATickDoesNothing) {
  int inner = 0;
  timer.Hooks.RefreshActions = [&] {
    // A modal box inside a step keeps the event loop running, and the timer fires again.
    if (timer.Ticks() == 1) {
      timer.Tick();
      ++inner;
    }
  };
  timer.Tick();
  timer.Tick();
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(timer.Ticks(), 2);
  EXPECT_EQ(timer.SegmentMapCounter(), 2);
}

// While the closing flag is set, Tick returns before it counts or runs any step. The flag is set
// back to false before the checks, so later tests in this process start with it cleared.
TEST_F(SecondTimer, NothingRunsWhileTheProgramCloses) {
  SetClosing(true);
  timer.Tick();
  SetClosing(false);
  EXPECT_EQ(timer.Ticks(), 0);
  EXPECT_TRUE(rec.speedTicks.empty());
}

// An exception from one step is kept inside that step. With two hooks throwing on every tick, the
// flush, the rest cycle, the periodic checks and the speed sampling still run their full counts.
TEST_F(SecondTimer, AFailingStepCostsTheOtherStepsNothing) {
  // Steps before and after the durability steps fail on every tick.
  timer.Hooks.RefreshFileInfo = [] { throw std::runtime_error("broken panel"); };
  timer.Hooks.CheckStalledDownloads = [] { throw std::runtime_error("broken stall check"); };
  int flushes = 0, restCycles = 0, periodic = 0;
  timer.Hooks.FlushSegmentMaps = [&] { ++flushes; };
  timer.Hooks.RestCycleTick = [&] { ++restCycles; };
  timer.Hooks.PeriodicChecks = [&] { ++periodic; };
  for (int i = 0; i < 26; ++i) timer.Tick();
  EXPECT_EQ(flushes, 1);     // on the 26th tick
  EXPECT_EQ(restCycles, 1);  // on the 21st
  EXPECT_EQ(periodic, 26);
  EXPECT_EQ(rec.speedTicks.size(), 26u);

  // A flush that fails is tried again 25 ticks later, not on every tick.
  timer.Hooks.FlushSegmentMaps = [&] {
    ++flushes;
    throw std::runtime_error("disk full");
  };
  for (int i = 0; i < 50; ++i) timer.Tick();
  EXPECT_EQ(flushes, 3);
}

// While the account is logging in, the speed sampling hook is skipped. The speed panel gets the
// SNotVexa text followed by the upload text, and the service wait is cleared, not counted.
TEST_F(SecondTimer, WhileLoggingInNoSpeedIsSampledAndThePanelSaysNotVexa) {
  state = asLoggingIn;
  timer.Tick();
  EXPECT_TRUE(rec.speedTicks.empty());
  ASSERT_EQ(rec.panel1.size(), 1u);
  EXPECT_EQ(rec.panel1.back(), Text("SNotVexa") + "; U: 0 b/s");
  EXPECT_EQ(rec.serviceClears, 1);
  EXPECT_EQ(rec.serviceCounts, 0);
}

TEST_F(SecondTimer, SpeedsSumTheDownloadingItemsOfTheQueue) {
  // Each item has one sample of 1000 in slot 0, SampleIndex 1 and one second of downloading, so
  // AverageSpeed has data to work with. Only a and c, the items in fsDownloading, are repainted
  // and added to the total; b is paused and skipped.
  TFileData a(nullptr, "a"), b(nullptr, "b"), c(nullptr, "c");
  a.State = fsDownloading;
  b.State = fsPaused;
  c.State = fsDownloading;
  for (auto* item : {&a, &b, &c}) {
    item->SecondsDownloading = 1;
    item->Samples[0] = 1000;
    item->SampleIndex = 1;
  }
  std::vector<int> repainted;
  timer.Hooks.UrlListItems = [&] { return std::vector<TFileData*>{&a, &b, &c}; };
  // FileId[0] is the single letter of each id, so repainted records which items were repainted and
  // in what order.
  timer.Hooks.Repaint = [&](TFileData& item) { repainted.push_back(item.FileId[0]); };
  double indicatorSample = 0;
  timer.Hooks.UpdateIndicator = [&](double sample, int) { indicatorSample = sample; };
  timer.UpdateSpeeds();
  EXPECT_EQ(repainted, (std::vector<int>{'a', 'c'}));
  EXPECT_DOUBLE_EQ(timer.TotalSpeed(), a.AverageSpeed() + c.AverageSpeed());
  EXPECT_EQ(rec.panel1.back(), SpeedPanelText(true, timer.TotalSpeed(), "0 b/s"));
  EXPECT_DOUBLE_EQ(indicatorSample, timer.TotalSpeed());

  // With no item downloading, the download side of the panel reads n/a, and the indicator is given
  // -1 instead of a speed.
  a.State = c.State = fsPaused;
  timer.UpdateSpeeds();
  EXPECT_EQ(rec.panel1.back(), "D: n/a; U: 0 b/s");
  EXPECT_DOUBLE_EQ(indicatorSample, -1);
}

// The speed panel's text: the rounded download total as a byte count with the unit "b", then the
// upload side's text.
TEST(SpeedPanel, ShowsTheDownloadTotalAndTheUploadText) {
  // The total 511.6 rounds to 512 b/s. The total 1536.4 rounds to 1536, which is 1.5 × 1024 and
  // shows as 1.5 kb/s. The total 3.5 × 1048576 is 3.5 × 1024² and shows as 3.5 Mb/s. When
  // downloading is false the total is ignored and the download side reads n/a.
  const struct {
    bool downloading;
    double total;
    const char* upload;
    const char* text;
  } cases[] = {
      {true, 0, "0 b/s", "D: 0 b/s; U: 0 b/s"},
      {true, 511.6, "n/a", "D: 512 b/s; U: n/a"},
      {true, 1536.4, "12 kb/s", "D: 1.5 kb/s; U: 12 kb/s"},
      {true, 3.5 * 1048576, "0 b/s", "D: 3.5 Mb/s; U: 0 b/s"},
      {false, 5000, "1 kb/s", "D: n/a; U: 1 kb/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeedPanelText(c.downloading, c.total, c.upload), c.text) << c.total;
}

TEST_F(SecondTimer, TheServicePanelFollowsTheWaitAndTheConnection) {
  struct Case {
    TAccountState state;
    int wait;
    bool connected;
    std::optional<std::string> text;  // nullopt: the panel keeps its text
  };
  // An empty string expects exactly one call that clears the panel. The nullopt case, a free
  // account with a negative wait, expects no SetServiceText call at all on that tick.
  const Case cases[] = {
      {asFree, 125, true, FormatWaitText(125)},
      {asNotLoggedIn, 0, true, ""},
      {asNotLoggedIn, 0, false, Text("SNoInternet")},
      {asFree, -150, true, std::nullopt},
      {asVexa, 30, true, ""},
      {asVexa, 0, false, Text("SNoInternet")},
      {asLoggingIn, 0, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.wait));
    // Cleared for each case, so the size check counts only the calls made on this case's tick.
    rec.panel2.clear();
    state = c.state;
    waitSeconds = c.wait;
    connected = c.connected;
    timer.Tick();
    if (c.text) {
      ASSERT_EQ(rec.panel2.size(), 1u);
      EXPECT_EQ(rec.panel2.back(), *c.text);
    } else {
      EXPECT_TRUE(rec.panel2.empty());
    }
  }
}

// The sequences hold one call per tick across all six ticks. The warning image is 30 on the first
// tick, which has no warnings, then alternates 29 and 30 over the four warning ticks, and is 30
// again once warnings stop. The trial image steps 20, 21, 22, then goes to 19 and continues from
// there.
TEST_F(SecondTimer, WarningIconBlinksOnlyWhileThereAreWarningsAndTheTrialImageCycles) {
  bool warnings = false;
  timer.Hooks.HasWarnings = [&] { return warnings; };
  std::vector<int> warningImages, trialImages;
  timer.Hooks.SetWarningImage = [&](int i) { warningImages.push_back(i); };
  timer.Hooks.SetTrialImage = [&](int i) { trialImages.push_back(i); };
  timer.Tick();
  warnings = true;
  for (int i = 0; i < 4; ++i) timer.Tick();
  warnings = false;
  timer.Tick();
  EXPECT_EQ(warningImages, (std::vector<int>{30, 29, 30, 29, 30, 30}));
  EXPECT_EQ(trialImages, (std::vector<int>{20, 21, 22, 19, 20, 21}));
}

TEST(IndicatorImages, AlternateByTierAndKeepThePhaseOnATierChange) {
  // The arguments are state, current image and blinking. Without blinking, asVexa stays at 0. With
  // blinking, it goes from 0 to 2 and then alternates between 2 and 1.
  EXPECT_EQ(NextIndicatorImage(asVexa, 0, false), 0);
  EXPECT_EQ(NextIndicatorImage(asVexa, 0, true), 2);
  EXPECT_EQ(NextIndicatorImage(asVexa, 2, true), 1);
  EXPECT_EQ(NextIndicatorImage(asVexa, 1, true), 2);
  EXPECT_EQ(NextIndicatorImage(asFree, 5, true), 4);
  EXPECT_EQ(NextIndicatorImage(asNotLoggedIn, 4, true), 8);
  EXPECT_EQ(NextIndicatorImage(asLoggingIn, 2, true), 6);
  EXPECT_EQ(IndicatorImageForState(asFree, 2), 5);
  EXPECT_EQ(IndicatorImageForState(asVexa, 7), 1);
}

TEST(TrafficModes, PresetsMoveOnlyValuesOutsideTheirBand) {
  struct Case {
    char mode;
    TTrafficValues in, out;
  };
  // Each case is a mode, an input pair and the expected pair. A case whose output equals its
  // input, such as Green {2,5}, Red {2,2} or Yellow {2,3}, is a pair that the preset leaves alone.
  const Case cases[] = {
      {'G', {1, 1}, {3, 3}}, {'G', {2, 3}, {3, 3}}, {'G', {3, 3}, {3, 3}}, {'G', {2, 5}, {2, 5}},
      {'R', {4, 4}, {1, 4}}, {'R', {4, 5}, {1, 3}}, {'R', {2, 3}, {1, 3}}, {'R', {2, 2}, {2, 2}},
      {'Y', {1, 1}, {2, 3}}, {'Y', {4, 5}, {2, 4}}, {'Y', {1, 3}, {2, 3}}, {'Y', {3, 5}, {2, 4}},
      {'Y', {2, 3}, {2, 3}}, {'Y', {8, 8}, {2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.mode) + " " + std::to_string(c.in.ThreadPerFile) + "," +
                 std::to_string(c.in.MaxDownloadFiles));
    // Any mode other than G or R falls through to TrafficYellow.
    const TTrafficValues out = c.mode == 'G' ? TrafficGreen(c.in) : c.mode == 'R' ? TrafficRed(c.in) : TrafficYellow(c.in);
    EXPECT_EQ(out.ThreadPerFile, c.out.ThreadPerFile);
    EXPECT_EQ(out.MaxDownloadFiles, c.out.MaxDownloadFiles);
  }
  EXPECT_EQ(TrafficImage({2, 2}), 31);
  EXPECT_EQ(TrafficImage({2, 3}), 32);
  EXPECT_EQ(TrafficImage({3, 3}), 33);
}

TEST(SegmentMap, ColumnsShowTheSegmentUnderTheirCentre) {
  // Fewer segments than columns: each segment spans several columns.
  std::vector<bool> bits = {true, false};
  // Columns 0 and 9 are outside the inner range. Each inner column takes the segment under its
  // centre, so columns 1 to 4 show segment 0, which is written, and columns 5 to 8 show segment 1.
  auto runs = SegmentMapRuns(bits, 10);  // inner columns 1..8
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].X1, 1);
  EXPECT_EQ(runs[0].X2, 4);
  EXPECT_TRUE(runs[0].Written);
  EXPECT_EQ(runs[1].X1, 5);
  EXPECT_EQ(runs[1].X2, 8);
  EXPECT_FALSE(runs[1].Written);
  // Millions of segments: 64-bit arithmetic, every index inside the map.
  const std::int64_t n = 3'000'000'000LL / 4096 * 4;
  for (int x = 1; x <= 998; ++x) {
    const auto s = SegmentAtColumn(n, 1000, x);
    ASSERT_GE(s, 0);
    ASSERT_LT(s, n);
  }
  EXPECT_EQ(SegmentAtColumn(n, 1000, 998), n * 1995 / 1996);
  // Nothing to draw: no segments, or no inner column.
  EXPECT_TRUE(SegmentMapRuns({}, 100).empty());
  EXPECT_TRUE(SegmentMapRuns(bits, 2).empty());
  // A width of 2 leaves no inner column, but DrawSegmentMap still returns an image of the
  // requested width.
  EXPECT_EQ(DrawSegmentMap(bits, 2, 2).width(), 2);
  const QImage image = DrawSegmentMap(bits, 10, 6);
  // Pixel (2,3) lies over segment 0's run, (7,3) lies over segment 1's run, and the corner (0,0)
  // is outside the inner columns.
  EXPECT_EQ(image.pixelColor(2, 3), QColor(Qt::blue));
  EXPECT_EQ(image.pixelColor(7, 3), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
}

TEST(MoveSelected, ABlockAtTheEdgeStaysAndEveryOtherSelectedRowMovesByOne) {
  struct Case {
    std::vector<bool> selected;
    std::vector<int> up, down;
  };
  // Each vector is the new order of the old row indices. In case 1, moving up, rows 0 and 1 form a
  // block at the top edge and stay, while row 3 moves above row 2, giving {0,1,3,2}. Moving down,
  // row 3 stays at the bottom and rows 0 and 1 each move down past row 2, giving {2,0,1,3}.
  const Case cases[] = {
      {{true, true, false, true}, {0, 1, 3, 2}, {2, 0, 1, 3}},
      {{false, false, true, true}, {0, 2, 3, 1}, {0, 1, 2, 3}},
      {{false, true, false, true}, {1, 0, 3, 2}, {0, 2, 1, 3}},
      {{true, false, false, false}, {0, 1, 2, 3}, {1, 0, 2, 3}},
      {{false, false, false, false}, {0, 1, 2, 3}, {0, 1, 2, 3}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MoveSelectedUpOrder(c.selected), c.up);
    EXPECT_EQ(MoveSelectedDownOrder(c.selected), c.down);
  }
}

}  // namespace
}  // namespace qv
