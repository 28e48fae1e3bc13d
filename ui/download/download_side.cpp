#include "ui/download/download_side.h"

#include <QLabel>
#include <QMessageBox>
#include <QTreeView>
#include <exception>
#include <filesystem>

#include "engine/core/closing_flag.h"
#include "engine/core/errors.h"
#include "engine/log/log.h"
#include "engine/profile/profile_file.h"
#include "engine/service/quarvel.h"
#include "engine/service/qv_regexp.h"
#include "engine/service/url_text.h"
#include "engine/core/texts.h"
#include "ui/app/main_form.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

// A box that does not block: handlers that report an error return at once, so a worker that waits for
// its answer never waits for the user.
void ShowBoxLater(QWidget* parent, QMessageBox::Icon icon, const std::string& text) {
  auto* box = new QMessageBox(icon, QStringLiteral("QV Manager"), Q(text), QMessageBox::Ok,
                              parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace

TDownloadSide::TDownloadSide(TMainForm& form) : form_(form) {
  manager_ = std::make_unique<TDownloadManager>();
  lists_ = std::make_unique<TListManager>(*manager_, form.FileList(), form.UrlList());
  controller_ = std::make_unique<TDownloadController>(*manager_, Preferences, Login, form.Loader(), form.Handle());
  // Streams hand over runs of segments (one libcurl chunk at most); the controller writes each run with
  // one call and still answers segment by segment.
  if (auto* loader = dynamic_cast<TFreeBrenmorLoader*>(form.Loader().get()))
    loader->SetSegmentBatch(TDownloadController::kSegmentBatch);
  SetDefaultPreferences(Preferences, Login);
  BindHooks();
  controller_->Bind(form.Messages());
  timer_.setInterval(1000);
  QObject::connect(&timer_, &QTimer::timeout, &form, [this] { SecondTick(); });
  timer_.start();
}

TDownloadSide::~TDownloadSide() {
  timer_.stop();
  controller_.reset();
  // The lists go before the items they show; the manager writes the segment maps of running downloads.
  lists_.reset();
  manager_.reset();
}

void TDownloadSide::BindHooks() {
  manager_->ItemsInDisplayOrder = [this] { return lists_->ItemsInDisplayOrder(); };
  manager_->AddListNode = [this](TFileData& item) { lists_->AddLoaded(item); };
  manager_->ReportError = [this](const std::string& text) {
    Log(LOG_EXCEPT, "LoadList", text);
    ShowBoxLater(&form_, QMessageBox::Critical, text);
  };
  lists_->OnOpenFile = [this] {
    if (QAction* open = form_.Action("OpenAction"); open && open->isVisible() && open->isEnabled()) open->trigger();
  };

  auto& h = controller_->Hooks;
  h.UrlListOrder = [this] { return lists_->ItemsOf(true); };
  h.MoveToFileList = [this](TFileData& item) { lists_->MoveToFileList(item); };
  h.Repaint = [this](TFileData& item) {
    lists_->UrlModel().RefreshItem(&item);
    lists_->FileModel().RefreshItem(&item);
  };
  h.ShowTrayMessage = [](const std::string& text) { Log(LOG_SYS, "Tray", text); };
  h.ShowFatalError = [this](const std::string& text) { ShowBoxLater(&form_, QMessageBox::Critical, text); };
  h.ShowInformation = [this](const std::string& text) { ShowBoxLater(&form_, QMessageBox::Information, text); };
  h.SaveSettings = [this] { SaveSettings(); };
  h.StoreColumnLayouts = [this] { StoreColumnLayouts(); };
  h.Connected = [this] { return form_.Connected; };
  h.SetServiceText = [this](const std::string& text) {
    if (QLabel* panel = form_.StatusPanel(2)) panel->setText(Q(text));
  };
  h.ServiceText = [this] {
    QLabel* panel = form_.StatusPanel(2);
    return panel ? S(panel->text()) : std::string();
  };
  h.LoginFailed = [this](const std::string& text) {
    ShowBoxLater(&form_, QMessageBox::Critical, TextFmt("SLoginFailed", {text}));
  };
  h.InvalidLogin = [this] { ShowBoxLater(&form_, QMessageBox::Critical, Text("SInvalidLogin")); };
  h.AccountStateChanged = [this] {
    Log(LOG_SYS, "MainForm", "Account state " + std::to_string(static_cast<int>(Login.State)));
  };
}

void TDownloadSide::LoadProfile() {
  SetDefaultPreferences(Preferences, Login);
  struct KeepAccount {
    TLoginInfo& login;
    // The stored account stays stored until a login answers for it (or the user logs out), also
    // when this run never logs in (no saved password, a start cut short, a failed profile step).
    ~KeepAccount() { login.KeepCredentials = !login.UserName.empty(); }
  } keep{Login};
  // The restored list's unchecked items are asked about once the loop runs, also after a damaged load.
  struct PostInfoAfter {
    TDownloadController& c;
    ~PostInfoAfter() { c.PostCheckInfo(); }
  } after{*controller_};
  try {
    LoadPreferences(Login, Preferences, *manager_, UploadListText);
  } catch (const EVyqError&) {
    // A damaged profile: what could be read is in, and the file was kept aside before this.
    profileLoaded_ = true;
    throw;
  }
  profileLoaded_ = true;
}

void TDownloadSide::ApplyProxy() {
  if (form_.Loader()) form_.Loader()->SetProxy(Preferences.Proxy);
}

void TDownloadSide::ApplyColumnLayouts() {
  TListManager::SetColumnsLayout(form_.UrlList(), Preferences.UrlListColumns);
  TListManager::SetColumnsLayout(form_.FileList(), Preferences.FileListColumns);
  layoutsApplied_ = true;
}

void TDownloadSide::StoreColumnLayouts() {
  if (!layoutsApplied_) return;
  Preferences.UrlListColumns = TListManager::GetColumnsLayout(form_.UrlList());
  Preferences.FileListColumns = TListManager::GetColumnsLayout(form_.FileList());
}

void TDownloadSide::SaveSettings() {
  std::error_code ec;
  // A data folder refused meanwhile counts as holding a profile: the save below then says why.
  const auto profileThere = [&ec] {
    try {
      return std::filesystem::exists(ProfilePath(), ec);
    } catch (const std::exception&) {
      return true;
    }
  };
  if (!profileLoaded_ && profileThere()) {
    // A close (or a signal) before the start-up's profile step: saving now would put empty records
    // over the user's queue.
    Log(LOG_SYS, "SaveSettings", "The profile has not been read yet: it is left as it is");
    return;
  }
  for (bool first = true;; first = false) {
    try {
      if (first) {
        StoreColumnLayouts();
        // At the close the maps go to disk first: a close that cannot wait for every thread ends the
        // process without running the destructors that would write them.
        if (IsClosing()) {
          // Files being finished are finished first, so the profile records them as done.
          controller_->WaitForFinishing();
          manager_->FlushSegmentMaps();
        }
      }
      SavePreferences(Login, Preferences, *manager_, UploadListText);
      profileLoaded_ = true;  // the file holds this session's records now
      return;
    } catch (const std::exception& e) {
      LogException("SaveSettings", e);
      if (!IsClosing()) {
        ShowBoxLater(&form_, QMessageBox::Critical, e.what());
        return;
      }
      // The close's save is the last: a box queued for later would never come. The user is asked
      // now, and may free space and save again before the program ends.
      if (!AskToSaveAgain(e.what())) {
        Log(LOG_SYS, "SaveSettings", "Closed without saving the profile");
        return;
      }
    }
  }
}

bool TDownloadSide::AskToSaveAgain(const std::string& failure) {
  const std::string text = failure +
                           "\n\nThe queue, the uploads and the settings of this session are not saved. Make room "
                           "(or fix the cause) and choose Retry; Cancel ends the program without saving them.";
  return MessageBox(nullptr, TBoxIcon::Error, text, mbRetry | mbCancel) == mbRetry;
}

void TDownloadSide::SecondTick() {
  if (ticking_) return;  // never re-entered, even if a duty ever waits
  ticking_ = true;
  controller_->SecondTick();
  lists_->Refresh();
  ticking_ = false;
}

bool TDownloadSide::AddLink(const std::string& fileId, bool hold, const std::string& referer) {
  if (!IsValidFileId(fileId) || !manager_->Add(fileId)) return false;
  TFileData& item = *manager_->FindById(fileId);
  item.State = hold ? fsCheckAndHold : fsCheckAndQueue;
  item.Referer = CleanReferer(referer);
  item.Url = FileIdToUrl(fileId);
  lists_->AddFile(item, false);
  return true;
}

}  // namespace qv
