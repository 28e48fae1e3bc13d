// The account's tier as the user sees and changes it: the login flow (dialog, request, time-out and
// result), log-out, the premium-lost notice, the obtain-premium choice, the premium trial, the version
// check's reminder, and the display of the tier in the caption, the status bar, the tray tip, the
// commands and the drop indicator.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <string_view>

#include "engine/service/loader.h"
#include "engine/profile/preferences.h"

class QAction;
class QWidget;

namespace qv {

class TLoginForm;
class TNoVexaForm;
class TObtainVexaForm;
class TNonVexaStartForm;
class TNotRegisteredDialog;
class TFreeTrialDialog;
class TUpdateDialog;
class TAboutDialog;

// What the tier display shows for a state.
struct TTierDisplay {
  std::string Caption;      // "Quarvel Filemanager:" + mode + " - Release " + version
  std::string ModeText;     // the mode alone (also in the tray tip)
  std::string PanelText;    // status-bar panel 0
  std::string PanelHint;
  bool PanelImage = false;  // the premium image in panel 0
  bool LoginEnabled = false;
  bool LogoutEnabled = false;
  bool RegisterVisible = false;
  bool VexaModeVisible = true;
  bool VexaModeEnabled = true;
  int IndicatorBase = 6;
};
TTierDisplay TierDisplayOf(TAccountState state, const std::string& userName, const std::string& version);

struct TAccountTierHooks {
  std::function<QAction*(std::string_view)> Action;
  std::function<void(const TTierDisplay&)> ShowTier;  // caption, panel 0, tray tip, indicator
  std::function<void()> StoreColumnLayouts;
  std::function<void()> SaveSettings;
  std::function<void()> NoteActivity;
  // The controller's handling of a login result (state, or -1 with the error text).
  std::function<void(std::int64_t state, const std::string& error)> ApplyLoginResult;
  // After every login result: the upload and account controllers take the credentials (and, for a
  // logged-in account, refresh), and a waiting upload preparation learns the outcome.
  std::function<void()> LoginFinished;
  std::function<void()> PauseAll;  // no login at start: downloads wait paused
  std::function<void()> CloseProgram;
};

class TAccountTier : public QObject {
 public:
  TAccountTier(QWidget* parent, TLoginInfo& login, TPreferences& preferences, std::function<ILoaderPtr()> loader);
  ~TAccountTier() override;

  TAccountTierHooks Hooks;

  void UpdateTierDisplay();

  // Commands.
  void LoginActionExecute();
  void LogoutActionExecute();
  void VexaModeActionExecute();
  void GetTrialActionExecute();
  void ShowFreeTrial(bool autoStart);
  void AboutActionExecute();
  // The deferred start-up's automatic login.
  void AutoLogin();
  // The deferred start-up's last step.
  void CheckVersion();

  // Messages.
  void KelLoginInfo(std::int64_t state, const std::string& errorText);
  void KelVexaLost();
  // The "Vexa lost!" box, shown after the sending stream has its answer, once for any number of
  // streams that report the loss together.
  void QueueVexaLostNotice();
  void KelNeedUpdate(long answer);
  void KelGetTrial(long code);
  void KelRelogin();

  // A login request that gives no answer within this time fails as a lost connection would.
  void SetLoginTimeoutMs(int ms) { loginTimeout_.setInterval(ms); }
  bool LoginPending() const { return loginTimeout_.isActive(); }

  TLoginForm& LoginForm() const { return *loginForm_; }
  TNoVexaForm& NoVexaForm() const { return *noVexaForm_; }
  TObtainVexaForm& ObtainVexaForm() const { return *obtainVexaForm_; }
  TNonVexaStartForm& NonVexaStartForm() const { return *nonVexaStartForm_; }
  TNotRegisteredDialog& NotRegisteredDialog() const { return *notRegisteredDialog_; }
  TFreeTrialDialog& FreeTrialDialog() const { return *freeTrialDialog_; }
  TUpdateDialog& UpdateDialog() const { return *updateDialog_; }
  TAboutDialog& AboutDialog() const { return *aboutDialog_; }

 private:
  void StartLogin();  // state logging in, display, request, time-out
  void ShowVexaLostNotice();
  QAction* Action(std::string_view name) const;

  QWidget* parent_;
  TLoginInfo& login_;
  TPreferences& preferences_;
  std::function<ILoaderPtr()> loader_;
  QTimer loginTimeout_;
  bool vexaLostPending_ = false;
  std::unique_ptr<TLoginForm> loginForm_;
  std::unique_ptr<TNoVexaForm> noVexaForm_;
  std::unique_ptr<TObtainVexaForm> obtainVexaForm_;
  std::unique_ptr<TNonVexaStartForm> nonVexaStartForm_;
  std::unique_ptr<TNotRegisteredDialog> notRegisteredDialog_;
  std::unique_ptr<TFreeTrialDialog> freeTrialDialog_;
  std::unique_ptr<TUpdateDialog> updateDialog_;
  std::unique_ptr<TAboutDialog> aboutDialog_;
};

}  // namespace qv
