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
#include <QTreeWidget>
#include <QHeaderView>
#include <filesystem>
#include <fstream>

#include "daily_form_fixture.h"
#include "engine/core/service_settings.h"
#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/saved_profile.h"
#include "ui/commands/command_side.h"
#include "ui/commands/indicator.h"
#include "ui/commands/traffic_modes.h"
#include "ui/preferences/preferences_edit.h"
#include "ui/preferences/preferences_form.h"
#include "ui/preferences/preferences_side.h"
#include "ui/preferences/tune_columns.h"
#include "ui/download/list_manager.h"
#include "ui/scheduler/schedule.h"
#include "ui/scheduler/scheduler_dialog.h"
#include "ui/scheduler/scheduler_side.h"
#include "ui/upload/ftp_server_dialog.h"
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
  TPreferences Saved() const { return qvtest::ReadSavedProfile().Preferences; }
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

TEST_F(SettingsCommands, TheFtpServersCommandSavesItsChoicesOnOkOnly) {
  // The upload controller takes its settings at start-up; only then does it give them back to a save.
  for (auto& step : form->DeferredStartSteps())
    if (step.Name.rfind("7 ", 0) == 0) step.Run();
  TFtpServersDialog& dialog = form->Uploads()->ServersDialog();
  const bool random = Side().Preferences.FtpRandomServerSelect, useForbidden = Side().Preferences.FtpUseForbidden;
  std::filesystem::remove(ProfilePath());
  RunWithDialog("UploadShowFtpServers", &dialog, [&] {
    dialog.RandomCheck()->setChecked(!random);
    dialog.UseForbiddenCheck()->setChecked(!useForbidden);
    dialog.reject();
  });
  EXPECT_FALSE(std::filesystem::exists(ProfilePath()));

  RunWithDialog("UploadShowFtpServers", &dialog, [&] {
    EXPECT_EQ(dialog.RandomCheck()->isChecked(), random);  // the cancelled choice was not kept
    dialog.RandomCheck()->setChecked(!random);
    dialog.UseForbiddenCheck()->setChecked(!useForbidden);
    dialog.accept();
  });
  // Written at once: a crash before the close keeps it.
  ASSERT_TRUE(std::filesystem::exists(ProfilePath()));
  EXPECT_EQ(Saved().FtpRandomServerSelect, !random);
  EXPECT_EQ(Saved().FtpUseForbidden, !useForbidden);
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

// The icon-size and indicator commands keep their choice in the settings, which the next save writes.
TEST_F(SettingsCommands, IconSizeAndIndicatorCommandsStoreTheirChoice) {
  TPreferences& p = Side().Preferences;
  p.BigIcon = true;
  p.Indicator.Visible = true;
  form->Commands()->ApplyIconSize();
  form->Commands()->CreateIndicator();
  TIndicator* indicator = form->Commands()->Indicator();
  ASSERT_TRUE(indicator);
  const struct {
    const char* command;
    bool bigIcon, indicatorVisible;
  } steps[] = {
      {"SmallIconAction", false, true},      {"BigIconAction", true, true},
      {"SmallIconAction", false, true},      {"ShowIndicatorAction", false, false},
      {"ShowIndicatorAction", false, true},  {"ShowIndicatorAction", false, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    form->Action(step.command)->trigger();
    EXPECT_EQ(p.BigIcon, step.bigIcon);
    EXPECT_EQ(form->Action("BigIconAction")->isChecked(), step.bigIcon);
    EXPECT_EQ(form->Action("SmallIconAction")->isChecked(), !step.bigIcon);
    EXPECT_EQ(p.Indicator.Visible, step.indicatorVisible);
    EXPECT_EQ(form->Action("ShowIndicatorAction")->isChecked(), step.indicatorVisible);
    EXPECT_EQ(indicator->IsShown(), step.indicatorVisible);
  }
  std::filesystem::remove(ProfilePath());
  form->SaveSettings();
  const TPreferences saved = Saved();
  EXPECT_FALSE(saved.BigIcon);
  EXPECT_FALSE(saved.Indicator.Visible);
}

// A traffic mode that moves the stream and download counts saves them at once; one whose band holds
// them already changes nothing and writes nothing.
TEST_F(SettingsCommands, ATrafficModeSavesOnlyWhatItChanged) {
  const struct {
    const char* command;
    TTrafficValues before, after;
  } cases[] = {
      {"ModeGreenAction", {3, 3}, {3, 3}}, {"ModeYellowAction", {3, 3}, {2, 3}}, {"ModeYellowAction", {2, 3}, {2, 3}},
      {"ModeRedAction", {2, 2}, {2, 2}},   {"ModeRedAction", {2, 3}, {1, 3}},    {"ModeGreenAction", {1, 3}, {3, 3}},
  };
  TPreferences& p = Side().Preferences;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " on " + std::to_string(c.before.ThreadPerFile) + "," +
                 std::to_string(c.before.MaxDownloadFiles));
    std::filesystem::remove(ProfilePath());
    p.ThreadPerFile = c.before.ThreadPerFile;
    p.MaxDownloadFiles = c.before.MaxDownloadFiles;
    form->Action(c.command)->trigger();
    EXPECT_EQ(p.ThreadPerFile, c.after.ThreadPerFile);
    EXPECT_EQ(p.MaxDownloadFiles, c.after.MaxDownloadFiles);
    const bool changed = c.after != c.before;
    ASSERT_EQ(std::filesystem::exists(ProfilePath()), changed);
    if (changed) {
      const TPreferences saved = Saved();
      EXPECT_EQ(saved.ThreadPerFile, c.after.ThreadPerFile);
      EXPECT_EQ(saved.MaxDownloadFiles, c.after.MaxDownloadFiles);
    }
  }
}

