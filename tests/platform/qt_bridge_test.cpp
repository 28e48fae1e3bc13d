/*
 * Tests that the bridge lets emulated window messaging run on Qt's event loop. SetUp builds an
 * offscreen QApplication and installs the bridge, and each test then drives its window procedures
 * only through app_->exec(). The cases are sends from a worker thread, sends that arrive while a
 * modal dialog runs its own nested loop, and a post and a timer queued before exec starts. Each
 * test ends the loop from inside a window procedure or with a queued exit, then checks the code
 * exec returned.
 */
#include "platform/qt_bridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/window.h"
#include "support/qt_app.h"
#include "support/test_env.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

class QtBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    app_ = qvtest::MakeOffscreenApp("qttest");
    InstallQtBridge();
    // A hang fails the test instead of blocking the run.
    QTimer::singleShot(20000, app_.get(), [] { ADD_FAILURE() << "event loop timed out"; QCoreApplication::exit(9); });
  }
  // Destroying the app after each test lets the next SetUp create a fresh one, since Qt allows
  // only one QApplication at a time.
  void TearDown() override { app_.reset(); }

  std::unique_ptr<QApplication> app_;
};

TEST_F(QtBridgeTest, WorkerSendsAreServedByQtsEventLoop) {
  constexpr int kCount = 20000;
  int handled = 0;
  HWND w = CreateWindow([&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg == WM_USER) ++handled;
    // exec returns this 5, which the test checks, so the result also proves the quit went through
    // the bridge.
    if (msg == WM_CLOSE) queue::PostQuitMessage(5);  // ends Qt's loop through the bridge
    // Each send can be matched to its own answer: the send with wp 7 must return 8.
    return static_cast<LRESULT>(wp) + 1;
  });
  std::atomic<int> wrong{0};
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i)
      if (SendMessage(w, WM_USER, i, 0) != i + 1) ++wrong;
    // Posted only after all sends have returned, so the loop cannot end before every WM_USER has
    // been handled.
    PostMessage(w, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(app_->exec(), 5);
  worker.join();
  // handled is a plain int, read only after the worker has joined; its count shows every send
  // reached the window procedure.
  EXPECT_EQ(handled, kCount);
  EXPECT_EQ(wrong.load(), 0);
  DestroyWindow(w);
}

TEST_F(QtBridgeTest, SendsAreServedInsideAModalDialog) {
  QDialog dialog;
  bool dialogReturned = false;
  std::atomic<bool> secondServed{false};
  HWND w = CreateWindow([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) {
      // The first send stays unanswered until this nested loop ends, and only the second send,
      // served inside it, accepts the dialog.
      dialog.exec();  // modal: its own nested loop
      dialogReturned = true;
      return 1;
    }
    if (msg == WM_USER + 1) {
      secondServed = true;
      dialog.accept();
      return 2;
    }
    return 0;
  });
  std::optional<LRESULT> first, second;
  std::thread a([&] {
    first = SendMessage(w, WM_USER, 0, 0);
    // The exit is queued only after the first send returns, so exec returns 0 only once the dialog
    // has closed.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  std::thread b([&] {
    while (!dialog.isVisible()) std::this_thread::sleep_for(1ms);
    // Sent only once the dialog is visible, so it must be served by the dialog's nested loop, not
    // the outer one.
    second = SendMessage(w, WM_USER + 1, 0, 0);
  });
  EXPECT_EQ(app_->exec(), 0);
  a.join();
  b.join();
  EXPECT_TRUE(dialogReturned);
  EXPECT_TRUE(secondServed);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  DestroyWindow(w);
}

TEST_F(QtBridgeTest, TimersAndPostsQueuedBeforeTheLoopRunsArrive) {
  int ticks = 0;
  bool posted = false;
  HWND w = CreateWindow([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_APP) posted = true;
    // The loop ends on the third tick, so a timer that fired only once would leave exec to the
    // 20-second guard.
    if (msg == WM_TIMER && ++ticks == 3) QCoreApplication::exit(0);
    return 0;
  });
  // The post and the timer are both queued before exec runs; the test checks both are delivered
  // once the loop starts.
  PostMessage(w, WM_APP, 0, 0);
  SetTimer(w, 1, 5ms);
  EXPECT_EQ(app_->exec(), 0);
  EXPECT_TRUE(posted);
  EXPECT_EQ(ticks, 3);
  DestroyWindow(w);
}

}  // namespace
