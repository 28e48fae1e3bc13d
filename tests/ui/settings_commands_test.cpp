// The commands that change settings through a dialog, on the real window (offscreen): the scheduler
// command and the options command apply what OK changed and write the profile at once; Cancel, or an OK
// the dialog refuses, changes nothing.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <fstream>

#include "daily_form_fixture.h"
#include "engine/core/service_settings.h"
#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "support/emulator.h"
#include "support/files.h"
#include "ui/commands/command_side.h"
#include "ui/commands/indicator.h"
#include "ui/preferences/preferences_edit.h"
#include "ui/preferences/preferences_form.h"
#include "ui/preferences/preferences_side.h"
#include "ui/scheduler/schedule.h"
#include "ui/scheduler/scheduler_dialog.h"
#include "ui/scheduler/scheduler_side.h"
#include "ui/upload/upload_controller.h"
#include "ui/upload/upload_tab.h"

namespace qv {
namespace {

template <typename T>
T* Child(QWidget& dialog, const char* name) {
  T* child = dialog.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

class SettingsCommands : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_settings_commands_test");
    SetWebHost(emulator.webHost());
    MakeForm();
    Side().Preferences.Folder = qvtest::MakeTempDir("downloads");
  }
  // Runs a command whose dialog is modal; `act` works on the open dialog and closes it.
  void RunWithDialog(const char* command, QWidget* dialog, const std::function<void()>& act) {
    bool acted = false;
    QTimer::singleShot(0, dialog, [&] {
      acted = true;
      act();
      if (dialog->isVisible()) dialog->close();
    });
    form->Action(command)->trigger();
    EXPECT_TRUE(acted) << command << " showed no dialog";
  }
  // The settings as the profile on disk holds them.
  TPreferences Saved() const {
    TLoginInfo login;
    TPreferences preferences;
    SetDefaultPreferences(preferences, login);
    TDownloadManager manager;
    std::string uploads;
    ReadProfile(ProfilePath(), login, preferences, ListPartOf(manager), uploads);
    return preferences;
  }
  std::string ProfileBytes() const { return qvtest::ReadFile(ProfilePath()); }

