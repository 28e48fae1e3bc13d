/*
 * Holds two upload dialogs. TReceiveFtpPasswordDialog is a modal wait that moves through steps: 0
 * waits for a login, 1 queues the password request and 2 asks the upload manager for the server
 * list. Outside callers feed results in through LoginFinished, PasswordReceived and
 * ServerInfoReceived; each is ignored while the dialog is hidden, and each either moves to the
 * next step or ends the dialog. TFtpPasswordDialog lets the user type or fetch the FTP password; a
 * fetched password is stored through its hooks and followed by a server-info request. Both dialogs
 * grow dots on a label once a second.
 */
#include "ui/upload/ftp_password_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/core/errors.h"
#include "engine/upload/ftp_worker.h"
#include "engine/core/service_settings.h"
#include "engine/core/texts.h"
#include "ui/common/open_url.h"
#include "ui/common/qt_text.h"
#include "ui/upload/upload_controller.h"

namespace qv {

std::string NextDotsLabel(const std::string& label, const std::string& stepText) {
  // size() counts bytes: a label of 40 bytes or fewer gets one more dot, and at 41 bytes it starts
  // over as the step text plus "...".
  return label.size() <= 40 ? label + "." : stepText + "...";
}

// --- the staged wait ---------------------------------------------------------------------------------

TReceiveFtpPasswordDialog::TReceiveFtpPasswordDialog(TUploadListManager& uploads, QWidget* parent)
    : QDialog(parent), uploads_(uploads) {
  setObjectName("ReceiveFtpPasswordDialog");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  receivingLabel_ = new QLabel(this);
  receivingLabel_->setObjectName("ReceivingLabel");
  receivingLabel_->setMinimumWidth(320);
  layout->addWidget(receivingLabel_);
  abortBtn_ = new QPushButton(tr("Abort"), this);
  abortBtn_->setObjectName("AbortBtn");
  layout->addWidget(abortBtn_, 0, Qt::AlignRight);
  // Abort makes exec return Rejected, so Execute returns false.
  connect(abortBtn_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
}

TReceiveFtpPasswordDialog::~TReceiveFtpPasswordDialog() = default;

bool TReceiveFtpPasswordDialog::Execute(int step) {
  // The count of empty server lists starts over with each Execute.
  retries_ = 0;
  if (step == 0) {
    // Without an AccountState hook the account counts as not logged in.
    auto state = [this] { return Hooks.AccountState ? Hooks.AccountState() : asNotLoggedIn; };
    // Step 0 is shown only while a login is in progress; if LoginAction does not leave the state
    // at logging in, Execute returns false without showing the dialog.
    if (state() != asLoggingIn && Hooks.LoginAction) Hooks.LoginAction();
    if (state() != asLoggingIn) return false;
  }
  // Set before exec because showEvent calls SetStep(step_), and that call sends the step's
  // request.
  step_ = step;
  return exec() == QDialog::Accepted;
}

std::string TReceiveFtpPasswordDialog::StepText() const {
  switch (step_) {
    case 0: return Text("SLoginToQuarvel");
    case 1: return Text("SReceivingFtpPassword");
    default: return Text("SReceivingFtpServers");
  }
}

std::string TReceiveFtpPasswordDialog::LabelText() const { return S(receivingLabel_->text()); }

void TReceiveFtpPasswordDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The step's request goes out only when the dialog appears; step 0 sends nothing here, since the
  // login was started in Execute.
  SetStep(step_);
  timer_.start();
}

void TReceiveFtpPasswordDialog::hideEvent(QHideEvent* event) {
  // Stopping the timer here means no dots are added after the dialog has ended.
  timer_.stop();
  QDialog::hideEvent(event);
}

void TReceiveFtpPasswordDialog::SetStep(int step) {
  step_ = step;
  receivingLabel_->setText(Q(StepText() + "..."));
  if (step == 1) {
    if (Hooks.QueueGetPassword) Hooks.QueueGetPassword();
  } else if (step == 2) {
    uploads_.RequestServerInfo();
  }
}

// Each tick adds one dot to the label, e.g. "Receiving..." becomes "Receiving....", until the
// 40-byte limit resets it.
void TReceiveFtpPasswordDialog::TimerTick() { receivingLabel_->setText(Q(NextDotsLabel(LabelText(), StepText()))); }

void TReceiveFtpPasswordDialog::LoginFinished(TAccountState state) {
  // Answers that come while the dialog is hidden, either before exec shows it or after it has
  // ended, are dropped.
  if (!isVisible()) return;
  // Only these two states lead on to the password step; any other state ends the wait as Rejected.
  if (state == asVexa || state == asFree)
    SetStep(1);
  else
    done(QDialog::Rejected);
}

void TReceiveFtpPasswordDialog::PasswordReceived(const std::string& password, const std::string& errorText) {
  if (!isVisible()) return;
  // An empty password counts as failure, and Fail substitutes the parse-error text when errorText
  // is empty as well.
  if (password.empty()) return Fail(errorText);
  // Stored on the upload manager before step 2 asks it for the server list.
  uploads_.FtpPassword = password;
  SetStep(2);
}

void TReceiveFtpPasswordDialog::ServerInfoReceived() {
  // Server answers that come during steps 0 and 1 are ignored.
  if (!isVisible() || step_ != 2) return;
  // A single server is enough to end the wait with OK.
  if (uploads_.ServerCount() > 0) {
    done(QDialog::Accepted);
    return;
  }
  // Waits for the controller's next answer; the fourth empty list ends the wait.
  if (++retries_ > 3) {
    if (Hooks.ShowError) Hooks.ShowError(Text("SNoFtpServers"));
    done(QDialog::Rejected);
  }
}

void TReceiveFtpPasswordDialog::Fail(std::string text) {
  // Kept so that callers can read it through LastFailure after Execute returns false.
  if (text.empty()) text = Text("SReceiveFtpPasswordParseError");
  lastFailure_ = text;
  if (Hooks.ShowError) Hooks.ShowError(text);
  done(QDialog::Rejected);
}

// --- the FTP-password dialog -------------------------------------------------------------------------

TFtpPasswordDialog::TFtpPasswordDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("FtpPasswordDialog");
  auto* layout = new QVBoxLayout(this);
  auto* message = new QLabel(tr("The FTP upload needs the FTP password of your account."), this);
  message->setObjectName("MessageLabel");
  layout->addWidget(message);
  passwordEdit_ = new QLineEdit(this);
  passwordEdit_->setObjectName("PasswordEdit");
  passwordEdit_->setEchoMode(QLineEdit::Password);
  layout->addWidget(passwordEdit_);
  auto* row = new QHBoxLayout;
  auto* get = new QPushButton(tr("Receive Password"), this);
  get->setObjectName("GetPasswordBtn");
  auto* page = new QPushButton(tr("Open FTP password page"), this);
  page->setObjectName("OpenPageBtn");
  row->addWidget(get);
  row->addWidget(page);
  layout->addLayout(row);
  labelResult_ = new QLabel(tr("Receiving password..."), this);
  labelResult_->setObjectName("LabelResult");
  labelResult_->hide();
  layout->addWidget(labelResult_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("OkBtn");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBtn");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(get, &QPushButton::clicked, this, [this] { GetPasswordBtnClick(); });
  // Opens the password page on the service's own web host.
  connect(page, &QPushButton::clicked, this, [] { OpenUrl(WebUrl("/vexa/ftp.php?action=add")); });
  timer_.setInterval(1000);
  // Same dot rule as the staged wait, with the password text as the text it starts over from.
  connect(&timer_, &QTimer::timeout, this, [this] {
    labelResult_->setText(
        Q(NextDotsLabel(S(labelResult_->text()), Text("SReceivingFtpPassword"))));
  });
}

void TFtpPasswordDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Refilled from the setting at every show, so text typed into a cancelled earlier showing is
  // lost; the button captions are also reset from the text table.
  passwordEdit_->setText(Q(Hooks.FtpPassword ? Hooks.FtpPassword() : std::string()));
  if (auto* box = findChild<QDialogButtonBox*>()) {
    box->button(QDialogButtonBox::Ok)->setText(Q(Text("SOK")));
    box->button(QDialogButtonBox::Cancel)->setText(Q(Text("SCancel")));
  }
}

