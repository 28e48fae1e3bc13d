/*
 * Builds the link intake for the main window: the constructor fills TLinkIntakeHooks with calls on
 * the form, the download side and the add dialogs, then creates the link-list files, the clipboard
 * watcher and the hand-off receiver around the intake and routes list drops to it. The members
 * depend on one another in construction order, and the destructor unhooks the drop callbacks
 * before freeing them in reverse, receiver first and dialogs last. BindCommands ties the menu
 * actions to the intake's commands and to the export, import and open dialogs, which live here
 * because they need Qt widgets.
 */
#include "ui/intake/link_intake_parts.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "ui/common/qt_text.h"
#include "ui/download/download_side.h"
#include "ui/app/main_form.h"
#include "ui/app/bind_action.h"
#include "ui/common/qv_application.h"
#include "ui/intake/drop_data.h"

namespace qv {

// Switches both page controls to their first page only when not already there, then focuses the
// queue view when it is shown.
void ShowDownloadList(TMainForm& form) {
  if (form.MainPageControl()->currentIndex() != 0) form.MainPageControl()->setCurrentIndex(0);
  if (form.PageControl()->currentIndex() != 0) form.PageControl()->setCurrentIndex(0);
  if (form.isVisible() && form.UrlList()->isVisible()) form.UrlList()->setFocus();
}

void BringMainFormForward(TMainForm& form) { form.ActivateFromOutside(); }

TLinkIntakeParts::TLinkIntakeParts(TMainForm& form, TDownloadSide& downloads) : form_(form), downloads_(downloads) {
  // The hooks below only capture this, so members created later in the constructor are reached
  // when a hook is called, not when it is made.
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
  // The clipboard watcher is created after the intake, so before it exists a read yields nothing.
  h.ReadClipboard = [this]() -> std::optional<TClipboardText> {
    return clipboard_ ? clipboard_->Read() : std::nullopt;
  };
  h.AddUploadFiles = [this](const std::vector<std::string>& paths) { form_.AddUploadFiles(paths); };
  h.ShowDirectLinkWarning = [this] {
    platform::PostMessage(form_.Handle(), KEL_SHOW_DIRECT_LINK_WARNING, 0, 0);
  };
  // linkLists_ is created further down; the hook reads it only when called.
  h.ImportLinkFiles = [this](const std::vector<std::string>& paths) { linkLists_->ImportLinkFiles(paths); };
  intake_ = std::make_unique<TLinkIntake>(downloads_.Manager(), downloads_.Preferences, std::move(h));

  TLinkListHooks listHooks;
  listHooks.ClearQueueSelection = [this] { downloads_.Lists().ClearSelection(true); };
  listHooks.ShowError = [](const std::string& text) { ShowApplicationError(text); };
  // A step runs from the event loop after the current handler returns, through a zero-delay timer
  // on the application object.
  listHooks.Later = [](std::function<void()> step) { QTimer::singleShot(0, qApp, std::move(step)); };
  // The link-list files get the intake by reference, so the intake is built first and freed after
  // them.
  linkLists_ = std::make_unique<TLinkListFiles>(*intake_, downloads_.Preferences, std::move(listHooks));

  // Each clipboard change goes straight to the monitor's decision in UpdateClipboard.
  clipboard_ = std::make_unique<TVyqClipboard>([this](bool hasTextOrHtml) { intake_->UpdateClipboard(hasTextOrHtml); });

  THandoffReceiver::THooks receiverHooks;
  // The payload is copied out while the message is handled (the sender holds it for one second only);
  // what it asks for waits for the end of the start-up.
  receiverHooks.Links = [this](std::vector<std::string> links, std::string referer, bool ask) {
    // The links are moved into the deferred call, since the receiver's data is gone once its
    // handler returns; mutable lets the call move them on to ReceiveLinks.
    form_.WhenStarted([this, links = std::move(links), referer = std::move(referer), ask]() mutable {
      intake_->ReceiveLinks(std::move(links), std::move(referer), ask);
    });
  };
  receiverHooks.UploadFiles = [this](const std::vector<std::string>& paths) {
    form_.WhenStarted([this, paths] { form_.AddUploadFiles(paths); });
  };
  receiver_ = std::make_unique<THandoffReceiver>(std::move(receiverHooks));

  // Drops on the lists go to DropData; CanDrop uses the same usable-drop test while dragging.
  downloads_.Lists().OnDrop = [this](const QMimeData* data) { return intake_->DropData(data); };
  downloads_.Lists().CanDrop = IsUsableDrop;
}

TLinkIntakeParts::~TLinkIntakeParts() {
  // The drop callbacks are cleared first, as they call into intake_, which is freed below.
  downloads_.Lists().OnDrop = {};
  downloads_.Lists().CanDrop = {};
  // Reverse order of creation: receiver and clipboard call into the intake, the link lists got it
  // by reference, and the intake's hooks use dialogs_.
  receiver_.reset();
  clipboard_.reset();
  linkLists_.reset();
  intake_.reset();
  dialogs_.reset();
}

void TLinkIntakeParts::BindCommands() {
  auto bind = [this](const char* name, std::function<void()> body) {
    BindAction(form_, name, std::move(body), true, &form_);
  };
  // Ctrl+V and Shift+Ins are given only when the action has no shortcut, so configured shortcuts
  // stay.
  if (QAction* paste = form_.Action("PasteUrlAction"); paste && paste->shortcuts().isEmpty())
    paste->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(QStringLiteral("Shift+Ins"))});
  bind("AddUrlAction", [this] { intake_->AddUrlActionExecute(); });
  bind("PasteUrlAction", [this] { intake_->PasteUrlActionExecute(); });
  // Shown only while finished items are selected (the action states); it re-queues those.
  bind("DownloadAgainAction", [this] { intake_->DownloadAgain(downloads_.Lists().ItemsOf(false, true)); });
  bind("ExportLinkAction", [this] { ExportLinkActionExecute(); });
  bind("ImportLinkAction", [this] { ImportLinkActionExecute(); });
  // Always available: the export itself says when nothing is selected.
  for (const char* name : {"ExportLinkAction", "ImportLinkAction"})
    if (QAction* action = form_.Action(name)) action->setEnabled(true);
  bind("OpenQvAction", [this] {
    // The dialog starts in the download folder, where the partial files are.
    const QStringList chosen = QFileDialog::getOpenFileNames(
        &form_, {}, Q(downloads_.Preferences.Folder), "QV-files (*.qv);;All files (*)");
    // A cancelled dialog gives no paths and nothing is opened.
    std::vector<std::string> paths;
    for (const QString& path : chosen) paths.push_back(S(path));
    if (!paths.empty()) intake_->OpenQvFiles(paths);
  });
}