  qvtest::Emulator emulator;
};

TEST_F(SettingsCommands, TheSchedulerCommandSavesTheScheduleItsDialogGives) {
  TSchedulerDialog& dialog = form->Scheduler()->Dialog();
  RunWithDialog("SchedulerDialogAction", &dialog, [&] {
    dialog.Frame()->WeekDay(0)->setChecked(true);  // Monday
    dialog.Frame()->WeekDay(4)->setChecked(true);  // Friday
    dialog.Frame()->TimeFromEdit()->setText("1:30");
    dialog.Frame()->TimeToEdit()->setText("6:05");
    dialog.OkBtn()->click();
  });
  TSchedule expected;
  expected.Days = 1 | 16;
  expected.TimeFrom = MinutesToTime(90);
  expected.TimeTo = MinutesToTime(365);
  EXPECT_EQ(TextToSchedule(Side().Preferences.Scheduler), expected);
  // Written at once: a crash before the close keeps it.
  EXPECT_EQ(TextToSchedule(Saved().Scheduler), expected);

  // Cancel, and an OK refused for a wrong time, leave the setting and the file alone.
  const std::string before = ProfileBytes();
  RunWithDialog("SchedulerDialogAction", &dialog, [&] {
    EXPECT_TRUE(dialog.Frame()->WeekDay(4)->isChecked());  // the dialog shows the stored schedule
    dialog.Frame()->WeekDay(6)->setChecked(true);
    dialog.CancelBtn()->click();
  });
  RunWithDialog("SchedulerDialogAction", &dialog, [&] {
    dialog.Frame()->TimeToEdit()->setText("25:00");
    dialog.OkBtn()->click();
    EXPECT_TRUE(dialog.isVisible());
    dialog.CancelBtn()->click();
  });
  EXPECT_EQ(TextToSchedule(Side().Preferences.Scheduler), expected);
  EXPECT_EQ(ProfileBytes(), before);
}

TEST_F(SettingsCommands, TheOptionsCommandAppliesWhatOkChangedAndSavesIt) {
  // Small icons and no indicator to begin with.
  Side().Preferences.Indicator.Visible = false;
  Side().Preferences.BigIcon = false;
  form->Commands()->ApplyIconSize();
  form->Commands()->CreateIndicator();
  TIndicator* indicator = form->Commands()->Indicator();
  ASSERT_TRUE(indicator);
  ASSERT_FALSE(indicator->IsShown());
  TPreferencesForm& dialog = form->PreferencesSide()->PreferencesForm();
  dialog.ShowError = [](const std::string& m) { ADD_FAILURE() << m; };
  const int position = 20;

  // Cancel first: nothing of it reaches the window.
  RunWithDialog("PreferencesAction", &dialog, [&] {
    Child<QCheckBox>(dialog, "BigIconCheck")->setChecked(true);
    dialog.reject();
  });
  EXPECT_FALSE(Side().Preferences.BigIcon);
  EXPECT_FALSE(form->findChild<QToolBar*>("BigToolbar")->isVisibleTo(form.get()));

  RunWithDialog("PreferencesAction", &dialog, [&] {
    Child<QCheckBox>(dialog, "BigIconCheck")->setChecked(true);
    Child<QCheckBox>(dialog, "ShowIndicatorCheck")->setChecked(true);
    Child<QSlider>(dialog, "IndicatorTransparent")->setValue(position);
    Child<QCheckBox>(dialog, "UseProxy")->setChecked(true);
    Child<QLineEdit>(dialog, "ProxyNode")->setText("127.0.0.1");
    Child<QLineEdit>(dialog, "ProxyPort")->setText(QString::number(emulator.port()));
    Child<QLineEdit>(dialog, "FtpPasswordEdit")->setText("ftp-secret");
    Child<QLineEdit>(dialog, "FtpThreadsEdit")->setText("4");
    dialog.OkBtnClick();
  });
  const TPreferences& p = Side().Preferences;
  ASSERT_TRUE(p.BigIcon);
  // The icon size: the big toolbars show, the small ones hide, the menu says which.
  EXPECT_TRUE(form->findChild<QToolBar*>("BigToolbar")->isVisibleTo(form.get()));
  EXPECT_FALSE(form->findChild<QToolBar*>("SmallToolbar")->isVisibleTo(form.get()));
  EXPECT_TRUE(form->Action("BigIconAction")->isChecked());
  // The indicator shows, with the chosen transparency, and its command is checked.
  EXPECT_TRUE(indicator->IsShown());
  EXPECT_EQ(indicator->AlphaBlend(), AlphaFromPosition(position));
  EXPECT_TRUE(form->Action("ShowIndicatorAction")->isChecked());
  // The upload side has the new FTP settings.
  EXPECT_EQ(form->Uploads()->Manager().FtpPassword, "ftp-secret");
  EXPECT_EQ(form->Uploads()->Manager().FtpThreads, 4);
  // The loader's requests go through the new proxy (the emulator in its proxy role).
  emulator.clearLog();
  form->Loader()->QueryFileInfo("demo1", "");
  ASSERT_TRUE(RunUntil([&] { return !emulator.requests().empty(); }, 20000)) << "no request reached the proxy";
  for (const auto& request : emulator.requests()) EXPECT_TRUE(request["viaProxy"].get<bool>()) << request.dump();
  // And all of it is on disk already.
  const TPreferences saved = Saved();
  EXPECT_TRUE(saved.BigIcon);
  EXPECT_TRUE(saved.Indicator.Visible);
  EXPECT_EQ(saved.Indicator.AlphaBlend, AlphaFromPosition(position));
  EXPECT_TRUE(saved.Proxy.Enabled);
  EXPECT_EQ(saved.Proxy.Port, emulator.port());
  EXPECT_EQ(saved.FtpThreads, 4);
}

}  // namespace
}  // namespace qv
