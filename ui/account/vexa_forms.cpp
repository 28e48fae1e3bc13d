/*
 * Builds the account-tier dialogs and the trial request. Each dialog fills its translated captions
 * in showEvent and reports the user's choice through Execute's return value or a callback.
 * TFreeTrialDialog runs a small state machine around busy_. GetNowBtnClick sets it and starts two
 * timers. Whichever comes first of GetTrialResult, the time-out, reject or the end of Execute
 * clears it, and any later answer is then dropped. Its images come from TrialImage, drawn in code.
 */
#include "ui/account/vexa_forms.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "engine/log/log.h"
#include "engine/core/texts.h"
#include "ui/common/open_url.h"
#include "ui/common/form_texts_apply.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

// Every button made here has auto-default off, so Enter reaches only a button that is explicitly
// set as default, such as OK in TObtainVexaForm.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

// The dialog's image list: 0-7 the waiting animation, 8 success, 9 failure, 10 idle.
QPixmap TrialImage(int index) {
  // Each image is 48 by 48 on a transparent ground, the size the picture label is fixed to.
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (index >= 0 && index <= 7) {
    for (int i = 0; i < 8; ++i) {
      // Eight dots 45 degrees apart lie on a circle of radius 16 around the centre. The dot whose
      // number equals index is drawn dark, so index 3 lights the fourth dot clockwise from the
      // top.
      const double angle = i * 45.0;
      p.save();
      p.translate(24, 24);
      p.rotate(angle);
      p.setBrush(i == index ? QColor(30, 90, 200) : QColor(190, 200, 220));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(0, -16), 4, 4);
      p.restore();
    }
  } else {
    // 8 gives a green disc and 9 a red one; 10, or any other number outside 0-7, gives a grey
    // disc.
    const QColor color = index == 8 ? QColor(40, 160, 60) : index == 9 ? QColor(200, 40, 40) : QColor(150, 150, 150);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(4, 4, 40, 40);
  }
  return pixmap;
}

}  // namespace

