// The login dialog: user name, password and whether the password is saved.
#pragma once

#include <QDialog>

#include "engine/profile/preferences.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class TLoginForm : public QDialog {
 public:
  explicit TLoginForm(QWidget* parent = nullptr);

  // Fills the dialog from the account record and writes the three values back on OK. The password
  // field shows the stored password only when it is saved; a typed password is written back also when
  // the box is unchecked (it is kept for this run).
  bool Execute(TLoginInfo& info);

  QLineEdit* UserNameEdit() const { return userName_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QCheckBox* SavePassword() const { return savePassword_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* SignUpBtn() const { return signUp_; }
  QLabel* HintLabel() const { return hint_; }

  static constexpr int kMaxLength = 31;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* userName_ = nullptr;
  QLineEdit* password_ = nullptr;
  QCheckBox* savePassword_ = nullptr;
  QLabel* hint_ = nullptr;
  QPushButton* signUp_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
