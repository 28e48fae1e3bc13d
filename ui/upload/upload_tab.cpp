/*
 * Builds and wires the upload and account tabs of the main window. The constructor creates the
 * upload controller, its list models, the account controller and four dialogs, then fills each
 * one's hook table with lambdas that reach back into the main form, the dialogs or the command
 * side. BindView couples each tree view's selection with the files' Selected flags in both
 * directions, and syncing_ stops the two directions from feeding each other. Setup,
 * TakeCredentials and StoreSettings move settings, credentials and the saved list between the
 * download side's records and the controller, and the destructor undoes the command hooks and
 * model bindings before the controllers go.
 */
#include "ui/upload/upload_tab.h"

#include <QAction>
#include <QFileDialog>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTreeView>

#include "engine/upload/ftp_worker.h"
#include "engine/log/log.h"
#include "engine/core/speed_calculator.h"
#include "engine/core/texts.h"
#include "ui/account/account_controller.h"
#include "ui/account/account_list_model.h"
#include "ui/common/qt_text.h"
#include "ui/intake/drop_data.h"
#include "ui/intake/link_intake.h"
#include "ui/app/bind_action.h"
#include "ui/common/busy_window.h"
#include "ui/commands/command_side.h"
#include "ui/download/download_side.h"
#include "ui/upload/ftp_password_dialog.h"
#include "ui/upload/ftp_server_dialog.h"
#include "ui/common/list_columns.h"
#include "ui/app/main_form.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qv_application.h"
#include "ui/upload/upload_list_model.h"
#include "ui/upload/upload_tab_export.h"
#include "ui/upload/upload_tab_message.h"
#include "ui/intake/vyq_clipboard.h"

