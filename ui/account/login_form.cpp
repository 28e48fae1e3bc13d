/*
 * Builds the modal login dialog and passes one TLoginInfo record through it: Execute loads the
 * record into the fields, runs the dialog and writes the fields back only when it is accepted. The
 * OK and Cancel captions are read from the text table on each show, so they follow the current
 * language.
 */
#include "ui/account/login_form.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/core/texts.h"
#include "ui/common/dialog_parts.h"
#include "ui/common/open_url.h"
#include "ui/common/form_texts_apply.h"
#include "ui/common/qt_text.h"

namespace qv {

TLoginForm::TLoginForm(QWidget* parent) : QDialog(parent) {
  setObjectName("LoginForm");
  setWindowTitle(tr("Login"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  userName_ = new QLineEdit(this);
  userName_->setObjectName("UserNameEdit");
  // Both fields stop taking input at kMaxLength, 31 characters.
  userName_->setMaxLength(kMaxLength);
  password_ = new QLineEdit(this);
  password_->setObjectName("PasswordEdit");
  password_->setMaxLength(kMaxLength);
  password_->setEchoMode(QLineEdit::Password);
  form->addRow(NamedLabel(tr("User name:"), "UserNameLabel", this), userName_);
  form->addRow(NamedLabel(tr("Password:"), "PasswordLabel", this), password_);
  layout->addLayout(form);
  savePassword_ = new QCheckBox(tr("Save Password"), this);
  savePassword_->setObjectName("SavePassword");
  layout->addWidget(savePassword_);
  hint_ = new QLabel(tr("<a href=\"#\">Can't log in?</a>"), this);
  hint_->setObjectName("HintLabel");
  hint_->setCursor(Qt::PointingHandCursor);
  // The link's own target is never used; activating it opens the URL held in the text table under
  // SLoginHelpUrl.
  connect(hint_, &QLabel::linkActivated, this, [] { OpenUrl(Text("SLoginHelpUrl")); });
  layout->addWidget(hint_);

  signUp_ = new QPushButton(tr("Register NOW!"), this);
  signUp_->setObjectName("SignUpBtn");
  // With auto-default off, the sign-up button does not become the default when it has focus.
  signUp_->setAutoDefault(false);
  connect(signUp_, &QPushButton::clicked, this, [] { OpenSignUpPage(); });
  const TOkCancelRow row = MakeOkCancelRow(this);
  // Index 0 puts the sign-up button at the left end of the OK/Cancel row.
  row.Layout->insertWidget(0, signUp_);
  ok_ = row.Ok;
  cancel_ = row.Cancel;
  layout->addLayout(row.Layout);
}

bool TLoginForm::Execute(TLoginInfo& info) {
  savePassword_->setChecked(info.SavePassword);
  userName_->setText(Q(info.UserName));
  // An unsaved password is not shown: with SavePassword false the field starts empty.
  password_->setText(info.SavePassword ? Q(info.Password) : QString());
  userName_->setFocus();
  // On cancel the record is left exactly as it was passed in.
  if (exec() != QDialog::Accepted) return false;
  info.SavePassword = savePassword_->isChecked();
  info.UserName = S(userName_->text());
  info.Password = S(password_->text());
  return true;
}

void TLoginForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ok_->setText(Q(Text("SOK")));
  cancel_->setText(Q(Text("SCancel")));
  // Focus is set again on each show, after the captions are refreshed.
  userName_->setFocus();
}

}  // namespace qv
