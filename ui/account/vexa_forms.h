// The dialogs about the account's tier: the no-premium notice, the choice of how to get premium, the
// guest's start choice, the invitation to register, and the premium trial request.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>

#include "engine/service/loader.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace qv {

// "You have not VEXA status": More Info opens the payment page; Get Trial (not shown) ends the
// notice and asks for a trial term.
class TNoVexaForm : public QDialog {
 public:
  explicit TNoVexaForm(QWidget* parent = nullptr);
  QPushButton* MoreInfoBtn() const { return moreInfo_; }
  QPushButton* GetTrialBtn() const { return getTrial_; }
  QPushButton* CloseBtn() const { return close_; }
  // Runs after GetTrialBtn ended the notice.
  std::function<void()> OnGetTrial;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPushButton* moreInfo_ = nullptr;
  QPushButton* getTrial_ = nullptr;
  QPushButton* close_ = nullptr;
};

class TObtainVexaForm : public QDialog {
 public:
  explicit TObtainVexaForm(QWidget* parent = nullptr);
  // 0 enter login and password, 1 check the premium state of the current user, 2 nothing.
  int Execute(bool canCheck);
  QRadioButton* EnterLoginPasswordRadio() const { return enter_; }
  QRadioButton* CheckVexaStateRadio() const { return check_; }
  QRadioButton* ObtainLaterRadio() const { return later_; }
  QPushButton* OkBtn() const { return ok_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QRadioButton* enter_ = nullptr;
  QRadioButton* check_ = nullptr;
  QRadioButton* later_ = nullptr;
  QPushButton* obtain_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* close_ = nullptr;
};

// The start choice of a guest or free user: sign up, log in, obtain premium, or download in one
// stream. 0..3 in that order, -1 when closed.
class TNonVexaStartForm : public QDialog {
 public:
  explicit TNonVexaStartForm(QWidget* parent = nullptr);
  int Execute();

 private:
  QRadioButton* radios_[4] = {};
};

// An invitation for a guest: the text, Login (true) and Register NOW (opens the sign-up page).
class TNotRegisteredDialog : public QDialog {
 public:
  explicit TNotRegisteredDialog(QWidget* parent = nullptr);
  bool Execute(const std::string& text, const QString& loginCaption);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* msg_ = nullptr;
  QPushButton* login_ = nullptr;
  QPushButton* registerNow_ = nullptr;
  QPushButton* close_ = nullptr;
  QString loginCaption_;
};

// The text of a trial answer's code.
std::string TrialResultText(int code);

// The premium trial request. The dialog can always be closed: a request that never answers ends with
// the connection error after the time-out, and an answer that comes after the dialog closed is ignored.
class TFreeTrialDialog : public QDialog {
 public:
  explicit TFreeTrialDialog(QWidget* parent = nullptr);

  void Execute(ILoaderPtr loader, const std::string& userName, const std::string& password, bool autoStart);
  // KEL_GET_TRIAL forwarded by the main window.
  void GetTrialResult(int code);
  // Posted to the main window after a successful trial (KEL_RELOGIN), so the new tier is read.
  std::function<void()> OnRelogin;

  bool Busy() const { return busy_; }
  int CurrentImage() const { return image_; }
  QString Message() const;
  QPushButton* GetNowBtn() const { return getNow_; }
  QPushButton* CloseBtn() const { return close_; }
  void SetRequestTimeoutMs(int ms) { timeout_.setInterval(ms); }

  static constexpr int kImageSuccess = 8, kImageFailure = 9, kImageIdle = 10;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void GetNowBtnClick();
  void DrawImage(int index);

  ILoaderPtr loader_;
  std::string userName_, password_;
  bool autoStart_ = false;
  bool busy_ = false;
  int frame_ = 0;
  int image_ = kImageIdle;
  QTimer animation_;
  QTimer timeout_;
  QLabel* picture_ = nullptr;
  QLabel* msg_ = nullptr;
  QPushButton* getNow_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace qv