// The service hears about safe mode only when OK changed it and an account is logged in: a guest's
// change and an unchanged OK send nothing.
TEST_F(SettingsCommands, SafeModeIsSentOnlyWhenItChangedAndAnAccountIsLoggedIn) {
  form->Uploads()->Setup();  // the FTP worker, as the start-up starts it
  TPreferencesForm& dialog = form->PreferencesSide()->PreferencesForm();
  dialog.ShowError = [](const std::string& m) { ADD_FAILURE() << m; };
  Side().Login.UserName = "vexa";
  Side().Login.Password = "vexa";
  Side().Preferences.FtpSafeMode = true;
  // The switches the service made, in order (a request sent before the worker's login is sent to the
  // login page and made again after it).
  auto sent = [&] {
    std::vector<std::string> bodies;
    for (const auto& request : emulator.requests()) {
      const std::string body = request["body"].get<std::string>();
      if (request["method"] == "POST" && request["status"] == 200 && body.find("safemodeftp") != std::string::npos)
        bodies.push_back(body);
    }
    return bodies;
  };
  struct Case {
    const char* what;
    TAccountState state;
    bool safeMode;
    std::vector<std::string> sentSoFar;
  };
  const Case cases[] = {
      {"a guest's change", asNotLoggedIn, false, {}},
      {"a free account, unchanged", asFree, false, {}},
      {"a free account, changed", asFree, true, {"safemodeftp=1&safemodeftp_on=1"}},
      {"a premium account, changed", asVexa, false, {"safemodeftp=1&safemodeftp_on=1", "safemodeftp=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Side().Login.State = c.state;
    RunWithDialog("PreferencesAction", &dialog, [&] {
      Child<QCheckBox>(dialog, "FtpSafeModeCheck")->setChecked(c.safeMode);
      dialog.OkBtnClick();
    });
    EXPECT_EQ(Side().Preferences.FtpSafeMode, c.safeMode);
    // One switch at a time: the next case starts once the service has made this one.
    if (!c.sentSoFar.empty())
      EXPECT_TRUE(RunUntil([&] { return sent().size() >= c.sentSoFar.size(); }))
          << "waited for the service to switch safe mode";
    EXPECT_EQ(sent(), c.sentSoFar);
  }
  RunUntil([] { return false; }, 500);  // nothing else on its way
  EXPECT_EQ(sent().size(), 2u);
}

// Setup Columns tunes the list of the page shown: its columns change, the other list's stay, and the
// setting of that list is stored and written at once.
TEST_F(SettingsCommands, TuneColumnsTunesTheShownListAndSavesItsLayout) {
  // The start-up has put the stored layouts on the lists, as before any command the user can give.
  Side().ApplyColumnLayouts();
  TTuneColumnDialog& dialog = form->PreferencesSide()->TuneColumnDialog();
  struct Case {
    const char* what;
    int page;
    QTreeView* tuned;
    QTreeView* other;
    std::string TPreferences::*setting;
  };
  const Case cases[] = {
      {"the queue page", 0, form->UrlList(), form->FileList(), &TPreferences::UrlListColumns},
      {"the files page", 1, form->FileList(), form->UrlList(), &TPreferences::FileListColumns},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    form->PageControl()->setCurrentIndex(c.page);
    const std::string otherBefore = TListManager::GetColumnsLayout(c.other);
    const std::string before = TListManager::GetColumnsLayout(c.tuned);
    RunWithDialog("TuneColumnsAction", &dialog, [&] {
      QTreeWidget* rows = dialog.Frame()->ColumnList();
      ASSERT_EQ(rows->topLevelItemCount(), c.tuned->model()->columnCount());
      rows->topLevelItem(1)->setCheckState(0, Qt::Unchecked);  // hide the column shown second
      Child<QPushButton>(dialog, "OK")->click();
    });
    const int hidden = dialog.Frame()->RowData(1).Index;
    EXPECT_TRUE(c.tuned->header()->isSectionHidden(hidden));
    EXPECT_EQ(TListManager::GetColumnsLayout(c.other), otherBefore);
    const std::string after = TListManager::GetColumnsLayout(c.tuned);
    EXPECT_NE(after, before);
    EXPECT_EQ(Side().Preferences.*c.setting, after);
    EXPECT_EQ(Saved().*c.setting, after);
  }
}

}  // namespace
}  // namespace qv
