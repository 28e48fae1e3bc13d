// The Upload and Account tabs bound to the main window: the upload controller with its three list
// models, the account controller, the dialogs that serve them (the staged wait, the FTP servers, the
// export, the FTP password) and the tabs' commands. Made by the main window after its download and
// command sides; the deferred start-up calls Setup (step 7) and SetupAcount (step 8).
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "ui/upload/upload_controller.h"

class QTreeView;

namespace qv {

class TMainForm;
class TUploadListModels;
class TUploadListModel;
class TAcountListManager;
class TReceiveFtpPasswordDialog;
class TFtpServersDialog;
class TExportUploadedDialog;
class TFtpPasswordDialog;

class TUploadTab : public QObject {
 public:
  explicit TUploadTab(TMainForm& form, TUploadOptions options = {});
  ~TUploadTab() override;

  TUploadListManager& Manager() { return *manager_; }
  TAcountListManager& Acount() { return *acount_; }
  TUploadListModels& Models() { return *models_; }
  TReceiveFtpPasswordDialog& WaitDialog() { return *waitDialog_; }
  TFtpServersDialog& ServersDialog() { return *serversDialog_; }
  TExportUploadedDialog& ExportDialog() { return *exportDialog_; }
  TFtpPasswordDialog& PasswordDialog() { return *passwordDialog_; }

  // Deferred start-up: the settings and credentials go in, the worker starts, the stored list returns.
  void Setup();
  void SetupAcount();
  // The settings and the account's credentials to both controllers (start-up, login, preferences).
  void TakeCredentials();
  // Before the profile is written: the upload settings and the upload list into the download side's
  // records, each only once it came from them (TakeCredentials, Setup); before, the records keep what
  // the profile holds.
  void StoreSettings();
  // TMainForm.AddUploadFiles.
  void AddFiles(const std::vector<std::string>& paths);
  void LoginFinished();
  void UpdateAcountAnimation();
  // Attaches the upload and account commands to the main window's actions; raises on a command name
  // the window does not define.
  void BindCommands();

 private:
  void BindView(QTreeView* view, TUploadListModel* model);
  TUploadView ShownView() const;

  TMainForm& form_;
  std::unique_ptr<TUploadListManager> manager_;
  std::unique_ptr<TUploadListModels> models_;
  std::unique_ptr<TAcountListManager> acount_;
  std::unique_ptr<TReceiveFtpPasswordDialog> waitDialog_;
  std::unique_ptr<TFtpServersDialog> serversDialog_;
  std::unique_ptr<TExportUploadedDialog> exportDialog_;
  std::unique_ptr<TFtpPasswordDialog> passwordDialog_;
  // The speed meters' own one-second timer (upload meters advance only while their transfer runs).
  QTimer speedTimer_;
  bool syncing_ = false;
  bool settingsTaken_ = false;
  bool listLoaded_ = false;
};

}  // namespace qv
