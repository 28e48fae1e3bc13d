// The account's state from the service: the free user's state, the login's outcome, premium lost.
#include "engine/core/closing_flag.h"
#include "engine/core/texts.h"
#include "ui/download/download_controller_internal.h"

namespace qv {

using namespace download_detail;

void TDownloadController::KelCheckFreeState(std::unique_ptr<TFreeCheckInfo> info) {
  if (IsClosing() || !info) return;
  const std::string shown = Hooks.ServiceText ? Hooks.ServiceText() : std::string();
  if (info->Number == 0 && info->Mode == 1) {
    if (!shown.empty() && Hooks.ShowTrayMessage) Hooks.ShowTrayMessage(Text("STrayCanDownload"));
    if (Hooks.SetServiceText) Hooks.SetServiceText({});
  } else if (info->Number != 0 || info->Mode != 0) {
    if (Hooks.SetServiceText) Hooks.SetServiceText(info->Message);
    if (info->Mode == 0 && Hooks.ShowInformation) Hooks.ShowInformation(info->Message);
  } else {
    if (TFileData* item = manager_.FindById(info->FileId); item && Hooks.OpenUrl) Hooks.OpenUrl(item->Url);
    if (Hooks.SetServiceText) Hooks.SetServiceText({});
  }
}

void TDownloadController::KelLoginInfo(std::int64_t state, const std::string& errorText) {
  if (IsClosing()) return;
  if (state == -1) {
    // The request failed (no network, service down): the account is not logged in for now, but the
    // stored name and password stay for the next start.
    login_.State = asNotLoggedIn;
    login_.KeepCredentials = !login_.UserName.empty();
    if (Hooks.AccountStateChanged) Hooks.AccountStateChanged();
    if (Hooks.LoginFailed) Hooks.LoginFailed(errorText);
    PostCheckJob();
    return;
  }
  const auto newState = static_cast<TAccountState>(state & 0xFF);
  if (newState != login_.State) FirstStart = true;
  login_.State = newState;
  login_.KeepCredentials = false;
  if (Hooks.AccountStateChanged) Hooks.AccountStateChanged();
  switch (newState) {
    case asNotLoggedIn:
      if (Hooks.InvalidLogin) Hooks.InvalidLogin();
      break;
    case asFree:
      if (Hooks.NoVexaNotice) Hooks.NoVexaNotice();
      break;
    case asVexa: RestartActiveDownloads(); break;
    default: break;
  }
  if (newState != asLoggingIn) PostCheckJob();
}

void TDownloadController::KelVexaLost() {
  if (IsClosing()) return;
  login_.State = asFree;
  if (Hooks.AccountStateChanged) Hooks.AccountStateChanged();
  if (Hooks.VexaLostNotice) Hooks.VexaLostNotice();
}

}  // namespace qv
