#include "support/qt/dialog_guard.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <list>
#include <utility>

namespace qvtest {
namespace {

using Clock = std::chrono::steady_clock;

void CloseWidget(QWidget& w) {
  if (auto* dialog = qobject_cast<QDialog*>(&w)) {
    dialog->reject();
  } else {
    w.close();
  }
  // A dialog that refuses to close (busy, say) must not keep the test in its loop.
  if (w.isVisible()) w.hide();
}

// One waiting answer: polls for its widget from the event loop until it comes or the limit runs out.
struct THook {
  std::string What;
  std::function<QWidget*()> Find;
  std::function<void(QWidget*)> Act;
  std::chrono::milliseconds Limit;
  Clock::time_point Deadline;
  QPointer<QTimer> Timer;
};

// The state of the program's one guard. Hooks and the guard's timer are children of the application,
// so they go with it; a new application starts afresh.
struct TGuardState {
  QPointer<QApplication> App;
  QPointer<QTimer> Watch;
  QPointer<QWidget> Modal;  // the active modal widget at the last look
  Clock::time_point ModalSince;
  std::chrono::milliseconds ModalLimit = kWaitLimit;
  std::list<std::shared_ptr<THook>> Hooks;
};

TGuardState& State() {
  static TGuardState state;
  return state;
}

void DropHook(const std::shared_ptr<THook>& hook) {
  if (hook->Timer) {
    hook->Timer->stop();
    hook->Timer->deleteLater();
  }
  State().Hooks.remove(hook);
}

void PollHook(const std::shared_ptr<THook>& hook) {
  if (QWidget* w = hook->Find()) {
    DropHook(hook);
    hook->Act(w);
    return;
  }
  if (Clock::now() >= hook->Deadline) {
    DropHook(hook);
    ADD_FAILURE() << "gave up after " << SecondsText(hook->Limit) << " waiting for " << hook->What
                  << " to come up";
  }
}

void AddHook(std::string what, std::function<QWidget*()> find, std::function<void(QWidget*)> act,
             std::chrono::milliseconds limit) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    ADD_FAILURE() << "no application to show " << what;
    return;
  }
  GuardDialogs(*app);
  auto hook = std::make_shared<THook>(
      THook{std::move(what), std::move(find), std::move(act), limit, Clock::now() + limit, new QTimer(app)});
  State().Hooks.push_back(hook);
  hook->Timer->setInterval(10);
  std::weak_ptr<THook> weak = hook;
  QObject::connect(hook->Timer, &QTimer::timeout, [weak] {
    if (auto h = weak.lock()) PollHook(h);
  });
  hook->Timer->start();
}

// Closes a modal widget that nobody answered within the limit.
void WatchModal() {
  TGuardState& s = State();
  QWidget* modal = QApplication::activeModalWidget();
  const auto now = Clock::now();
  if (modal != s.Modal.data()) {
    s.Modal = modal;
    s.ModalSince = now;
    return;
  }
  if (!modal || now - s.ModalSince < s.ModalLimit) return;
  ADD_FAILURE() << "the dialog " << DescribeDialog(*modal) << " stayed open " << SecondsText(s.ModalLimit)
                << " with nobody answering it; the test closed it";
  s.Modal = nullptr;
  CloseWidget(*modal);
}

class TEndOfTest : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    CloseLeftDialogs();
  }
};

}  // namespace

void GuardDialogs(QApplication& app) {
  TGuardState& s = State();
  if (s.App == &app) return;
  s.App = &app;
  s.Hooks.clear();
  s.Modal = nullptr;
  auto* watch = new QTimer(&app);
  watch->setInterval(100);
  QObject::connect(watch, &QTimer::timeout, [] { WatchModal(); });
  watch->start();
  s.Watch = watch;
  static const bool listening = [] {
    // gtest owns and deletes its listeners.
    testing::UnitTest::GetInstance()->listeners().Append(new TEndOfTest);
    return true;
  }();
  (void)listening;
}

std::chrono::milliseconds SetUnansweredDialogLimit(std::chrono::milliseconds limit) {
  return std::exchange(State().ModalLimit, limit);
}

std::string DescribeDialog(const QWidget& dialog) {
  std::string text = dialog.metaObject()->className();
  if (!dialog.objectName().isEmpty()) text += " \"" + dialog.objectName().toStdString() + "\"";
  if (!dialog.windowTitle().isEmpty()) text += " titled \"" + dialog.windowTitle().toStdString() + "\"";
  return text;
}

void CloseLeftDialogs() {
  TGuardState& s = State();
  for (const auto& hook : std::list<std::shared_ptr<THook>>(s.Hooks)) {
    DropHook(hook);
    ADD_FAILURE() << "the test ended while it still waited for " << hook->What;
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !qobject_cast<QDialog*>(w)) continue;
    ADD_FAILURE() << "the dialog " << DescribeDialog(*w) << " was still open at the end of the test";
    CloseWidget(*w);
  }
}

void WhenModalWidget(std::string what, std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act,
                     std::chrono::milliseconds limit) {
  AddHook(
      std::move(what),
      [match = std::move(match)]() -> QWidget* {
        QWidget* w = QApplication::activeModalWidget();
        return w && match(w) ? w : nullptr;
      },
      std::move(act), limit);
}

void WhenShown(QWidget& dialog, std::function<void()> act, std::chrono::milliseconds limit) {
  QPointer<QWidget> target = &dialog;
  AddHook(
      "the dialog " + DescribeDialog(dialog),
      [target]() -> QWidget* { return target && target->isVisible() ? target.data() : nullptr; },
      [act = std::move(act)](QWidget*) { act(); }, limit);
}

}  // namespace qvtest
