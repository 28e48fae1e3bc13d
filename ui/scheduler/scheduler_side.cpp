#include "ui/scheduler/scheduler_side.h"

#include <QAction>
#include <QMetaObject>
#include <QLabel>
#include <QPainter>
#include <QTabWidget>
#include <cerrno>

#include "engine/core/closing_flag.h"
#include "engine/core/errors.h"
#include "engine/core/service_settings.h"
#include "engine/core/sys_error.h"
#include "engine/log/log.h"
#include "engine/service/connection_probe.h"
#include "engine/service/messages.h"
#include "platform/desktop.h"
#include "platform/process.h"
#include "ui/app/main_form.h"
#include "ui/app/bind_action.h"
#include "ui/commands/command_side.h"
#include "ui/common/message_boxes.h"
#include "ui/common/message_window.h"
#include "ui/common/qv_application.h"
#include "ui/download/download_side.h"
#include "ui/scheduler/scheduler_dialog.h"
#include "ui/scheduler/shutdown_confirm_dialog.h"

namespace qv {
namespace {

// Panel 3's images: 27 no action after downloads; 24 to 26 the steps of a small animation while one is
// set (a moon rising).
QPixmap ShutdownImage(int index) {
  constexpr int size = 16;
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  if (index < TScheduler::kShutdownFirstImage || index > TScheduler::kShutdownLastImage) return pixmap;
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 60, 150));
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  const int step = index - TScheduler::kShutdownFirstImage;
  p.setBrush(QColor(250, 220, 80));
  p.drawEllipse(QRectF(4, 8 - step * 2, 7, 7));
  return pixmap;
}

}  // namespace

TSchedulerSide::TSchedulerSide(TMainForm& form)
    : QObject(&form), form_(form), downloads_(*form.Downloads()), powerReturn_(std::make_shared<TPowerReturn>()) {
  powerReturn_->Receiver = this;
  dialog_ = std::make_unique<TSchedulerDialog>(&form);
  confirm_ = std::make_unique<TShutdownConfirmDialog>(&form);
  BindHooks();
  BindActions();
  BindTimer();
  form_.Messages().Bind(KEL_CONNECTION_LOST, [this](platform::WPARAM w, platform::LPARAM) {
    scheduler_.KelConnectionLost(static_cast<long long>(w));
    return platform::LRESULT{0};
  });
}

TSchedulerSide::~TSchedulerSide() {
  {
    // A power call still on its way finds no one to answer.
    std::lock_guard lock(powerReturn_->Lock);
    powerReturn_->Receiver = nullptr;
  }
  confirm_->Withdraw();
  form_.Messages().Bind(KEL_CONNECTION_LOST, {});
  downloads_.Controller().Hooks.NoteActivity = {};
  downloads_.Controller().Hooks.CheckConnectionNow = {};
  if (TCommandSide* commands = form_.Commands()) commands->PeriodicChecks = {};
}

void TSchedulerSide::BindHooks() {
  TSchedulerHooks& h = scheduler_.Hooks;
  h.ScheduleText = [this] { return downloads_.Preferences.Scheduler; };
  h.QueueItems = [this] { return downloads_.Lists().ItemsOf(true); };
  h.PauseItems = [this](const std::vector<TFileData*>& items) { downloads_.Controller().PauseItems(items); };
  h.Repaint = [this](TFileData& item) { downloads_.Lists().UrlModel().RefreshItem(&item); };
  h.PostCheckJob = [this] { downloads_.Controller().PostCheckJob(); };
  h.SetShutdownImage = [this](int image) {
    if (QLabel* panel = form_.StatusPanel(3)) {
      panel->setProperty("ImageIndex", image);
      panel->setPixmap(ShutdownImage(image));
    }
  };
  h.ShowShutdownMode = [this](int) { ShowShutdownModeInForce(); };
  h.ConfirmShutdown = [this](bool sleep, std::function<void(bool)> answer) {
    confirm_->Ask(sleep, [answer = std::move(answer)](bool go) {
      // A countdown that ends while the program closes puts nothing to sleep.
      if (!IsClosing()) answer(go);
    });
  };
  h.WithdrawConfirmation = [this] { confirm_->Withdraw(); };
  h.SaveBeforePowerOff = [this] {
    downloads_.Manager().FlushSegmentMaps();
    form_.SaveSettings();
  };
  h.PowerCall = [this](int mode, std::function<void(const platform::PowerResult&)> done) {
    StartPowerCall(mode, std::move(done));
  };
  h.ShowWarning = [this](const std::string& text) { WarningBox(&form_, text); };
  h.ShowError = [](const std::string& text) { ShowApplicationError(text); };
  h.StartProbe = [this] {
    // The service's own host first: reaching it is what the program needs, and it answers also where
    // the outside probe hosts cannot be reached (a local service).
    std::vector<std::string> hosts{WebHost()};
    for (const auto& host : ProbeHosts()) hosts.push_back(host);
    return StartCheckConnection(form_.Handle(), KEL_CONNECTION_LOST, hosts);
  };
  h.ConnectedChanged = [this](bool connected) { form_.Connected = connected; };
  h.ProbeAnswered = [this](bool reachable) { downloads_.Controller().ConnectionChecked(reachable); };
  scheduler_.SetConnected(form_.Connected);
  downloads_.Controller().Hooks.NoteActivity = [this] { scheduler_.NoteActivity(); };
  downloads_.Controller().Hooks.CheckConnectionNow = [this] { return scheduler_.CheckConnectionNow(); };
}

