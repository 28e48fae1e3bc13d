// Sleep after the downloads in the main window: the confirmation counts down beside the one-second
// tick, so the status bar and every other duty of the tick go on meanwhile, and the power call runs away
// from the window's thread, with a stand-in desktop instead of the machine's own suspend.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <atomic>
#include <mutex>
#include <thread>

#include "daily_form_fixture.h"
#include "engine/core/texts.h"
#include "engine/download/download_manager.h"
#include "platform/desktop.h"
#include "ui/commands/command_side.h"
#include "ui/commands/second_timer.h"
#include "ui/scheduler/scheduler_side.h"
#include "ui/scheduler/shutdown_confirm_dialog.h"

namespace qv {
namespace {

// Records the power calls and the thread they came on, and refuses them as a desktop without rights
// would.
class StandInDesktop : public platform::DesktopBackend {
 public:
  bool Open(const std::string&, platform::TLateFailure) override { return true; }
  bool Reveal(const std::string&, platform::TLateFailure) override { return true; }
  platform::PowerResult Suspend() override {
    std::lock_guard lock(mutex);
    calls.push_back("suspend");
    thread = std::this_thread::get_id();
    return {false, "busctl: Call failed: Interactive authentication required."};
  }
  platform::PowerResult PowerOff() override {
    std::lock_guard lock(mutex);
    calls.push_back("poweroff");
    return {true, ""};
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
  std::mutex mutex;
  std::vector<std::string> calls;
  std::thread::id thread;
};

class PowerAfterDownloads : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_scheduler_power_test");
    desktop = std::make_shared<StandInDesktop>();
    platform::SetDesktopBackend(desktop);
    MakeForm();
  }
  void TearDown() override {
    qvtest::DailyForm::TearDown();
    platform::SetDesktopBackend(nullptr);
  }
  TFileData& Downloading(const std::string& id) {
    EXPECT_TRUE(Side().Manager().Add(id));
    TFileData* item = Side().Manager().FindById(id);
    item->State = fsDownloading;
    Side().Lists().AddFile(*item, false);
    return *item;
  }
  std::shared_ptr<StandInDesktop> desktop;
};

TEST_F(PowerAfterDownloads, TheStatusBarTicksOnThroughTheCountdownAndTheRefusalSaysWhy) {
  TFileData& item = Downloading("a1");
  form->Action("ShutdownSleepAction")->trigger();
  ASSERT_TRUE(form->Action("ShutdownSleepAction")->isChecked());
  item.State = fsDone;
  TShutdownConfirmDialog& dialog = form->Scheduler()->ConfirmDialog();
  TSecondTimer& timer = form->Commands()->Timer();

  // The 30th tick asks; the tick that asked has returned.
  for (int i = 0; i < 30 && !dialog.isVisible(); ++i) timer.Tick();
  ASSERT_TRUE(dialog.isVisible());
  EXPECT_TRUE(desktop->Calls().empty());

  // With the question open, every further tick runs all of its duties: the speed panel is written anew.
  QLabel* speeds = form->StatusPanel(1);
  ASSERT_NE(speeds, nullptr);
  const long long before = timer.Ticks();
  for (int i = 0; i < 3; ++i) {
    speeds->setText("stale");
    timer.Tick();
    EXPECT_NE(speeds->text().toStdString(), "stale") << "tick " << i;
  }
  EXPECT_EQ(timer.Ticks(), before + 3);
  EXPECT_TRUE(dialog.isVisible());

  // The countdown ends by itself; the suspend runs on a thread of its own, and its refusal is shown in
  // the words of the tool, and the mode goes back to none.
  dialog.SetStepMs(5);
  ASSERT_TRUE(RunUntil([&] { return !errors.empty(); })) << "no answer from the power call";
  EXPECT_EQ(desktop->Calls(), std::vector<std::string>{"suspend"});
  EXPECT_NE(desktop->thread, std::this_thread::get_id());
  EXPECT_NE(errors[0].find("Interactive authentication required"), std::string::npos) << errors[0];
  EXPECT_TRUE(form->Action("ShutdownNoneAction")->isChecked());
  EXPECT_FALSE(dialog.isVisible());
}

// The status bar's fourth panel shows the action after the downloads: a still image while there is
// none, and while one is set a small animation that steps on with every second.
TEST_F(PowerAfterDownloads, TheFourthPanelShowsTheModeAndStepsItsImageEverySecond) {
  QLabel* panel = form->StatusPanel(3);
  ASSERT_NE(panel, nullptr);
  TSecondTimer& timer = form->Commands()->Timer();
  auto shown = [&] { return std::pair{panel->property("ImageIndex").toInt(), panel->pixmap().toImage()}; };
  auto blank = [](const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) != 0) return false;
    return true;
  };

  timer.Tick();
  const auto [idle, idleImage] = shown();
  EXPECT_EQ(idle, 27);
  EXPECT_FALSE(idleImage.isNull());
  EXPECT_TRUE(blank(idleImage));

  Downloading("a1");
  form->Action("ShutdownSleepAction")->trigger();  // shown at once, before the next second
  std::vector<std::pair<int, QImage>> steps{shown()};
  for (int i = 0; i < 3; ++i) {
    timer.Tick();
    steps.push_back(shown());
  }
  std::vector<int> indexes;
  for (const auto& [index, image] : steps) {
    indexes.push_back(index);
    EXPECT_EQ(image.size(), QSize(16, 16)) << index;
    EXPECT_FALSE(blank(image)) << index;
  }
  EXPECT_EQ(indexes, (std::vector<int>{24, 25, 26, 24}));
  EXPECT_NE(steps[0].second, steps[1].second);
  EXPECT_NE(steps[1].second, steps[2].second);
  EXPECT_EQ(steps[0].second, steps[3].second);

  form->Action("ShutdownNoneAction")->trigger();
  EXPECT_EQ(shown().first, 27);
  EXPECT_TRUE(blank(shown().second));
}