void TLinkIntakeParts::ExportLinkActionExecute() {
  // The queue list when the download tab shows it, else the finished list.
  const bool queue = form_.IsUrlListPage();
  std::vector<const TFileData*> items;
  for (TFileData* item : downloads_.Lists().ItemsOf(queue, true)) items.push_back(item);
  // The save dialog is passed as a callback returning the chosen path, or nullopt when cancelled,
  // so it opens only when ExportLinks calls it.
  linkLists_->ExportLinks(items, [this]() -> std::optional<std::string> {
    QFileDialog dialog(&form_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({"Quarvel links file (*.qvlink)", "CSV file (*.csv)", "All files (*)"});
    dialog.setDefaultSuffix("qvlink");
    // Each filter sets its default suffix, csv or qvlink, and All files sets none, so a name typed
    // without extension gets the chosen format's; the dialog is captured by reference and used
    // only during exec.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
      dialog.setDefaultSuffix(filter.contains("*.csv") ? "csv" : filter.contains("*.qvlink") ? "qvlink" : QString());
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return S(dialog.selectedFiles().first());
  });
}

void TLinkIntakeParts::ImportLinkActionExecute() {
  const QString path = QFileDialog::getOpenFileName(
      &form_, {}, {},
      "All supported formats (*.qvlink *.csv);;Quarvel links file (*.qvlink);;CSV files (*.csv);;All files (*)");
  // An empty path means the dialog was cancelled; otherwise the one chosen file is imported.
  if (path.isEmpty()) return;
  linkLists_->ImportLinkFiles({S(path)});
}

}  // namespace qv
