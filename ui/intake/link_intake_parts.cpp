#include "ui/intake/link_intake_parts.h"

#include <QAction>
#include <QFileDialog>
#include <QTabWidget>
#include <QTreeView>

#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "ui/download/download_side.h"
#include "ui/app/main_form.h"
#include "ui/common/qv_application.h"

namespace qv {

void ShowDownloadList(TMainForm& form) {
  if (form.MainPageControl()->currentIndex() != 0) form.MainPageControl()->setCurrentIndex(0);
  if (form.PageControl()->currentIndex() != 0) form.PageControl()->setCurrentIndex(0);
  if (form.isVisible() && form.UrlList()->isVisible()) form.UrlList()->setFocus();
}

void BringMainFormForward(TMainForm& form) { form.ActivateFromOutside(); }

TLinkIntakeParts::TLinkIntakeParts(TMainForm& form, TDownloadSide& downloads) : form_(form), downloads_(downloads) {
  dialogs_ = std::make_unique<TAddLinkDialogs>(&form);
  TAddDialogHooks dialogHooks;
  dialogHooks.ShowError = [](const std::string& text) { ShowApplicationError(text); };
  dialogHooks.Activate = [this] { BringMainFormForward(form_); };
  dialogs_->SetHooks(dialogHooks);

  TLinkIntakeHooks h;
  h.AddRow = [this](TFileData& item, bool select) { downloads_.Lists().AddFile(item, select); };
  h.RemoveRow = [this](const TFileData& item) { downloads_.Lists().RemoveItem(item); };
  h.PostCheckInfo = [this] { downloads_.Controller().PostCheckInfo(); };
  h.PostCheckJob = [this] { downloads_.Controller().PostCheckJob(); };
  h.QueryFileInfo = [this](const std::string& fileId, const std::string& referer) {
    if (form_.Loader()) form_.Loader()->QueryFileInfo(fileId, referer);
  };
  h.ShowError = [](const std::string& text) { ShowApplicationError(text); };
  h.ShowTrayMessage = [this](const std::string& text) { form_.ShowTrayMessage(text); };
  h.ShowQueueList = [this] { form_.PageControl()->setCurrentIndex(0); };
  h.ShowDownloadList = [this] { ShowDownloadList(form_); };
  h.MainWindowVisible = [this] { return form_.isVisible(); };
  h.ShowMainWindow = [this] {
    if (form_.isHidden()) form_.show();
  };
  h.SaveSettings = [this] { form_.SaveSettings(); };
  h.AskLinks = [this](const TAddLinkRequest& request) {
    return dialogs_->Ask(request, downloads_.Preferences.ExtendedAddMode);
  };
  h.AskUrls = [this] { return dialogs_->AskUrls(); };
  h.SilentChoices = [this] { return dialogs_->SilentChoices(downloads_.Preferences.ExtendedAddMode); };
  h.AddDialogVisible = [this] { return dialogs_->AddDialogVisible(); };
  h.ReadClipboard = [this]() -> std::optional<TClipboardText> {
    return clipboard_ ? clipboard_->Read() : std::nullopt;
  };
  h.AddUploadFiles = [this](const std::vector<std::string>& paths) { form_.AddUploadFiles(paths); };
  h.ShowDirectLinkWarning = [this] {
    platform::PostMessage(form_.Handle(), KEL_SHOW_DIRECT_LINK_WARNING, 0, 0);
  };
  intake_ = std::make_unique<TLinkIntake>(downloads_.Manager(), downloads_.Preferences, std::move(h));

  clipboard_ = std::make_unique<TVyqClipboard>([this](bool hasTextOrHtml) { intake_->UpdateClipboard(hasTextOrHtml); });

  THandoffReceiver::THooks receiverHooks;
  receiverHooks.Links = [this](std::vector<std::string> links, std::string referer, bool ask) {
    intake_->ReceiveLinks(std::move(links), std::move(referer), ask);
  };
  receiverHooks.UploadFiles = [this](const std::vector<std::string>& paths) { form_.AddUploadFiles(paths); };
  receiver_ = std::make_unique<THandoffReceiver>(std::move(receiverHooks));

  downloads_.Lists().OnDrop = [this](const QMimeData* data) { return intake_->DropData(data); };
  BindActions();
}

TLinkIntakeParts::~TLinkIntakeParts() {
  downloads_.Lists().OnDrop = {};
  receiver_.reset();
  clipboard_.reset();
  intake_.reset();
  dialogs_.reset();
}

void TLinkIntakeParts::BindActions() {
  auto bind = [this](const char* name, auto body) {
    if (QAction* action = form_.Action(name))
      QObject::connect(action, &QAction::triggered, &form_, [body] { Guarded(body); });
  };
  if (QAction* paste = form_.Action("PasteUrlAction"); paste && paste->shortcuts().isEmpty())
    paste->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(QStringLiteral("Shift+Ins"))});
  bind("AddUrlAction", [this] { intake_->AddUrlActionExecute(); });
  bind("PasteUrlAction", [this] { intake_->PasteUrlActionExecute(); });
  bind("DownloadAgainAction", [this] { intake_->DownloadAgain(downloads_.Lists().ItemsOf(false, true)); });
  bind("OpenQvAction", [this] {
    const QStringList chosen =
        QFileDialog::getOpenFileNames(&form_, {}, {}, "QV-files (*.qv);;All files (*)");
    std::vector<std::string> paths;
    for (const QString& path : chosen) paths.push_back(path.toStdString());
    if (!paths.empty()) intake_->OpenQvFiles(paths);
  });
}

}  // namespace qv
