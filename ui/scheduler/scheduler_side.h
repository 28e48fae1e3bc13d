// TSchedulerSide binds the scheduler subsystem to the main window: it owns the subsystem's parts and wires them in.
//
// The scheduler, the action after downloads and the connection state bound to the main window: the
// Scheduler commands and dialog, the three after-download commands with the confirmation, status-bar
// panel 3, the probe's message and the tick's three checks. Made by the main window after its command
// side, freed before it.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

#include "ui/scheduler/scheduler.h"

namespace qv {

class TMainForm;
class TDownloadSide;
class TSchedulerDialog;
class TShutdownConfirmDialog;

class TSchedulerSide : public QObject {
 public:
  explicit TSchedulerSide(TMainForm& form);
  ~TSchedulerSide() override;

  TScheduler& Scheduler() { return scheduler_; }
  TSchedulerDialog& Dialog() { return *dialog_; }
  TShutdownConfirmDialog& ConfirmDialog() { return *confirm_; }

  // The deferred start-up's first look at the clock, before any restored item can start.
  void FirstCheck();
  void SchedulerDialogActionExecute();
  void SchedulerActionExecute();

 private:
  // Where a power call's thread hands its result back; cleared when the side goes.
  struct TPowerReturn {
    std::mutex Lock;
    QObject* Receiver = nullptr;
  };

  void BindHooks();
  void StartPowerCall(int mode, std::function<void(const platform::PowerResult&)> done);
  void BindActions();
  void BindTimer();
  // The after-download commands' check marks (the Options menu and panel 3's pop-up share them) and
  // the main window's copy of the mode, from the mode the scheduler holds.
  void ShowShutdownModeInForce();

  TMainForm& form_;
  TDownloadSide& downloads_;
  TScheduler scheduler_;
  std::unique_ptr<TSchedulerDialog> dialog_;
  std::unique_ptr<TShutdownConfirmDialog> confirm_;
  std::shared_ptr<TPowerReturn> powerReturn_;
};

}  // namespace qv