namespace qv {
namespace {

const QList<QPixmap>& Frames() {
  // The animation frames are built once, on first use, and shared by every later call.
  static const QList<QPixmap> frames = ProcessingAnimation();
  return frames;
}

}  // namespace

TUploadTab::TUploadTab(TMainForm& form, TUploadOptions options) : QObject(&form), form_(form) {
  // The controller must exist before the models, which hold a reference to it and register as its
  // observer.
  manager_ = std::make_unique<TUploadListManager>(std::move(options));
  models_ = std::make_unique<TUploadListModels>(*manager_, this);
  acount_ = std::make_unique<TAcountListManager>();
  waitDialog_ = std::make_unique<TReceiveFtpPasswordDialog>(*manager_, &form);
  serversDialog_ = std::make_unique<TFtpServersDialog>(&form);
  exportDialog_ = std::make_unique<TExportUploadedDialog>(&form);
  passwordDialog_ = std::make_unique<TFtpPasswordDialog>(&form);

  TUploadHooks& h = manager_->Hooks;
  h.ReceiveFtpPassword = [this](int step) { return waitDialog_->Execute(step); };
  h.ShowQvMessage = [](const std::string& text) { return ShowQvMessage(text); };
  // A password goes to every dialog that is visible, possibly both; false means neither was open
  // to take it.
  h.DialogPasswordReceived = [this](const std::string& password, const std::string& error) {
    bool taken = false;
    if (waitDialog_->isVisible()) {
      waitDialog_->PasswordReceived(password, error);
      taken = true;
    }
    if (passwordDialog_->isVisible()) {
      passwordDialog_->PasswordReceived(password);
      taken = true;
    }
    return taken;
  };
  h.DialogServerInfoReceived = [this] { waitDialog_->ServerInfoReceived(); };
  h.SaveSettings = [this] { form_.SaveSettings(); };
  h.Connected = [this] { return form_.Connected; };
  h.ExportLinks = [this](const std::vector<std::string>& ids, int kind) { exportDialog_->Execute(ids, kind); };
  h.EditFtpServers = [this](TFtpServerList& servers, std::string& forbidden, bool& random, bool& useForbidden) {
    return serversDialog_->Execute(servers, forbidden, random, useForbidden);
  };

  TReceiveFtpPasswordHooks& w = waitDialog_->Hooks;
  // Without a download side, the wait dialog sees a logged-out account.
  w.AccountState = [this] { return form_.Downloads() ? form_.Downloads()->Login.State : asNotLoggedIn; };
  w.LoginAction = [this] {
    // Triggers the main window's login only when that action exists and is enabled.
    if (QAction* login = form_.Action("LoginAction"); login && login->isEnabled()) login->trigger();
  };
  w.QueueGetPassword = [this] { QueueGetPassword(manager_->UserName, manager_->Password, nullptr); };
  w.ShowError = [this](const std::string& text) { ErrorBox(&form_, text); };

  TFtpPasswordHooks& p = passwordDialog_->Hooks;
  p.FtpPassword = [this] { return manager_->FtpPassword; };
  p.SetFtpPassword = [this](const std::string& password) { manager_->FtpPassword = password; };
  p.UserName = [this] { return manager_->UserName; };
  p.Password = [this] { return manager_->Password; };

  exportDialog_->CopyText = [this](const std::string& text) {
    if (TVyqClipboard* clipboard = form_.ClipboardViewer())
      clipboard->SetText(text);
  };

  TAcountHooks& a = acount_->Hooks;
  a.BusyChanged = [this] { UpdateAcountAnimation(); };
  a.ExportLinks = [this](const std::vector<std::string>& ids, int kind) { exportDialog_->Execute(ids, kind); };
  a.Warning = [this](const std::string& text) { WarningBox(form_.AcountList(), text); };
  a.ConfirmYes = [this](const std::string& text) {
    // Only Yes counts as confirmation; No and Cancel both give false.
    return MessageBox(form_.AcountList(), TBoxIcon::Question, text, mbYes | mbNo | mbCancel) == mbYes;
  };
  a.RefreshActions = [this] { form_.RefreshActions(); };

  // These callbacks capture this, so the destructor clears each one again.
  if (TCommandSide* commands = form_.Commands()) {
    commands->UploadSpeedText = [this] { return manager_->GetSpeedText(); };
    commands->UploadDeleteSelected = [this] { manager_->DeleteSelected(ShownView()); };
    commands->UploadCopyLinks = [this] { manager_->ExportLinks(1); };
    commands->UploadStartable = [this] { return manager_->CanStart(); };
    commands->UploadPausable = [this] { return manager_->CanPause(); };
    commands->LoginFinished = [this] { LoginFinished(); };
  }

  BindView(form_.UploadFileList(), models_->Model(TUploadView::Files));
  BindView(form_.UploadedFileList(), models_->Model(TUploadView::Uploaded));
  BindView(form_.FinishedFileList(), models_->Model(TUploadView::Finished));
  connect(form_.MainPageControl(), &QTabWidget::currentChanged, this, [this] { UpdateAcountAnimation(); });

  speedTimer_.setInterval(1000);
  // One tick per second advances every speed calculator, which the "/s" figures in the file list
  // depend on.
  connect(&speedTimer_, &QTimer::timeout, this, [] { SpeedCalculators().Tick(); });
  speedTimer_.start();
}

TUploadTab::~TUploadTab() {
  // Stops the timer and drops the command hooks first, so nothing calls into the tab while it is
  // being torn down.
  speedTimer_.stop();
  if (TCommandSide* commands = form_.Commands()) {
    commands->UploadSpeedText = {};
    commands->UploadDeleteSelected = {};
    commands->UploadCopyLinks = {};
    commands->UploadStartable = {};
    commands->UploadPausable = {};
    commands->LoginFinished = {};
  }
  HideBusy();
  // The views keep their models (children of this object) until the controller is gone.
  for (QTreeView* view : {form_.UploadFileList(), form_.UploadedFileList(), form_.FinishedFileList()})
    if (view) view->setModel(nullptr);
  // The account list's model is the tree's child and reads its controller: it goes with the controller.
  if (QTreeView* view = form_.AcountList()) {
    QAbstractItemModel* model = view->model();
    view->setModel(nullptr);
    // Deleted only if the tree owns it, so a model owned elsewhere is merely detached.
    if (model && model->parent() == view) delete model;
  }
  // Models go before the controller because their dispatcher's destructor calls the controller's
  // SetObserver.
  models_.reset();
  manager_.reset();
}

void TUploadTab::BindView(QTreeView* view, TUploadListModel* model) {
  if (!view) return;
  QAbstractItemModel* old = view->model();
  view->setModel(model);
  // A model the view owned is replaced and freed later, and deleteLater lets any pending events on
  // it finish first.
  if (old && old->parent() == view) old->deleteLater();
  ApplyDefaultColumns(view, model->View() == TUploadView::Files      ? kUploadFileListColumns
                            : model->View() == TUploadView::Uploaded ? kUploadedFileListColumns
                                                                     : kFinishedFileListColumns);
  QItemSelectionModel* selection = view->selectionModel();
  // The row's selection and its check box are one state, kept in the file.
  connect(selection, &QItemSelectionModel::selectionChanged, this, [this, view, model] {
    // Skips the changes made by the two handlers below, which set syncing_ while they select rows
    // themselves.
    if (syncing_) return;
    QItemSelectionModel* s = view->selectionModel();
    // Copies the selection into each file's Selected flag and repaints only the rows that changed,
    // which keeps their check boxes current.
    for (int row = 0; row < model->rowCount(); ++row)
      if (TUploadFile* f = model->FileAt(row); f && f->Selected != s->isRowSelected(row, {})) {
        f->Selected = !f->Selected;
        model->FileChanged(*f);
      }
    form_.RefreshActions();
  });
  connect(model, &TUploadListModel::CheckToggled, this, [this, view, model](int row, bool checked) {
    // Without the flag, selecting here would fire selectionChanged, which would walk every row and
    // write the flags back.
    syncing_ = true;
    view->selectionModel()->select(model->index(row, 0), (checked ? QItemSelectionModel::Select
                                                                  : QItemSelectionModel::Deselect) |
                                                             QItemSelectionModel::Rows);
    syncing_ = false;
    form_.RefreshActions();
  });
  connect(model, &QAbstractItemModel::modelReset, this, [this, view, model] {
    syncing_ = true;
    // A reset clears the view's selection, so it is rebuilt from the flags the files kept; if no
    // file is selected, ClearAndSelect with an empty set just clears it.
    QItemSelection keep;
    for (int row = 0; row < model->rowCount(); ++row)
      if (TUploadFile* f = model->FileAt(row); f && f->Selected) keep.select(model->index(row, 0), model->index(row, 0));
    view->selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    syncing_ = false;
    form_.RefreshActions();
  });
}

TUploadView TUploadTab::ShownView() const {
  // Sub-page 0 and any other index map to Files.
  switch (form_.UploadPageControl()->currentIndex()) {
    case 1: return TUploadView::Uploaded;
    case 2: return TUploadView::Finished;
    default: return TUploadView::Files;
  }
}

void TUploadTab::BindCommands() {
  // The bool is the action's starting enabled state: start, pause and export begin disabled.
  auto bind = [this](const char* name, std::function<void()> fn, bool enable) {
    BindAction(form_, name, std::move(fn), enable, this);
  };
  TUploadListManager& m = *manager_;
  bind("UploadAddFileAction", [this] {
    const QStringList files = QFileDialog::getOpenFileNames(
        &form_, tr("Add files"), {}, "All files (*);;Movies (*.avi);;RAR archives (*.rar)");
    std::vector<std::string> paths;
    for (const QString& f : files) paths.push_back(S(f));
    if (!paths.empty()) form_.AddUploadFiles(paths);
  }, true);
  bind("UploadStartAction", [&m, this] { m.StartSelected(); form_.RefreshActions(); }, false);
  bind("UploadStartAllAction", [&m, this] { m.StartAll(); form_.RefreshActions(); }, false);
  bind("UploadPauseAction", [&m, this] { m.PauseSelected(); form_.RefreshActions(); }, false);
  bind("UploadPauseAllAction", [&m, this] { m.PauseAll(); form_.RefreshActions(); }, false);
  bind("UploadShowFtpServers", [&m, this] {
    if (m.EditFtpServers()) form_.SaveSettings();
  }, true);
  const std::pair<const char*, int> exports[] = {
      {"UploadExportAction", 0}, {"UploadExportAsUrls", 1}, {"UploadExportAsForum", 2}, {"UploadExportAsBlog", 3}};
  for (const auto& [name, kind] : exports)
    bind(name, [this, kind = kind] {
      // The page that is showing picks the source; on any other page the action does nothing.
      if (form_.IsUploadPage())
        manager_->ExportLinks(kind);
      else if (form_.IsAcountPage())
        acount_->ExportLinks(kind);
    }, false);
  bind("AcountRefreshAction", [this] { acount_->ForceRefresh(); }, true);
  bind("AcountMakeNewFolderAction", [this] {
    bool ok = false;
    const QString name =
        QInputDialog::getText(&form_, Q(Text("SInput")), Q(Text("SInputNewFolderName")), QLineEdit::Normal, {}, &ok);
    // A cancelled dialog or an empty name makes no folder.
    if (ok && !name.isEmpty()) acount_->MakeFolder(S(name));
  }, true);
  bind("AcountRemoveFileAction", [this] { acount_->RemoveSelected(); }, true);
}

void TUploadTab::TakeCredentials() {
  TDownloadSide* d = form_.Downloads();
  if (!d) return;
  // Without a download side nothing is applied and settingsTaken_ stays false.
  manager_->ApplySettings(d->Preferences, d->Login);
  // From now on StoreSettings may write the controller's settings back.
  settingsTaken_ = true;
  acount_->UserName = d->Login.UserName;
  acount_->Password = d->Login.Password;
}

void TUploadTab::Setup() {
  TakeCredentials();
  // Credentials and settings go in before the controller's own setup and before the stored list is
  // loaded.
  manager_->Setup();
  if (TDownloadSide* d = form_.Downloads()) {
    manager_->LoadFromString(d->UploadListText);
    // Only a list actually read may later overwrite the stored text.
    listLoaded_ = true;
  }
}

void TUploadTab::SetupAcount() {
  TAcountListModel* model = BindAcountList(form_.AcountList(), *acount_);
  if (!model) return;
  // Drops on the account list go where drops on the download lists go.
  model->OnDrop = [this](const QMimeData* data) {
    TLinkIntake* intake = form_.LinkIntake();
    return intake && intake->DropData(data);
  };
  // CanDrop decides which drops are accepted; OnDrop hands the accepted ones to the link intake,
  // and without one the drop fails.
  model->CanDrop = IsUsableDrop;
}

void TUploadTab::StoreSettings() {
  TDownloadSide* d = form_.Downloads();
  if (!d) return;
  // Each flag guards its own field: a write happens only after the value was read in, so the
  // profile's values survive when it was not.
  if (settingsTaken_) manager_->StoreSettings(d->Preferences);
  if (listLoaded_) d->UploadListText = manager_->SaveToString();
}

void TUploadTab::AddFiles(const std::vector<std::string>& paths) {
  for (const auto& path : paths)
    if (!manager_->AddFile(path)) return;  // Abort: the rest of the batch, the page switch and the refresh go
  // Page 3 is the upload tab's file list (main page 1, sub-page 0); an empty batch leaves the page
  // as it is but still refreshes the actions.
  if (!paths.empty()) form_.ShowListPage(3);
  form_.RefreshActions();
}

void TUploadTab::LoginFinished() {
  TakeCredentials();
  // Read after TakeCredentials, so the state matches the credentials just taken.
  const TAccountState state = form_.Downloads() ? form_.Downloads()->Login.State : asNotLoggedIn;
  // Only these two states refresh the account and set the safe mode; the wait dialog is told any
  // state.
  if (state == asVexa || state == asFree) {
    acount_->Refresh();
    manager_->SetSafeMode(form_.Downloads()->Preferences.FtpSafeMode);
  }
  waitDialog_->LoginFinished(state);
  // Files that waited while nobody was logged in go on now.
  if (state == asVexa || state == asFree) Guarded([this] { manager_->RunNew(); });
}

void TUploadTab::UpdateAcountAnimation() {
  // The overlay shows only while the account controller is busy, the account page is showing and
  // its list exists; anything else hides it.
  if (acount_->IsBusy() && form_.IsAcountPage() && form_.AcountList())
    ShowBusyOver(form_.AcountList(), Frames(), 200);
  else
    HideBusy();
}

// --- the main window's part ----------------------------------------------------------------------------

void TMainForm::ShowListPage(int page) {
  // Pages 1 and 2 are the download sub-pages and pages 3 and 4 the upload sub-pages; for example,
  // 4 selects main tab 1 and upload sub-page 1, and other numbers do nothing.
  switch (page) {
    case 1:
    case 2:
      mainPageControl_->setCurrentIndex(0);
      pageControl_->setCurrentIndex(page - 1);
      break;
    case 3:
    case 4:
      mainPageControl_->setCurrentIndex(1);
      uploadPageControl_->setCurrentIndex(page - 3);
      break;
    default: break;
  }
}

void TMainForm::UpdateAcountAnimation() {
  // Does nothing until the upload tab has been created.
  if (uploads_) uploads_->UpdateAcountAnimation();
}

}  // namespace qv
