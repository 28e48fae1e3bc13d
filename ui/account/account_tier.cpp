/*
 * Manages the account's login state and what the window shows for it. TierDisplayOf maps a
 * TAccountState to texts and command states; UpdateTierDisplay applies them to the named actions
 * through Hooks.Action and hands the whole display to Hooks.ShowTier. A login sets login_.State to
 * asLoggingIn, starts a single-shot time-out and sends the request through the loader.
 * KelLoginInfo takes the answer, or the time-out's -1, stops the timer and ignores results that
 * arrive when no login is pending. Unset hooks are skipped by Call and Action.
 */
#include "ui/account/account_tier.h"

#include <QAction>

#include "engine/core/closing_flag.h"
#include "engine/service/identity.h"
#include "engine/log/log.h"
#include "engine/core/texts.h"
#include "ui/account/login_form.h"
#include "ui/common/message_boxes.h"
#include "ui/account/update_dialog.h"
#include "ui/account/vexa_forms.h"

namespace qv {
namespace {

// One minute; SetLoginTimeoutMs can change it.
constexpr int kLoginTimeoutMs = 60000;

template <typename F, typename... A>
void Call(const F& f, A&&... a) {
  // An empty std::function is skipped, so the tier works with only some hooks wired.
  if (f) f(std::forward<A>(a)...);
}

}  // namespace

TTierDisplay TierDisplayOf(TAccountState state, const std::string& userName, const std::string& version) {
  TTierDisplay d;
  switch (state) {
    case asNotLoggedIn:
      d.ModeText = Text("SUnregisteredMode");
      d.PanelText = Text("SUnregisteredUser");
      d.PanelHint = Text("SUnregisteredUserHint");
      d.IndicatorBase = 6;
      break;
    case asVexa:
      d.ModeText = Text("SVexaMode");
      d.PanelText = Text("SLoggedAs") + " " + userName;
      d.PanelHint = Text("SVexaUserHint");
      // In the Vexa state the Vexa mode command is both hidden and disabled.
      d.VexaModeVisible = false;
      d.VexaModeEnabled = false;
      d.PanelImage = true;
      d.IndicatorBase = 0;
      break;
    case asFree:
      d.ModeText = Text("SNonVexaMode");
      d.PanelText = Text("SLoggedAs") + " " + userName;
      d.PanelHint = Text("SNonVexaUserHint");
      d.IndicatorBase = 3;
      break;
    case asLoggingIn:
      d.ModeText = Text("SDoingLogin");
      d.PanelText = Text("SDoingLogin");
      d.PanelHint = Text("SDoingLoginHint");
      d.VexaModeEnabled = false;
      d.IndicatorBase = 6;
      break;
  }
  // The caption is built from the mode text chosen above plus the version.
  d.Caption = Text("SMainFormCaption") + d.ModeText + " - " + "Release" + " " + version;
  d.LoginEnabled = state == asNotLoggedIn;
  d.LogoutEnabled = state == asVexa || state == asFree;
  d.RegisterVisible = state == asNotLoggedIn;
  return d;
}

TAccountTier::TAccountTier(QWidget* parent, TLoginInfo& login, TPreferences& preferences,
                           std::function<ILoaderPtr()> loader)
    : parent_(parent), login_(login), preferences_(preferences), loader_(std::move(loader)) {
  loginForm_ = std::make_unique<TLoginForm>(parent);
  noVexaForm_ = std::make_unique<TNoVexaForm>(parent);
  obtainVexaForm_ = std::make_unique<TObtainVexaForm>(parent);
  nonVexaStartForm_ = std::make_unique<TNonVexaStartForm>(parent);
  notRegisteredDialog_ = std::make_unique<TNotRegisteredDialog>(parent);
  freeTrialDialog_ = std::make_unique<TFreeTrialDialog>(parent);
  updateDialog_ = std::make_unique<TUpdateDialog>(parent);
  aboutDialog_ = std::make_unique<TAboutDialog>(parent);

  // Makes the trial command visible and opens the trial dialog with autoStart set.
  noVexaForm_->OnGetTrial = [this] {
    if (QAction* trial = Action("GetTrialAction")) trial->setVisible(true);
    ShowFreeTrial(true);
  };
  // The trial dialog's "log in again" goes through the message queue like the other results.
  freeTrialDialog_->OnRelogin = [this] { QTimer::singleShot(0, this, [this] { KelRelogin(); }); };

  loginTimeout_.setSingleShot(true);
  loginTimeout_.setInterval(kLoginTimeoutMs);
  connect(&loginTimeout_, &QTimer::timeout, this, [this] {
    // A time-out after a result or a log-out does nothing. Otherwise the login fails as -1 with
    // the no-internet text.
    if (login_.State != asLoggingIn) return;
    Log(LOG_WEB, "Login", "The login request did not answer in time");
    KelLoginInfo(-1, Text("SNoInternet"));
  });
}

TAccountTier::~TAccountTier() = default;

// Gives null when the hook is unset; the callers here check for null before using the action.
QAction* TAccountTier::Action(std::string_view name) const { return Hooks.Action ? Hooks.Action(name) : nullptr; }

void TAccountTier::UpdateTierDisplay() {
  const TTierDisplay d = TierDisplayOf(login_.State, login_.UserName, AppVersion());
  // std::nullopt leaves that property of the action unchanged.
  auto set = [this](const char* name, std::optional<bool> enabled, std::optional<bool> visible) {
    if (QAction* a = Action(name)) {
      if (enabled) a->setEnabled(*enabled);
      if (visible) a->setVisible(*visible);
    }
  };
  set("LoginAction", d.LoginEnabled, std::nullopt);
  set("LogoutAction", d.LogoutEnabled, std::nullopt);
  set("RegisterAction", true, d.RegisterVisible);
  set("VexaModeAction", d.VexaModeEnabled, d.VexaModeVisible);
  // The trial command is hidden only in the Vexa state; other states leave its visibility as it
  // was.
  if (login_.State == asVexa) set("GetTrialAction", std::nullopt, false);
  Log(LOG_SYS, "MainForm", "Account: " + d.Caption);
  Call(Hooks.ShowTier, d);
}

void TAccountTier::StartLogin() {
  // The state is set before the request goes out, because KelLoginInfo drops any result that
  // arrives while the state is not asLoggingIn.
  login_.State = asLoggingIn;
  UpdateTierDisplay();
  loginTimeout_.start();
  // With no loader factory or a null loader nothing is sent. The timer still runs, so the attempt
  // fails when the time-out fires.
  if (ILoaderPtr loader = loader_ ? loader_() : nullptr)
    loader->CheckLogin(login_.UserName, login_.Password);
}

void TAccountTier::LoginActionExecute() {
  // A cancelled dialog leaves the state unchanged.
  if (!loginForm_->Execute(login_)) return;
  login_.State = asLoggingIn;
  UpdateTierDisplay();
  // The new name, password and save choice are on disk at once.
  Call(Hooks.StoreColumnLayouts);
  Call(Hooks.SaveSettings);
  StartLogin();
}

void TAccountTier::LogoutActionExecute() {
  login_.State = asNotLoggedIn;
  // Log-out also drops the kept credentials.
  login_.KeepCredentials = false;
  UpdateTierDisplay();
  // The upload and account controllers hold the account state too: from now on they act as a guest.
  Call(Hooks.LoginFinished);
}

void TAccountTier::KelRelogin() {
  if (IsClosing()) return;
  StartLogin();
}

void TAccountTier::VexaModeActionExecute() {
  // Result 1 logs in with the current credentials, 0 opens the login dialog first, and any other
  // value does nothing.
  switch (obtainVexaForm_->Execute(login_.State == asFree)) {
    case 1: StartLogin(); break;
    case 0: LoginActionExecute(); break;
    default: break;
  }
}

void TAccountTier::AutoLogin() {
  // With a saved password and a name, login starts directly. With a name but no saved password,
  // the dialog asks first. With no name, the user stays logged out.
  if (login_.SavePassword && !login_.UserName.empty()) {
    StartLogin();
    return;
  }
  if (!login_.UserName.empty()) LoginActionExecute();
  // Without a login under way the queue waits paused until the user starts it.
  if (login_.State != asLoggingIn) Call(Hooks.PauseAll);
}

void TAccountTier::KelLoginInfo(std::int64_t state, const std::string& errorText) {
  // Finish runs LoginFinished on every return path, including the early returns below. An
  // exception from it is logged rather than thrown out of the destructor.
  struct Finish {
    TAccountTier& self;
    ~Finish() {
      try {
        if (self.Hooks.LoginFinished) self.Hooks.LoginFinished();
      } catch (const std::exception& e) {
        LogException("KelLoginInfo", e);
      }
    }
  } finish{*this};
  if (IsClosing()) return;
  // States outside asNotLoggedIn..asFree are logged and treated as failure.
  if (state != -1 && (state < asNotLoggedIn || state > asFree)) {
    Log(LOG_WEB, "Login", "Login result out of range: " + std::to_string(state));
    state = -1;
  }
  if (login_.State != asLoggingIn) {
    // The answer of a request that already timed out, or that a log-out overtook.
    Log(LOG_WEB, "Login", "Late login result ignored");
    return;
  }
  loginTimeout_.stop();
  // A failure (-1) does not count as activity.
  if (state != -1) Call(Hooks.NoteActivity);
  if (Hooks.ApplyLoginResult) {
    Hooks.ApplyLoginResult(state, errorText);
  } else {
    // Without ApplyLoginResult a failure leaves the user logged out.
    login_.State = state == -1 ? asNotLoggedIn : static_cast<TAccountState>(state);
    UpdateTierDisplay();
  }
}

void TAccountTier::KelVexaLost() {
  if (IsClosing()) return;
  // Losing the Vexa state drops the account to free; the user stays logged in.
  login_.State = asFree;
  UpdateTierDisplay();
  QueueVexaLostNotice();
}

void TAccountTier::QueueVexaLostNotice() {
  // The stream that sent this waits for the answer: the notice comes after it, and once for all
  // streams that report the same loss.
  if (vexaLostPending_) return;
  // The flag is set before deferring, so further losses reported before the notice runs add no
  // second box.
  vexaLostPending_ = true;
  QTimer::singleShot(0, this, [this] { ShowVexaLostNotice(); });
}

void TAccountTier::ShowVexaLostNotice() {
  if (!IsClosing()) WarningBox(parent_, "Vexa lost!");
  // The flag is cleared after WarningBox returns, and also when closing skips the box.
  vexaLostPending_ = false;
}

void TAccountTier::CheckVersion() {
  if (ILoaderPtr loader = loader_ ? loader_() : nullptr) loader->CheckVersion();
}

void TAccountTier::KelNeedUpdate(long answer) {
  if (IsClosing()) return;
  Call(Hooks.NoteActivity);
  const TVersionDecision decision = DecideVersion(answer, preferences_.FailCount);
  Log(LOG_SYS, "MainForm",
      std::string("Version check: ") + (answer == 1 ? "current" : "a newer version exists") +
          ", reminders shown " + std::to_string(preferences_.FailCount));
  switch (decision.Action) {
    case TVersionDecision::ResetCount: preferences_.FailCount = 0; break;
    case TVersionDecision::Remind:
      updateDialog_->Execute(Text("SNeedUpdate"));
      // The new count is saved to disk at once.
      preferences_.FailCount = decision.NewFailCount;
      Call(Hooks.StoreColumnLayouts);
      Call(Hooks.SaveSettings);
      break;
    case TVersionDecision::Refuse:
      // Closing is set before the dialog, so the handlers above that check IsClosing ignore
      // messages arriving while it is open.
      SetClosing();
      updateDialog_->Execute(Text("SOldVersionNoRun"));
      Call(Hooks.CloseProgram);
      break;
  }
}

void TAccountTier::GetTrialActionExecute() {
  // A free user gets the trial dialog without auto-start, and a guest is asked to log in first.
  // Other states do nothing.
  if (login_.State == asFree) {
    ShowFreeTrial(false);
  } else if (login_.State == asNotLoggedIn) {
    QAction* loginAction = Action("LoginAction");
    if (notRegisteredDialog_->Execute(Text("SGetTrialForGuest"), loginAction ? loginAction->text() : QString()))
      LoginActionExecute();
  }
}

void TAccountTier::ShowFreeTrial(bool autoStart) {
  // The loader passed to the dialog may be null when no factory is set.
  freeTrialDialog_->Execute(loader_ ? loader_() : nullptr, login_.UserName, login_.Password, autoStart);
}

void TAccountTier::KelGetTrial(long code) { freeTrialDialog_->GetTrialResult(static_cast<int>(code)); }

void TAccountTier::AboutActionExecute() { aboutDialog_->exec(); }

}  // namespace qv