void TFtpPasswordDialog::GetPasswordBtnClick() {
  const std::string user = Hooks.UserName ? Hooks.UserName() : std::string();
  // Throws before the label or the timer change, so nothing of a started fetch is left on screen.
  if (user.empty()) throw EVyqError("The FTP upload service needs a registration on " + WebHost() + ".");
  labelResult_->setText(Q(Text("SReceivingFtpPassword") + "..."));
  labelResult_->show();
  timer_.start();
  QueueGetPassword(user, Hooks.Password ? Hooks.Password() : std::string(), nullptr);
}

void TFtpPasswordDialog::PasswordReceived(const std::string& password) {
  // Stopped for both outcomes, so no dots overwrite the result text.
  timer_.stop();
  if (password.empty()) {
    labelResult_->setText(Q(Text("SFtpPasswordReceivingError")));
    return;
  }
  labelResult_->setText(Q(Text("SFtpPasswordHasBeenReceived")));
  // The setting is stored first, then the field shows the password, then server info is queued
  // with the same user name and the new password.
  if (Hooks.SetFtpPassword) Hooks.SetFtpPassword(password);
  passwordEdit_->setText(Q(password));
  QueueServerInfo(Hooks.UserName ? Hooks.UserName() : std::string(), password, nullptr);
}

}  // namespace qv