void TSchedulerSide::BindActions() {
  auto bind = [this](const char* name, std::function<void()> body, bool enable = true) {
    BindAction(form_, name, std::move(body), enable, this);
  };
  bind("SchedulerDialogAction", [this] { SchedulerDialogActionExecute(); });
  // Enabled by the command states while the queue list is shown.
  bind("SchedulerAction", [this] { SchedulerActionExecute(); }, false);
  // The three are checkable: Qt moves the check mark to the chosen one before its handler runs, also
  // when the handler refuses the mode (nothing downloading) or fails. The marks are set again from the
  // mode in force after every choice, whatever became of it.
  auto bindMode = [&bind, this](const char* name, void (TScheduler::*choose)()) {
    bind(name, [this, choose] {
      struct Resync {
        TSchedulerSide& side;
        ~Resync() { side.ShowShutdownModeInForce(); }
      } resync{*this};
      (scheduler_.*choose)();
    });
  };
  bindMode("ShutdownNoneAction", &TScheduler::ShutdownNoneActionExecute);
  bindMode("ShutdownSleepAction", &TScheduler::ShutdownSleepActionExecute);
  bindMode("ShutdownOffAction", &TScheduler::ShutdownOffActionExecute);
}

void TSchedulerSide::ShowShutdownModeInForce() {
  const int mode = scheduler_.ShutdownMode();
  form_.ShutdownMode = mode;
  const char* names[] = {"ShutdownNoneAction", "ShutdownSleepAction", "ShutdownOffAction"};
  for (int i = 0; i < 3; ++i)
    if (QAction* action = form_.Action(names[i])) action->setChecked(i == mode);
}

void TSchedulerSide::BindTimer() {
  TCommandSide* commands = form_.Commands();
  if (!commands) return;
  // Each check on its own: one that fails does not keep the others from running.
  commands->PeriodicChecks = [this] {
    for (void (TScheduler::*check)() : {&TScheduler::CheckShutdown, &TScheduler::CheckScheduler,
                                        &TScheduler::CheckConnection}) {
      try {
        (scheduler_.*check)();
      } catch (const std::exception& e) {
        LogException("SchedulerSide", e);
      }
    }
  };
}

void TSchedulerSide::StartPowerCall(int mode, std::function<void(const platform::PowerResult&)> done) {
  auto back = powerReturn_;
  auto answer = std::make_shared<std::function<void(const platform::PowerResult&)>>(std::move(done));
  auto deliver = [back, answer](platform::PowerResult result) {
    std::lock_guard lock(back->Lock);
    if (!back->Receiver) return;
    QMetaObject::invokeMethod(
        back->Receiver, [answer, result] { (*answer)(result); }, Qt::QueuedConnection);
  };
  // The desktop's tools may wait for the system (or for a password) up to their time limit; the window
  // goes on meanwhile.
  const bool started = platform::StartThread(
      [mode, deliver] {
        platform::PowerResult result;
        try {
          result = mode == smSleep ? platform::DesktopSuspend() : platform::DesktopPowerOff();
        } catch (const std::exception& e) {
          result = {false, e.what()};
        }
        deliver(std::move(result));
      },
      0);
  if (!started) (*answer)({false, "the power call could not be started: " + SysErrorText(errno)});
}

void TSchedulerSide::FirstCheck() { scheduler_.CheckScheduler(); }

void TSchedulerSide::SchedulerDialogActionExecute() {
  TSchedule schedule = TextToSchedule(downloads_.Preferences.Scheduler);
  if (!dialog_->Execute(schedule)) return;
  downloads_.Preferences.Scheduler = ScheduleToText(schedule);
  form_.SaveSettings();
}

void TSchedulerSide::SchedulerActionExecute() {
  if (!form_.IsUrlListPage()) return;
  QAction* action = form_.Action("SchedulerAction");
  // The command is checkable: its mark has already flipped to the new value.
  const bool scheduled = action->isChecked();
  scheduler_.SetScheduled(downloads_.Lists().ItemsOf(true, true), scheduled);
  action->setChecked(scheduled);
}

}  // namespace qv
