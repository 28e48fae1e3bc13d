// A main window (offscreen, in this process) against the service emulator, with helpers that answer
// the modal dialogs the account's tier brings up.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QPushButton>

#include "engine/core/service_settings.h"
#include "support/emulator.h"
#include "ui/account/account_tier.h"
#include "ui/commands/command_side.h"
#include "ui/daily_form_fixture.h"
#include "ui/account/login_form.h"
#include "ui/commands/tray_icon.h"

namespace qvtest {

class TierForm : public DailyForm {
 protected:
  void StartEmulator(const nlohmann::json& config = Emulator::DefaultConfig()) {
    emulator = std::make_unique<Emulator>(config);
    qv::SetWebHost(emulator->webHost());
    qv::SetApiHost(emulator->apiHost());
  }
  void TearDown() override {
    DailyForm::TearDown();
    emulator.reset();
  }
  qv::TAccountTier& Tier() { return form->Commands()->Tier(); }
  // Answers the login dialog with these values and OK.
  static void AnswerLogin(const std::string& user, const std::string& password, bool save) {
    WhenModal<qv::TLoginForm>([=](qv::TLoginForm* dialog) {
      dialog->UserNameEdit()->setText(QString::fromStdString(user));
      dialog->PasswordEdit()->setText(QString::fromStdString(password));
      dialog->SavePassword()->setChecked(save);
      dialog->OkButton()->click();
    });
  }
  bool WaitForState(qv::TAccountState state, int limitMs = 20000) {
    return RunUntil([&] { return Side().Login.State == state; }, limitMs);
  }
  std::string Title() const { return form->windowTitle().toStdString(); }
  std::string Panel(int i) const { return form->StatusPanel(i)->text().toStdString(); }

  std::unique_ptr<Emulator> emulator;
};

}  // namespace qvtest
