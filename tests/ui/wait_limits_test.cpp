// The limits on the waits of the tests themselves: a dialog that never comes, a dialog nobody answers,
// a dialog left open and a join that never ends each fail, naming what was waited for, instead of
// holding the test until CTest's time-out.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/qt/dialog_guard.h"
#include "support/qt_app.h"
#include "support/wait_limit.h"

namespace {

using namespace std::chrono_literals;

class TNamedDialog : public QDialog {};

QApplication& App() { return qvtest::OffscreenApp("ui_wait_limits_test"); }

void RunEvents(std::chrono::milliseconds ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(WaitLimits, AnAnswerForADialogThatNeverComesFailsNamingTheDialog) {
  App();
  bool acted = false;
  EXPECT_NONFATAL_FAILURE(
      {
        qvtest::WhenModal<TNamedDialog>([&](TNamedDialog*) { acted = true; }, 200ms);
        RunEvents(600ms);
      },
      "waiting for the modal dialog (anonymous namespace)::TNamedDialog to come up");
  EXPECT_FALSE(acted);
  // The hook is gone: nothing is left to fail at the end of the test.
  qvtest::CloseLeftDialogs();
}

TEST(WaitLimits, AModalDialogNobodyAnswersIsClosedAndNamed) {
  App();
  const auto old = qvtest::SetUnansweredDialogLimit(300ms);
  TNamedDialog dialog;
  dialog.setObjectName("Unanswered");
  dialog.setWindowTitle("Nobody clicks here");
  int result = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(result = dialog.exec(), "\"Unanswered\" titled \"Nobody clicks here\" stayed open");
  qvtest::SetUnansweredDialogLimit(old);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_LT(std::chrono::steady_clock::now() - start, qvtest::kWaitLimit);
}

TEST(WaitLimits, ADialogLeftShowingIsClosedAndNamed) {
  App();
  QDialog dialog;
  dialog.setObjectName("LeftOpen");
  dialog.show();
  EXPECT_NONFATAL_FAILURE(qvtest::CloseLeftDialogs(), "\"LeftOpen\" was still open at the end of the test");
  EXPECT_FALSE(dialog.isVisible());
}

TEST(WaitLimits, AnAnsweredDialogLeavesNothingBehind) {
  App();
  TNamedDialog dialog;
  qvtest::WhenShown(dialog, [&] { dialog.accept(); });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  qvtest::WhenModal<TNamedDialog>([](TNamedDialog* d) { d->reject(); });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST(WaitLimitsDeathTest, AJoinThatNeverEndsEndsTheProgramNamingIt) {
  EXPECT_EXIT(
      {
        std::atomic<bool> never{false};
        std::thread stuck([&] {
          while (!never) std::this_thread::sleep_for(10ms);
        });
        qvtest::JoinWithin(stuck, "the stuck worker", 200ms);
      },
      testing::ExitedWithCode(1), "gave up after [0-9.]+ s waiting for the stuck worker");
}

}  // namespace
