// The scheduler's dialogs driven offscreen: the week days and times round trip, a wrong time keeps the
// dialog open, and the confirmation counts down to "go ahead" by itself or is cancelled, without a loop
// of its own.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "daily_form_fixture.h"
#include "engine/core/texts.h"
#include "ui/common/message_boxes.h"
#include "ui/scheduler/scheduler_dialog.h"
#include "ui/scheduler/shutdown_confirm_dialog.h"

namespace qv {
namespace {

class SchedulerDialogs : public testing::Test {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_scheduler_dialogs_test");
    SetMessageBoxHandler([this](TBoxIcon, const std::string& text, int) {
      boxes.push_back(text);
      return static_cast<int>(mbOK);
    });
  }
  void TearDown() override { SetMessageBoxHandler({}); }
  std::vector<std::string> boxes;
};

TEST_F(SchedulerDialogs, FrameShowsAndReadsTheSchedule) {
  TSchedulerDialog dialog;
  TSchedule schedule = TextToSchedule("65,540,1325");  // Monday and Sunday, 9:00 to 22:05
  bool monday = false, tuesday = true, sunday = false;
  QString from, to;
  qvtest::WhenShown(dialog, [&] {
    monday = dialog.Frame()->WeekDay(0)->isChecked();
    tuesday = dialog.Frame()->WeekDay(1)->isChecked();
    sunday = dialog.Frame()->WeekDay(6)->isChecked();
    from = dialog.Frame()->TimeFromEdit()->text();
    to = dialog.Frame()->TimeToEdit()->text();
    dialog.Frame()->WeekDay(1)->setChecked(true);
    dialog.Frame()->TimeToEdit()->setText("23:30");
    dialog.OkBtn()->click();
  });
  ASSERT_TRUE(dialog.Execute(schedule));
  EXPECT_TRUE(monday && sunday);
  EXPECT_FALSE(tuesday);
  EXPECT_EQ(from.trimmed(), "9:00");
  EXPECT_EQ(to.trimmed(), "22:05");
  EXPECT_EQ(ScheduleToText(schedule), "67,540,1410");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SchedulerDialogs, WrongTimeKeepsTheDialogOpenAndChangesNothing) {
  TSchedulerDialog dialog;
  TSchedule schedule = TextToSchedule("1,60,120");
  bool stillOpen = false;
  qvtest::WhenShown(dialog, [&] {
    dialog.Frame()->TimeFromEdit()->setText("25:00");
    dialog.OkBtn()->click();
    stillOpen = dialog.isVisible();
    dialog.CancelBtn()->click();
  });
  EXPECT_FALSE(dialog.Execute(schedule));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(boxes, std::vector<std::string>{Text("SInvalidTimeValue")});
  EXPECT_EQ(ScheduleToText(schedule), "1,60,120");
}

// Runs the event loop until `done` or the limit; false when the limit came first.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

TEST_F(SchedulerDialogs, ConfirmationCountsDownToGoAheadWithoutHoldingTheCaller) {
  TShutdownConfirmDialog dialog;
  dialog.SetStepMs(5);
  std::vector<bool> answers;
  dialog.Ask(true, [&](bool go) { answers.push_back(go); });
  // Asked, not answered: the caller goes on at once, with the question on the screen.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(dialog.MsgLabel()->text().toStdString(), Text("SSleepAlert"));
  EXPECT_EQ(dialog.ShutdownBtn()->text().toStdString(), Text("SSleep"));
  EXPECT_EQ(dialog.SecLabel()->text().toStdString(),
            TextFmt("SSleepWillBe", {TShutdownConfirmDialog::kCountdownSeconds}));
  ASSERT_TRUE(PumpUntil([&] { return !answers.empty(); })) << "the countdown did not end";
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.ProgressBar()->value(), TShutdownConfirmDialog::kCountdownSeconds);
  EXPECT_EQ(dialog.SecLabel()->text().toStdString(), TextFmt("SSleepWillBe", {0}));
}

TEST_F(SchedulerDialogs, ConfirmationCancelledOrWithdrawn) {
  TShutdownConfirmDialog dialog;
  std::vector<bool> answers;
  dialog.Ask(false, [&](bool go) { answers.push_back(go); });
  EXPECT_EQ(dialog.ShutdownBtn()->text().toStdString(), Text("SShutdown"));
  dialog.CancelBtn()->click();
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_FALSE(dialog.isVisible());

  // Withdrawn: closed, and its answer never comes.
  dialog.SetStepMs(5);
  dialog.Ask(true, [&](bool go) { answers.push_back(go); });
  dialog.Withdraw();
  EXPECT_FALSE(dialog.isVisible());
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(answers, std::vector<bool>{false});
}

}  // namespace
}  // namespace qv
