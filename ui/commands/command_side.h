// TCommandSide binds the commands subsystem to the main window: it owns the subsystem's parts and wires them in.
//
// The main window's command side: the queue commands and their dialogs, the one-second timer with the
// status bar, the file-information panel, the tray icon and the drop indicator, the traffic modes and
// icon sizes, and the account tier with its dialogs. It binds these to the main window's actions, lists
// and messages; the logic lives in TQueueCommands, TSecondTimer, TTrayIcon, TIndicator and TAccountTier.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "ui/commands/action_states.h"

class QLabel;
class QTreeView;

namespace qv {

class TMainForm;
class TDownloadSide;
class TQueueCommands;
class TSecondTimer;
class TTrayIcon;
class TAccountTier;
class TWarningDialog;
class TPropertyDialog;
class TClearLinksDialog;
class TFreeSpaceReport;
class TIndicator;

class TCommandSide : public QObject {
 public:
  // Needs the main window's download side (made before this).
  explicit TCommandSide(TMainForm& form);
  ~TCommandSide() override;

  TQueueCommands& Queue() { return *queue_; }
  TSecondTimer& Timer() { return *timer_; }
  TTrayIcon& Tray() { return *tray_; }
  TAccountTier& Tier() { return *tier_; }
  TWarningDialog& Warnings() { return *warnings_; }
  TPropertyDialog& PropertyDialog() { return *propertyDialog_; }
  TClearLinksDialog& ClearLinksDialog() { return *clearLinks_; }
  TFreeSpaceReport& FreeSpaceReport() { return *freeSpace_; }

  // The upload side's part of the timer and of the commands; each may stay empty.
  std::function<std::string()> UploadSpeedText;
  std::function<void()> UploadDeleteSelected;
  std::function<void()> UploadCopyLinks;
  std::function<bool()> UploadStartable;
  std::function<bool()> UploadPausable;
  // After every login result: the upload and account controllers take the credentials.
  std::function<void()> LoginFinished;
  // The scheduler, shutdown and connection checks of the one-second tick.
  std::function<void()> PeriodicChecks;

  // Attaches the queue, tier, traffic, icon-size and indicator commands to the main window's actions;
  // raises on a command name the window does not define.
  void BindCommands();

  // Deferred start-up steps.
  void AutoLogin();
  void AddTrayIcon();
  void ApplyIconSize();
  void CheckVersion();
  // Starts the one-second timer (it takes over the download side's duties).
  void StartTimer();
  // Start-up: the drop indicator at its stored place, with its transparency and visibility, fed by the
  // one-second timer; "Show Indicator" switches it from then on.
  void CreateIndicator();
  TIndicator* Indicator() const { return indicator_.get(); }
  // After the options dialog: the indicator takes the stored transparency and visibility.
  void ApplyIndicatorSettings();

  // True while a tray icon is shown that the hidden window can be brought back from.
  bool CanHideToTray() const;

  void RefreshActions();
  TActionInputs ActionInputs() const;
  void RefreshFileInfo();
  void ShowTrayMessage(const std::string& text);
  void UpdateTierDisplay();
  void MoveSelected(bool up);
  // 0 red (low), 1 yellow (average), 2 green (high).
  void SetTrafficMode(int mode);
  void SetBigIcon(bool big);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BindPages();
  void BindMessages();
  void BindTimer();
  void BindTier();
  void ShowSegmentMap(bool visible);
  // The indicator's speed sample (-1 idle) and image; nothing until it exists.
  void FeedIndicator(double sample, int image);
  bool ShowWindowBalloon(const std::string& title, const std::string& text, int timeoutMs);

  TMainForm& form_;
  TDownloadSide& downloads_;
  std::unique_ptr<TQueueCommands> queue_;
  std::unique_ptr<TSecondTimer> timer_;
  std::unique_ptr<TTrayIcon> tray_;
  std::unique_ptr<TAccountTier> tier_;
  std::unique_ptr<TWarningDialog> warnings_;
  std::unique_ptr<TPropertyDialog> propertyDialog_;
  std::unique_ptr<TClearLinksDialog> clearLinks_;
  std::unique_ptr<TFreeSpaceReport> freeSpace_;
  QLabel* segmentMap_ = nullptr;
  QLabel* windowBalloon_ = nullptr;
  QTimer windowBalloonTimer_;
  std::unique_ptr<TIndicator> indicator_;  // last: it goes first, before what its reactions use
};

}  // namespace qv