TNoVexaForm::TNoVexaForm(QWidget* parent) : QDialog(parent) {
  setObjectName("NoVexaForm");
  setWindowTitle(tr("You have not VEXA status"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(NamedLabel(tr("You have not VEXA status"), "Msg", this));
  // The form's design carries a "do not show" box that nothing reads; it stays hidden, but its caption
  // is part of the language files.
  auto* doNotShow = new QCheckBox(tr("Do not show this message again"), this);
  doNotShow->setObjectName("DoNotShow");
  doNotShow->setVisible(false);
  layout->addWidget(doNotShow);
  auto* row = new QHBoxLayout;
  moreInfo_ = Button(this, "MoreInfoBtn", tr("More Info..."));
  getTrial_ = Button(this, "GetTrialBtn", tr("Get Trial VEXA term!"));
  getTrial_->setVisible(false);
  // Captions left empty here are set from the text table in showEvent.
  close_ = Button(this, "CloseBtn", {});
  row->addWidget(moreInfo_);
  row->addWidget(getTrial_);
  row->addStretch(1);
  row->addWidget(close_);
  layout->addLayout(row);
  connect(moreInfo_, &QPushButton::clicked, this, [] { OpenPaymentPage(); });
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  connect(getTrial_, &QPushButton::clicked, this, [this] {
    // The notice is closed with reject before OnGetTrial runs; with no callback set, the click
    // only closes it.
    reject();
    if (OnGetTrial) OnGetTrial();
  });
}

void TNoVexaForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  close_->setText(Q(Text("SClose")));
  moreInfo_->setFocus();
}

TObtainVexaForm::TObtainVexaForm(QWidget* parent) : QDialog(parent) {
  setObjectName("ObtainVexaForm");
  setWindowTitle(tr("VEXA mode"));
  auto* layout = new QVBoxLayout(this);
  auto* msg = NamedLabel(
      tr("Thank you for your decision to purchase a Quarvel VEXA account.\n\n"
         "With VEXA status all functions of the program are available to you without restrictions: "
         "parallel downloads, several streams per file and no waiting times.\n\n"
         "The VEXA account is bought only in your browser, on the Quarvel web site.\n\n"
         "This program neither asks for nor keeps any payment data.\n\n"
         "After the purchase, enter your login and password or check the VEXA state of the current user."),
      "MsgLabel", this);
  msg->setWordWrap(true);
  layout->addWidget(msg);
  enter_ = new QRadioButton(tr("Enter VEXA user login/password"), this);
  enter_->setObjectName("EnterLoginPasswordRadio");
  check_ = new QRadioButton(tr("Check VEXA state for current user"), this);
  check_->setObjectName("CheckVexaStateRadio");
  later_ = new QRadioButton(tr("I will obtain VEXA status later"), this);
  later_->setObjectName("ObtainLaterRadio");
  layout->addWidget(enter_);
  layout->addWidget(check_);
  layout->addWidget(later_);
  obtain_ = Button(this, "ObtainVexaBtn", tr("Obtain VEXA status NOW!"));
  layout->addWidget(obtain_);
  connect(obtain_, &QPushButton::clicked, this, [] { OpenPaymentPage(); });
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  ok_ = Button(this, "OkBtn", {});
  ok_->setDefault(true);
  close_ = Button(this, "CloseBtn", {});
  row->addWidget(ok_);
  row->addWidget(close_);
  layout->addLayout(row);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

int TObtainVexaForm::Execute(bool canCheck) {
  // Enter is preselected on every run, whatever was chosen the last time.
  enter_->setChecked(true);
  // With canCheck false the check option is greyed; because enter is checked first, it cannot stay
  // selected.
  check_->setEnabled(canCheck);
  // Closing the dialog or pressing Close gives 2, the same as choosing to obtain it later.
  if (exec() != QDialog::Accepted) return 2;
  if (check_->isChecked()) return 1;
  if (enter_->isChecked()) return 0;
  return 2;
}

void TObtainVexaForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  enter_->setFocus();
  ok_->setText(Q(Text("SOK")));
  close_->setText(Q(Text("SClose")));
}

TNonVexaStartForm::TNonVexaStartForm(QWidget* parent) : QDialog(parent) {
  setObjectName("NonVexaStartForm");
  setWindowTitle(tr("Download mode"));
  auto* layout = new QVBoxLayout(this);
  const char* names[4] = {"SignUpNowRadio", "LoginRadio", "ObtainVexaRadio", "DownloadInOneThreadRadio"};
  const QString captions[4] = {tr("Sign up now"), tr("Log in"), tr("Obtain VEXA status"),
                               tr("Download in one thread")};
  for (int i = 0; i < 4; ++i) {
    radios_[i] = new QRadioButton(captions[i], this);
    radios_[i]->setObjectName(names[i]);
    layout->addWidget(radios_[i]);
  }
  // Download in one thread is preselected only when the form is built; a later run starts from the
  // previous choice.
  radios_[3]->setChecked(true);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = Button(this, "OkBtn", Q(Text("SOK")));
  auto* cancel = Button(this, "CancelBtn", Q(Text("SCancel")));
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int TNonVexaStartForm::Execute() {
  if (exec() != QDialog::Accepted) return -1;
  // The index follows the order of the names and captions above: 0 sign up, 1 log in, 2 obtain
  // VEXA, 3 one thread.
  for (int i = 0; i < 4; ++i)
    if (radios_[i]->isChecked()) return i;
  return -1;
}

TNotRegisteredDialog::TNotRegisteredDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("NotRegisteredDialog");
  auto* layout = new QVBoxLayout(this);
  msg_ = new QLabel(this);
  msg_->setObjectName("Msg");
  msg_->setWordWrap(true);
  layout->addWidget(msg_);
  auto* row = new QHBoxLayout;
  registerNow_ = Button(this, "RegisterNowBtn", tr("Register NOW!"));
  login_ = Button(this, "LoginBtn", {});
  close_ = Button(this, "CloseBtn", {});
  row->addWidget(registerNow_);
  row->addStretch(1);
  row->addWidget(login_);
  row->addWidget(close_);
  layout->addLayout(row);
  connect(registerNow_, &QPushButton::clicked, this, [] { OpenSignUpPage(); });
  connect(login_, &QPushButton::clicked, this, &QDialog::accept);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

bool TNotRegisteredDialog::Execute(const std::string& text, const QString& loginCaption) {
  msg_->setText(Q(text));
  // Kept until showEvent, which sets the Login caption because the button is built without one.
  loginCaption_ = loginCaption;
  return exec() == QDialog::Accepted;
}

void TNotRegisteredDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  close_->setText(Q(Text("SClose")));
  login_->setText(loginCaption_);
}

std::string TrialResultText(int code) {
  if (code == 0) return Text("SGetTrialOk");
  // A positive code is the trial's length in minutes: for example, 30 formats
  // SGetTrialOkWithMinutes with 30.
  if (code > 0) return TextFmt("SGetTrialOkWithMinutes", {code});
  switch (code) {
    case -1: return Text("SGetTrialPerformFail");
    case -3: return Text("SGetTrialUnknownServerReason");
    case -4: return Text("SGetTrialUnknownMember");
    case -5: return Text("SGetTrialMemberAlreadyVexa");
    case -6: return Text("SGetTrialIpAlreadyGotVexa");
    case -7: return Text("SGetTrialActionWasFinished");
    case -8: return Text("SGetTrialUnknownError");
    // -2, codes below -8 and any other unlisted negative code fall through to the parse-error
    // text.
    default: return Text("SGetTrialParseError");
  }
}

TFreeTrialDialog::TFreeTrialDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("FreeTrialDialog");
  setWindowTitle(tr("Get Trial VEXA term!"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  picture_ = new QLabel(this);
  picture_->setObjectName("Picture");
  picture_->setFixedSize(48, 48);
  msg_ = new QLabel(this);
  msg_->setObjectName("Msg");
  msg_->setWordWrap(true);
  top->addWidget(picture_);
  top->addWidget(msg_, 1);
  layout->addLayout(top);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  getNow_ = Button(this, "GetNowBtn", tr("Get NOW!"));
  close_ = Button(this, "CloseBtn", {});
  row->addWidget(getNow_);
  row->addWidget(close_);
  layout->addLayout(row);
  connect(getNow_, &QPushButton::clicked, this, [this] { GetNowBtnClick(); });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);

  // With half-second frames, the eight animation images cycle once every four seconds.
  animation_.setInterval(500);
  connect(&animation_, &QTimer::timeout, this, [this] {
    // Wraps 7 back to 0, so frame_ stays within the animation images 0-7.
    frame_ = frame_ >= 7 ? 0 : frame_ + 1;
    DrawImage(frame_);
  });
  timeout_.setSingleShot(true);
  timeout_.setInterval(60000);
  connect(&timeout_, &QTimer::timeout, this, [this] {
    // If an answer or a close came first, busy_ is already cleared and the time-out does nothing.
    if (!busy_) return;
    Log(LOG_WEB, "FreeTrial", "The trial request did not answer in time");
    // Reported as code -1, which shows the failure image and the SGetTrialPerformFail text.
    GetTrialResult(-1);
  });
}

void TFreeTrialDialog::Execute(ILoaderPtr loader, const std::string& userName, const std::string& password,
                               bool autoStart) {
  loader_ = std::move(loader);
  userName_ = userName;
  password_ = password;
  autoStart_ = autoStart;
  // The dialog is reused, so each Execute resets the previous run's state; the loader and
  // credentials are kept for GetNowBtnClick.
  busy_ = false;
  close_->setEnabled(true);
  getNow_->setEnabled(true);
  msg_->setText(Q(Text("SGetTrialPromt")));
  exec();
  // A late answer finds the dialog idle and is ignored.
  busy_ = false;
  animation_.stop();
  timeout_.stop();
  loader_.reset();
}

void TFreeTrialDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  close_->setText(Q(Text("SClose")));
  DrawImage(kImageIdle);
  // autoStart_ is cleared before the request, so a later show in the same run does not send a
  // second one.
  if (autoStart_) {
    autoStart_ = false;
    GetNowBtnClick();
  }
}