TEST_F(PowerAfterDownloads, ADownloadStartedDuringTheCountdownKeepsTheComputerOn) {
  TFileData& item = Downloading("a1");
  form->Action("ShutdownOffAction")->trigger();
  item.State = fsDone;
  TShutdownConfirmDialog& dialog = form->Scheduler()->ConfirmDialog();
  TSecondTimer& timer = form->Commands()->Timer();
  for (int i = 0; i < 30 && !dialog.isVisible(); ++i) timer.Tick();
  ASSERT_TRUE(dialog.isVisible());

  Downloading("b2");
  dialog.ShutdownBtn()->click();
  EXPECT_FALSE(dialog.isVisible());
  RunUntil([] { return false; }, 200);
  EXPECT_TRUE(desktop->Calls().empty());
  EXPECT_TRUE(form->Action("ShutdownOffAction")->isChecked());
}

// Sleep or shutdown chosen while nothing downloads is refused with a warning. The Options menu and
// panel 3's pop-up (they share the three commands) then show the mode in force, never the refused
// one, and the next downloads end with the question only when a mode really is in force.
TEST_F(PowerAfterDownloads, ARefusedModeIsNeverShownAsChosen) {
  struct Case {
    const char* what;
    const char* inForce;
    const char* chosen;
    const char* warning;
  };
  const Case cases[] = {
      {"sleep, none in force", "ShutdownNoneAction", "ShutdownSleepAction", "SCanNotSwitchSleep"},
      {"shutdown, none in force", "ShutdownNoneAction", "ShutdownOffAction", "SCanNotSwitchShutdown"},
      {"shutdown, sleep in force", "ShutdownSleepAction", "ShutdownOffAction", "SCanNotSwitchShutdown"},
  };
  const char* modes[] = {"ShutdownNoneAction", "ShutdownSleepAction", "ShutdownOffAction"};
  QMenu* popup = form->Menu("ShutdownPopup");
  ASSERT_NE(popup, nullptr);
  TShutdownConfirmDialog& dialog = form->Scheduler()->ConfirmDialog();
  // Only the tick's shutdown check: the queue's items here have no transfers behind them.
  TScheduler& scheduler = form->Scheduler()->Scheduler();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = std::to_string(++n);
    // The mode in force was chosen while a download ran; that download is paused now, so nothing runs.
    TFileData& earlier = Downloading("e" + tag);
    form->Action(c.inForce)->trigger();
    earlier.State = fsPaused;
    boxes.clear();

    form->Action(c.chosen)->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Icon, TBoxIcon::Warning);
    EXPECT_EQ(boxes[0].Text, Text(c.warning));
    for (const char* mode : modes) {
      const bool shown = std::string(mode) == c.inForce;
      EXPECT_EQ(form->Action(mode)->isChecked(), shown) << mode;
      for (QAction* item : popup->actions())
        if (item->objectName() == mode) EXPECT_EQ(item->isChecked(), shown) << "pop-up " << mode;
    }
    EXPECT_EQ(scheduler.ShutdownMode(), form->ShutdownMode);

    // A download runs and ends: the question comes at the next test only for a mode in force.
    TFileData& next = Downloading("n" + tag);
    for (int i = 0; i < 31; ++i) scheduler.CheckShutdown();
    next.State = fsDone;
    for (int i = 0; i < 31 && !dialog.isVisible(); ++i) scheduler.CheckShutdown();
    EXPECT_EQ(dialog.isVisible(), std::string(c.inForce) != "ShutdownNoneAction");
    form->Action("ShutdownNoneAction")->trigger();
    EXPECT_FALSE(dialog.isVisible());
  }
  EXPECT_TRUE(desktop->Calls().empty());
}

}  // namespace
}  // namespace qv
