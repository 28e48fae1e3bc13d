// The staged wait before uploads can start (log in, fetch the FTP password, fetch the server list) and
// the FTP-password dialog, which is made at start-up but shown by nothing in the program.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>

#include "engine/profile/preferences.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class TUploadListManager;

// One dot a second while the label is at most 40 characters long, else back to the text and "...".
std::string NextDotsLabel(const std::string& label, const std::string& stepText);

struct TReceiveFtpPasswordHooks {
  std::function<TAccountState()> AccountState;
  std::function<void()> LoginAction;  // the login dialog
  // QueueGetPassword with the account's user name and password.
  std::function<void()> QueueGetPassword;
  // An error box with an OK button.
  std::function<void(const std::string&)> ShowError;
};

class TReceiveFtpPasswordDialog : public QDialog {
 public:
  TReceiveFtpPasswordDialog(TUploadListManager& uploads, QWidget* parent = nullptr);
  ~TReceiveFtpPasswordDialog() override;

  TReceiveFtpPasswordHooks Hooks;

  // 0 log in first, 1 fetch the FTP password, 2 fetch the server list. True when it ended with OK.
  bool Execute(int step);
  void LoginFinished(TAccountState state);
  void PasswordReceived(const std::string& password, const std::string& errorText);
  void ServerInfoReceived();

  int Step() const { return step_; }
  int Retries() const { return retries_; }
  const std::string& LastFailure() const { return lastFailure_; }
  std::string LabelText() const;
  void TimerTick();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void SetStep(int step);
  void Fail(std::string text);
  std::string StepText() const;

  TUploadListManager& uploads_;
  int step_ = 0;
  int retries_ = 0;
  std::string lastFailure_;
  QLabel* receivingLabel_ = nullptr;
  QPushButton* abortBtn_ = nullptr;
  QTimer timer_;
};

struct TFtpPasswordHooks {
  std::function<std::string()> FtpPassword;  // the setting
  std::function<void(const std::string&)> SetFtpPassword;
  std::function<std::string()> UserName;
  std::function<std::string()> Password;
};

class TFtpPasswordDialog : public QDialog {
 public:
  explicit TFtpPasswordDialog(QWidget* parent = nullptr);
  TFtpPasswordHooks Hooks;
  void GetPasswordBtnClick();
  void PasswordReceived(const std::string& password);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* passwordEdit_ = nullptr;
  QLabel* labelResult_ = nullptr;
  QTimer timer_;
};

}  // namespace qv