void TFreeTrialDialog::DrawImage(int index) {
  image_ = index;
  QPixmap face(48, 48);
  // The transparent image is laid over the button colour, so its corners match the dialog's
  // palette.
  face.fill(palette().color(QPalette::Button));
  QPainter p(&face);
  p.drawPixmap(0, 0, TrialImage(index));
  p.end();
  picture_->setPixmap(face);
}

void TFreeTrialDialog::GetNowBtnClick() {
  // A second click while a request is running does nothing.
  if (busy_) return;
  busy_ = true;
  frame_ = 0;
  DrawImage(0);
  animation_.start();
  timeout_.start();
  // Get Now is enabled again only by the next Execute; Close stays enabled throughout.
  getNow_->setEnabled(false);
  msg_->setText(Q(Text("SGetTrialProcessing")));
  // Without a loader nothing is sent, and only the time-out ends the wait.
  if (loader_) loader_->GetTrial(userName_, password_);
}

void TFreeTrialDialog::GetTrialResult(int code) {
  if (!busy_) return;  // the dialog was closed, or the time-out already answered
  busy_ = false;
  close_->setEnabled(true);
  animation_.stop();
  timeout_.stop();
  // Negative codes are failures; 0 and positive codes count as success.
  if (code < 0) {
    DrawImage(kImageFailure);
    msg_->setText(Q(TrialResultText(code)));
    return;
  }
  DrawImage(kImageSuccess);
  msg_->setText(Q(TrialResultText(code)));
  // Only a success calls OnRelogin, after the message is set.
  if (OnRelogin) OnRelogin();
}

QString TFreeTrialDialog::Message() const { return msg_->text(); }

void TFreeTrialDialog::closeEvent(QCloseEvent* event) { QDialog::closeEvent(event); }

void TFreeTrialDialog::reject() {
  // Closing while the request runs is allowed: its answer will be ignored.
  busy_ = false;
  animation_.stop();
  timeout_.stop();
  QDialog::reject();
}

}  // namespace qv
