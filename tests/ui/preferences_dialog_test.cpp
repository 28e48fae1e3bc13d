// The options dialog offscreen: a failed OK shows its field's page with the field focused and changes
// nothing; Cancel changes nothing; OK writes the settings, the Explorer switch and the language; the
// column frame; the Plugins rows over files present or missing and plug-ins on or off.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <optional>
#include <fstream>

#include "daily_form_fixture.h"
#include "engine/core/language_file.h"
#include "engine/log/log.h"
#include "platform/desktop.h"
#include "platform/registry.h"
#include "support/files.h"
#include "support/run_program.h"
#include "ui/preferences/plugin_switches.h"
#include "ui/preferences/plugins_page.h"
#include "ui/preferences/preferences_form.h"
#include "ui/preferences/preferences_side.h"
#include "ui/preferences/tune_columns.h"
#include "ui/common/up_down.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Quarvel\\Qv Manager\\Settings";

class PreferencesDialog : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("preferences_dialog_test");
    programDir_ = qvtest::MakeTempDir("program");
    setenv("QVM_PROGRAM_DIR", programDir_.c_str(), 1);
    std::filesystem::create_directory(programDir_ + "/lang");
    std::ofstream(programDir_ + "/lang/ru.lang") << "[Info]\nName=Russian\n[Common]\nSDownload=Zagruzka\n";
    std::ofstream(programDir_ + "/lang/en.lang") << "[Info]\nName=English\n";
    MakeForm();
    form->PreferencesSide()->LoadLanguageTables();
    dialog_ = &form->PreferencesSide()->PreferencesForm();
    dialog_->ShowError = [this](const std::string& m) { shown_.push_back(m); };
    platform::RegDeleteKey(platform::Hive::CurrentUser, kSettingsKey);
    Side().Preferences.Folder = qvtest::MakeTempDir("downloads");
  }
  void TearDown() override {
    unsetenv("QVM_PROGRAM_DIR");
    qv::SetTexts(nullptr);
    qv::SetFormTexts(nullptr);
    DailyForm::TearDown();
  }
  // Runs the dialog; `act` works on it while it is open and closes it.
  bool Run(const std::function<void()>& act) {
    QTimer::singleShot(0, dialog_, [this, act] {
      act();
      if (dialog_->isVisible()) dialog_->reject();
    });
    return dialog_->Execute(Side().Preferences, form->UrlList(), form->FileList());
  }
  template <typename T>
  T* Child(const char* name) {
    return dialog_->findChild<T*>(name);
  }
  std::string programDir_;
  qv::TPreferencesForm* dialog_ = nullptr;
  std::vector<std::string> shown_;
};

TEST_F(PreferencesDialog, AFailedOkShowsTheFieldAndCancelChangesNothing) {
  const qv::TPreferences before = Side().Preferences;
  QHeaderView* header = form->UrlList()->header();
  auto columns = [&] {
    std::vector<std::pair<int, bool>> shown;  // each column's place and whether it is hidden
    for (int i = 0; i < header->count(); ++i) shown.emplace_back(header->visualIndex(i), header->isSectionHidden(i));
    return shown;
  };
  const auto columnsBefore = columns();
  bool focused = false;
  int page = -1;
  const bool ok = Run([&] {
    // The column frame changed, then left by Cancel.
    QTreeWidget* rows = dialog_->UrlColumns()->ColumnList();
    rows->setCurrentItem(rows->topLevelItem(1));
    rows->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    dialog_->UrlColumns()->MoveSelected(1);
    dialog_->SelectCategory(3);
    Child<QLineEdit>("ThreadPerFile")->setText("0");
    Child<QLineEdit>("FtpThreadsEdit")->setText("9");
    Child<QCheckBox>("IntegrationWithIe")->setChecked(false);
    dialog_->OkBtnClick();
    page = dialog_->SelectedCategory();
    focused = dialog_->focusWidget() == Child<QLineEdit>("ThreadPerFile");
    EXPECT_TRUE(dialog_->isVisible());
  });
  EXPECT_FALSE(ok);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0], "Value of thread per file is out of range [1, 8].");
  EXPECT_EQ(page, 0);
  EXPECT_TRUE(focused);
  EXPECT_EQ(Side().Preferences.ThreadPerFile, before.ThreadPerFile);
  EXPECT_EQ(Side().Preferences.FtpThreads, before.FtpThreads);
  EXPECT_FALSE(platform::RegQueryValue(platform::Hive::CurrentUser, kSettingsKey, "DisableExtension"));
  EXPECT_EQ(columns(), columnsBefore);
}

// The Explorer switch shows what the registry holds when the dialog opens: on unless the value is set
// and not 0; a missing value is on.
TEST_F(PreferencesDialog, TheExplorerSwitchShowsTheStoredValue) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> disable;
    bool checked;
  };
  const Case cases[] = {{"no value", std::nullopt, true}, {"0", 0u, true}, {"1", 1u, false}, {"5", 5u, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::RegDeleteKey(platform::Hive::CurrentUser, kSettingsKey);
    if (c.disable) {
      ASSERT_TRUE(platform::RegSetDword(platform::Hive::CurrentUser, kSettingsKey, "DisableExtension", *c.disable));
    }
    std::optional<bool> shown;
    Run([&] { shown = Child<QCheckBox>("IntegrationWithIe")->isChecked(); });
    EXPECT_EQ(shown, c.checked);
  }
}

// The three count fields have their up-downs: the arrows (mouse) and Up/Down (keyboard, in the edit)
// step the number within the field's range and stop at its ends; showing the dialog sets the maxima
// again; leaving the two download counts with a number above the maximum brings it down, and nothing
// else is corrected before OK.
TEST_F(PreferencesDialog, CountFieldsStepWithTheirUpDownsWithinTheirRanges) {
  struct Case {
    const char* edit;
    const char* upDown;
    int min, max;
    int stored;  // the setting the dialog shows first
    bool correctedOnLeaving;
    int category;  // the page that shows the field
  };
  const Case cases[] = {
      {"ThreadPerFile", "ThreadPerFileUpDown", 1, 8, 3, true, 0},
      {"MaxDownloadFiles", "MaxDownloadFilesUpDown", 1, 8, 4, true, 0},
      {"FtpThreadsEdit", "FtpThreadsUpDown", 1, 5, 2, false, 6},
  };
  Side().Preferences.ThreadPerFile = 3;
  Side().Preferences.MaxDownloadFiles = 4;
  Side().Preferences.FtpThreads = 2;
  for (const auto& c : cases) Child<qv::TUpDown>(c.upDown)->SetMaximum(2);  // undone by showing the dialog
  Run([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.edit);
      auto* edit = Child<QLineEdit>(c.edit);
      auto* upDown = Child<qv::TUpDown>(c.upDown);
      ASSERT_TRUE(edit && upDown);
      EXPECT_EQ(upDown->Minimum(), c.min);
      EXPECT_EQ(upDown->Maximum(), c.max);
      EXPECT_EQ(edit->text().toStdString(), std::to_string(c.stored));
      // Beside its edit and as tall as it: the field stays a one-line row of its page.
      Child<QListWidget>("CategoryList")->setCurrentRow(c.category);
      QCoreApplication::processEvents();
      ASSERT_TRUE(upDown->isVisible());
      EXPECT_EQ(upDown->geometry().top(), edit->geometry().top());
      EXPECT_EQ(upDown->height(), edit->height());
      EXPECT_EQ(upDown->x(), edit->geometry().right() + 1);
      auto click = [&](QWidget* arrow, int times) {
        for (int i = 0; i < times; ++i) QTest::mouseClick(arrow, Qt::LeftButton);
        return edit->text().toStdString();
      };
      edit->setText("2");
      EXPECT_EQ(click(upDown->UpButton(), 1), "3");
      EXPECT_EQ(click(upDown->UpButton(), c.max + 2), std::to_string(c.max));
      EXPECT_EQ(click(upDown->DownButton(), c.max + 2), std::to_string(c.min));
      edit->setFocus();
      QTest::keyClick(edit, Qt::Key_Up);
      EXPECT_EQ(edit->text().toStdString(), std::to_string(c.min + 1));
      QTest::keyClick(edit, Qt::Key_Down);
      QTest::keyClick(edit, Qt::Key_Down);
      EXPECT_EQ(edit->text().toStdString(), std::to_string(c.min));
      edit->setText("x");  // no number: the step goes from the up-down's own position
      EXPECT_EQ(click(upDown->UpButton(), 1), std::to_string(c.min + 1));
      edit->setText("20");
      EXPECT_EQ(click(upDown->DownButton(), 1), std::to_string(c.max));
      // Typed, then left.
      edit->setText("9");
      emit edit->editingFinished();
      EXPECT_EQ(edit->text().toStdString(), c.correctedOnLeaving ? "8" : "9");
      edit->setText("0");
      emit edit->editingFinished();
      EXPECT_EQ(edit->text().toStdString(), "0");
    }
  });
}

// The proxy's fields are usable while the proxy is on, its credentials while authentication is on too;
// the dialog opens that way from the stored settings and follows the two boxes.
TEST_F(PreferencesDialog, ProxyFieldsAreUsableOnlyWhileTheirBoxesAreChecked) {
  struct Case {
    bool useProxy, authorization;
  };
  const Case cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  auto expectUsable = [&](const Case& c) {
    for (const char* name : {"ProxyNode", "ProxyPort", "ProxyType", "ProxyAuthorization"})
      EXPECT_EQ(Child<QWidget>(name)->isEnabled(), c.useProxy) << name;
    for (const char* name : {"ProxyUser", "ProxyPassword"})
      EXPECT_EQ(Child<QWidget>(name)->isEnabled(), c.useProxy && c.authorization) << name;
  };
  for (const auto& opened : cases) {
    SCOPED_TRACE(::testing::Message() << "stored " << opened.useProxy << opened.authorization);
    Side().Preferences.Proxy.Enabled = opened.useProxy;
    Side().Preferences.Proxy.UseAuthentication = opened.authorization;
    Run([&] {
      expectUsable(opened);
      for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "checked " << c.useProxy << c.authorization);
        Child<QCheckBox>("UseProxy")->setChecked(c.useProxy);
        Child<QCheckBox>("ProxyAuthorization")->setChecked(c.authorization);
        expectUsable(c);
      }
    });
  }
}

TEST_F(PreferencesDialog, OkWritesTheSettingsTheSwitchAndTheLanguage) {
  const std::string newFolder = Side().Preferences.Folder + "/new";
  dialog_->AskCreateFolder = [](const std::string&) { return true; };
  const bool ok = Run([&] {
    Child<QLineEdit>("Folder")->setText(QString::fromStdString(newFolder));
    Child<QLineEdit>("SegmentSize")->setText("64 kb");
    Child<QCheckBox>("UseProxy")->setChecked(true);
    Child<QLineEdit>("ProxyNode")->setText("127.0.0.1");
    Child<QLineEdit>("ProxyPort")->setText("3128");
    Child<QCheckBox>("BigIconCheck")->setChecked(true);
    Child<QCheckBox>("IntegrationWithIe")->setChecked(false);
    auto* langs = Child<QListWidget>("LangList");
    ASSERT_EQ(langs->count(), 2);
    EXPECT_EQ(langs->item(0)->text(), "English");  // sorted by name
    langs->setCurrentRow(1);
    dialog_->OkBtnClick();
  });
  ASSERT_TRUE(ok) << (shown_.empty() ? "" : shown_[0]);
  const auto& p = Side().Preferences;
  EXPECT_EQ(p.Folder, newFolder);
  EXPECT_TRUE(std::filesystem::is_directory(newFolder));
  EXPECT_EQ(p.SegmentSize, 65536);
  EXPECT_TRUE(p.Proxy.Enabled);
  EXPECT_EQ(p.Proxy.Host, "127.0.0.1");
  EXPECT_EQ(p.Proxy.Port, 3128);
  EXPECT_TRUE(p.BigIcon);
  EXPECT_EQ(p.Language, "ru.lang");
  EXPECT_EQ(qv::Text("SDownload"), "Zagruzka");
  const auto disable = platform::RegQueryValue(platform::Hive::CurrentUser, kSettingsKey, "DisableExtension");
  ASSERT_TRUE(disable);
  EXPECT_EQ(disable->dword, 1u);

  // The same language again is not re-applied; the switch back on writes 0.
  qv::SetTexts(nullptr);
  ASSERT_TRUE(Run([&] {
    QListWidgetItem* current = Child<QListWidget>("LangList")->currentItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->text(), "Russian");  // the language in use is the one selected
    EXPECT_TRUE(current->isSelected());
    Child<QCheckBox>("IntegrationWithIe")->setChecked(true);
    dialog_->OkBtnClick();
  }));
  EXPECT_NE(qv::Text("SDownload"), "Zagruzka");
  EXPECT_EQ(platform::RegQueryValue(platform::Hive::CurrentUser, kSettingsKey, "DisableExtension")->dword, 0u);
}

TEST_F(PreferencesDialog, ColumnFrameMovesAndHidesButNeverTheFirstColumn) {
  qv::TTuneColumns frame(nullptr, "UrlColumns");
  QTreeView* tree = form->UrlList();
  QHeaderView* header = tree->header();
  const int width2 = header->sectionSize(2);
  frame.LoadColumns(tree);
  QTreeWidget* list = frame.ColumnList();
  ASSERT_EQ(list->topLevelItemCount(), tree->model()->columnCount());
  EXPECT_FALSE(list->topLevelItem(0)->flags() & Qt::ItemIsUserCheckable);
  list->setCurrentItem(list->topLevelItem(1));
  list->topLevelItem(1)->setSelected(true);
  const qv::TColumnData moved = frame.RowData(1);
  frame.MoveSelected(1);
  EXPECT_EQ(frame.RowData(2).Index, moved.Index);
  EXPECT_EQ(list->currentItem(), list->topLevelItem(2));  // the moved column stays selected
  list->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
  frame.ApplyColumns();
  EXPECT_EQ(header->visualIndex(moved.Index), 2);
  EXPECT_TRUE(header->isSectionHidden(moved.Index));
  EXPECT_FALSE(header->isSectionHidden(0));
  EXPECT_EQ(header->sectionSize(2) == 0 ? width2 : header->sectionSize(2), width2);

  // The hidden column moved back up keeps its mark, and so does the column it changes places with.
  const Qt::CheckState otherMark = list->topLevelItem(1)->checkState(0);
  frame.MoveSelected(-1);
  EXPECT_EQ(frame.RowData(1).Index, moved.Index);
  EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(list->topLevelItem(2)->checkState(0), otherMark);
  // The arrows are there where the selected row can go.
  const int last = list->topLevelItemCount() - 1;
  struct Case {
    int row;
    bool up, down;
  };
  for (const Case& c : {Case{0, false, true}, Case{1, true, true}, Case{last, true, false}}) {
    list->setCurrentItem(list->topLevelItem(c.row));
    EXPECT_EQ(frame.MoveUpBtn()->isEnabled(), c.up) << c.row;
    EXPECT_EQ(frame.MoveDownBtn()->isEnabled(), c.down) << c.row;
  }
  list->clearSelection();
  EXPECT_FALSE(frame.MoveUpBtn()->isEnabled());
  EXPECT_FALSE(frame.MoveDownBtn()->isEnabled());
}

TEST_F(PreferencesDialog, PluginRowsFollowFilesAndSwitches) {
  qv::TPluginsPage& page = *dialog_->Plugins();
  std::vector<std::string> errors;
  page.ShowError = [&](const std::string& m) { errors.push_back(m); };

  page.RefreshPluginState();
  EXPECT_EQ(page.IeDescLabel()->text().toStdString(), qv::Text("SIePluginIsNotInstalled"));
  EXPECT_TRUE(page.IeTurnOn()->isHidden());
  EXPECT_EQ(page.ChromeDescLabel()->text().toStdString(), qv::Text("SChromePluginIsNotInstalled"));
  EXPECT_EQ(page.OperaDescLabel()->text().toStdString(), qv::Text("SOperaPluginIsNotInstalled"));

  // Chrome: the package present, off, then switched on and off at once.
  std::filesystem::create_directory(programDir_ + "/ChromePlugin");
  std::ofstream(programDir_ + "/ChromePlugin/quarvel.crx") << "crx";
  page.RefreshPluginState();
  EXPECT_FALSE(page.ChromeTurnOn()->isHidden());
  EXPECT_EQ(page.ChromeDescLabel()->text().toStdString(), qv::Text("SChromePluginTurnOff"));
  EXPECT_EQ(page.ChromeTurnOn()->text().toStdString(), qv::Text("STurnOn"));
  page.ChromeTurnOnClick();
  EXPECT_TRUE(qv::IsChromeExtensionSet());
  EXPECT_EQ(page.ChromeTurnOn()->property("tag").toInt(), 1);
  const auto path = platform::RegQueryValue(platform::Hive::LocalMachine, qv::ChromeExtensionKey(true), "path");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->text, programDir_ + "/ChromePlugin/quarvel.crx");
  const auto version = platform::RegQueryValue(platform::Hive::LocalMachine, qv::ChromeExtensionKey(true), "version");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->type, platform::RegType::String);
  EXPECT_EQ(version->text, "1.0");
  page.ChromeTurnOnClick();
  EXPECT_FALSE(qv::IsChromeExtensionSet());
  // Either key counts as on.
  platform::RegCreateKey(platform::Hive::LocalMachine, qv::ChromeExtensionKey(false));
  page.RefreshPluginState();
  EXPECT_EQ(page.ChromeDescLabel()->text().toStdString(), qv::Text("SChromePluginTurnOn"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(PreferencesDialog, TheComponentIsRegisteredInTheBackground) {
  qv::TPluginsPage& page = *dialog_->Plugins();
  std::vector<std::string> errors;
  page.ShowError = [&](const std::string& m) { errors.push_back(m); };
  std::filesystem::create_symlink(QVM_REGSVR, programDir_ + "/qv-regsvr");
  std::filesystem::create_symlink(QVM_TEST_COMPONENT, qv::IeComponentPath());
  page.RefreshPluginState();
  EXPECT_EQ(page.IeDescLabel()->text().toStdString(), qv::Text("SIePluginTurnOff"));

  auto runSwitch = [&] {
    std::optional<std::uint32_t> code;
    page.OnRegistered = [&](std::uint32_t c) { code = c; };
    page.IeTurnOnClick();
    EXPECT_TRUE(page.Registering());
    EXPECT_FALSE(page.IeTurnOn()->isEnabled());  // no second click while it runs
    page.IeTurnOnClick();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (code) loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return code;
  };
  EXPECT_EQ(runSwitch(), 0u);
  EXPECT_TRUE(platform::RegKeyExists(platform::Hive::ClassesRoot, qv::kIeBandClassKey));
  EXPECT_EQ(page.IeDescLabel()->text().toStdString(), qv::Text("SIePluginTurnOn"));
  EXPECT_TRUE(page.IeTurnOn()->isEnabled());
  EXPECT_EQ(runSwitch(), 0u);
  EXPECT_FALSE(platform::RegKeyExists(platform::Hive::ClassesRoot, qv::kIeBandClassKey));

  setenv("QVM_TEST_COMPONENT_FAIL", "1", 1);
  EXPECT_EQ(runSwitch(), 5u);
  unsetenv("QVM_TEST_COMPONENT_FAIL");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Internet Explorer plugin installation error        5");

  std::filesystem::remove(programDir_ + "/qv-regsvr");
  EXPECT_EQ(runSwitch(), qv::kRegisterCannotStart);
}

// A registration tool that cannot start: the log (OPTION, turned on here) names the system's error of
// the start, and the user gets the switch's error box with the code of a tool that did not run.
TEST_F(PreferencesDialog, ARegistrationToolThatCannotStartLogsTheSystemsError) {
  qv::TPluginsPage& page = *dialog_->Plugins();
  std::filesystem::create_symlink(QVM_TEST_COMPONENT, qv::IeComponentPath());
  std::vector<std::string> lines;
  qv::SetLogEnabled(qv::LOG_OPTION, true);
  qv::SetLogListener([&](qv::LogCategory category, const std::string& line) {
    if (category == qv::LOG_OPTION && line.find("CreateProcess") != std::string::npos) lines.push_back(line);
  });
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string logged;
  };
  const std::string tool = programDir_ + "/qv-regsvr";
  const Case cases[] = {
      {"no tool", [] {}, "CreateProcess error 2 No such file or directory\r\n"},
      {"a tool that is no program", [&] { std::ofstream(tool) << "not a program"; },
       "CreateProcess error 13 Permission denied\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    page.RefreshPluginState();
    lines.clear();
    boxes.clear();
    std::optional<std::uint32_t> code;
    page.OnRegistered = [&](std::uint32_t ended) { code = ended; };
    page.IeTurnOn()->click();
    ASSERT_TRUE(RunUntil([&] { return code.has_value(); }, 20000)) << "waited for the registration to end";
    EXPECT_EQ(*code, qv::kRegisterCannotStart);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(lines[0].find("CreateProcess")), c.logged);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Internet Explorer plugin installation error 70000001");
    EXPECT_TRUE(page.IeTurnOn()->isEnabled());
  }
  qv::SetLogListener({});
  qv::SetLogEnabled(qv::LOG_OPTION, false);
}

// The switch as a user meets it in a build tree: the component is found where the build puts it, the
// registration tool registers it, and the browser host (which loads what is registered) decorates a
// page's service link; switched off, the host leaves the page alone.
TEST_F(PreferencesDialog, TheSwitchTurnsThePageScannerOnAndOffInTheBrowserHost) {
  setenv("QVM_PROGRAM_DIR", (std::string(QVM_BINARY_DIR) + "/ui").c_str(), 1);
  qv::TPluginsPage& page = *dialog_->Plugins();
  std::vector<std::string> errors;
  page.ShowError = [&](const std::string& m) { errors.push_back(m); };
  page.RefreshPluginState();
  EXPECT_EQ(std::filesystem::canonical(qv::IeComponentPath()), std::filesystem::canonical(QVM_IE_LIBRARY));
  ASSERT_EQ(page.IeDescLabel()->text().toStdString(), qv::Text("SIePluginTurnOff"));

  const std::string pageFile = qvtest::MakeTempDir("page") + "/page.html";
  std::ofstream(pageFile) << "<p>Get <a href='http://quarvel.test/files/abc12'>my file</a> now</p>";
  const auto hostSays = [&] {
    qvtest::TRunOptions options;
    options.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"QVM_WEB_HOST", "quarvel.test"}};
    const auto run = qvtest::RunProgram({QVM_PAGE_HOST, "--headless", "--url", "http://example.com/", pageFile}, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out.substr(0, run.out.find('\n'));
  };
  const auto clickSwitch = [&] {
    std::optional<std::uint32_t> code;
    page.OnRegistered = [&](std::uint32_t c) { code = c; };
    page.IeTurnOn()->click();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (code) loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return code;
  };

  EXPECT_EQ(hostSays(), "groups 0");  // nothing registered yet
  ASSERT_EQ(clickSwitch(), std::optional<std::uint32_t>(0)) << "waited 30 s for the registration tool";
  EXPECT_EQ(page.IeDescLabel()->text().toStdString(), qv::Text("SIePluginTurnOn"));
  EXPECT_EQ(hostSays(), "groups 1");
  ASSERT_EQ(clickSwitch(), std::optional<std::uint32_t>(0)) << "waited 30 s for the registration tool";
  EXPECT_EQ(page.IeDescLabel()->text().toStdString(), qv::Text("SIePluginTurnOff"));
  EXPECT_EQ(hostSays(), "groups 0");
  EXPECT_TRUE(errors.empty());
}

// The Opera row with the real installer library: installed when the user script is there, switched on
// and off at once with the program's folder and language; the Firefox row opens the extension's page.
TEST_F(PreferencesDialog, TheOperaRowSwitchesTheUserScriptAndTheFirefoxLinkOpensItsPage) {
  qv::TPluginsPage& page = *dialog_->Plugins();
  std::vector<std::string> errors;
  page.ShowError = [&](const std::string& m) { errors.push_back(m); };
  std::filesystem::create_symlink(QVM_LUMOCFG, programDir_ + "/liblumocfg.so");
  std::filesystem::create_directory(programDir_ + "/OperaPlugin");
  std::ofstream(programDir_ + "/OperaPlugin/qvmHelper.js") << "// script\n";
  page.LanguageFile = [] { return std::string("ru.lang"); };
  page.RefreshPluginState();
  EXPECT_FALSE(page.OperaTurnOn()->isHidden());
  EXPECT_EQ(page.OperaDescLabel()->text().toStdString(), qv::Text("SOperaPluginTurnOff"));
  EXPECT_EQ(page.OperaTurnOn()->text().toStdString(), qv::Text("STurnOn"));

  // Every click is logged with its result, a success too.
  std::vector<std::string> logged;
  qv::SetLogEnabled(qv::LOG_OPTION, true);
  qv::SetLogListener([&](qv::LogCategory category, const std::string& line) {
    if (category == qv::LOG_OPTION && line.find("Opera Turn click") != std::string::npos) logged.push_back(line);
  });
  const std::string key = "Software\\Quarvel\\Qv Manager\\OperaPlugin";
  page.OperaTurnOn()->click();
  EXPECT_EQ(page.OperaDescLabel()->text().toStdString(), qv::Text("SOperaPluginTurnOn"));
  EXPECT_EQ(page.OperaTurnOn()->property("tag").toInt(), 1);
  EXPECT_EQ(platform::RegQueryValue(platform::Hive::CurrentUser, key, "Folder")->text, programDir_ + "/OperaPlugin");
  EXPECT_EQ(platform::RegQueryValue(platform::Hive::CurrentUser, key, "Language")->text, "ru");
  page.OperaTurnOn()->click();
  EXPECT_EQ(page.OperaDescLabel()->text().toStdString(), qv::Text("SOperaPluginTurnOff"));
  EXPECT_FALSE(platform::RegKeyExists(platform::Hive::CurrentUser, key));
  EXPECT_TRUE(errors.empty());
  qv::SetLogListener({});
  qv::SetLogEnabled(qv::LOG_OPTION, false);
  ASSERT_EQ(logged.size(), 2u);
  for (const auto& line : logged)
    EXPECT_NE(line.find("Opera Turn click, ErrorCode = 0\r\n"), std::string::npos) << line;

  class TRecordingDesktop : public platform::DesktopBackend {
   public:
    bool Open(const std::string& what, platform::TLateFailure) override {
      opened.push_back(what);
      return true;
    }
    bool Reveal(const std::string&, platform::TLateFailure) override { return true; }
    platform::PowerResult Suspend() override { return {}; }
    platform::PowerResult PowerOff() override { return {}; }
    std::vector<std::string> opened;
  };
  auto desktop = std::make_shared<TRecordingDesktop>();
  auto old = platform::SetDesktopBackend(desktop);
  auto* link = Child<QLabel>("FirefoxPluginLinkLabel");
  ASSERT_TRUE(link);
  emit link->linkActivated("#");
  platform::SetDesktopBackend(old);
  EXPECT_EQ(desktop->opened, std::vector<std::string>{qv::Text("SFirefoxPluginUrl")});
}

// The file managers' hooks of a registered extension follow what the program records: the switch
// removes and restores them, and another language relabels the item.
TEST_F(PreferencesDialog, TheFileManagerHooksFollowTheSwitchAndTheLanguage) {
  const std::string dataHome = qvtest::MakeTempDir("data-home");
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  const std::string kde = dataHome + "/kio/servicemenus/qv-manager-add-files.desktop";
  const std::string scripts = dataHome + "/nautilus/scripts/";
  std::filesystem::copy_file(std::string(QVM_SOURCE_DIR) + "/lang/ru.lang", programDir_ + "/lang/ru.lang",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(qvtest::RunProgram({QVM_REGSVR, "/s", QVM_SHELLEXT_LIBRARY}).exitCode, 0);
  ASSERT_TRUE(std::filesystem::exists(kde));
  ASSERT_TRUE(std::filesystem::exists(scripts + "Add to QV Manager"));

  ASSERT_TRUE(Run([&] {
    Child<QCheckBox>("IntegrationWithIe")->setChecked(false);
    dialog_->OkBtnClick();
  }));
  EXPECT_FALSE(std::filesystem::exists(kde));
  EXPECT_FALSE(std::filesystem::exists(scripts + "Add to QV Manager"));

  ASSERT_TRUE(Run([&] {
    Child<QCheckBox>("IntegrationWithIe")->setChecked(true);
    auto* langs = Child<QListWidget>("LangList");
    for (int i = 0; i < langs->count(); ++i)
      if (langs->item(i)->text() != "English") langs->setCurrentRow(i);
    dialog_->OkBtnClick();
  }));
  EXPECT_EQ(Side().Preferences.Language, "ru.lang");
  const std::string russian = "\xD0\x94\xD0\xBE\xD0\xB1\xD0\xB0\xD0\xB2\xD0\xB8\xD1\x82\xD1\x8C \xD0\xB2 QV Manager";
  EXPECT_NE(qvtest::ReadFile(kde).find("Name=" + russian + "\n"), std::string::npos) << qvtest::ReadFile(kde);
  EXPECT_TRUE(std::filesystem::exists(scripts + russian));
  EXPECT_FALSE(std::filesystem::exists(scripts + "Add to QV Manager"));  // one item, in the current language
  EXPECT_EQ(qvtest::RunProgram({QVM_REGSVR, "/s", "/u", QVM_SHELLEXT_LIBRARY}).exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(scripts + russian));
  unsetenv("XDG_DATA_HOME");
}

// Sets an environment variable (or removes it, for nullptr) until the end of the scope.
class TEnvFor {
 public:
  TEnvFor(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~TEnvFor() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A switch that fails tells the user in an error box with its code, and the row shows what is true
// afterwards: turning Chrome off where only the other system's key is set, and both switches while
// the registry cannot be written (its file is not a database).
TEST_F(PreferencesDialog, SwitchesThatFailShowTheirCodeInAnErrorBox) {
  qv::TPluginsPage& page = *dialog_->Plugins();  // the error box of the program, not a replacement
  std::filesystem::create_directory(programDir_ + "/ChromePlugin");
  std::ofstream(programDir_ + "/ChromePlugin/quarvel.crx") << "crx";
  std::filesystem::create_symlink(QVM_LUMOCFG, programDir_ + "/liblumocfg.so");
  std::filesystem::create_directory(programDir_ + "/OperaPlugin");
  std::ofstream(programDir_ + "/OperaPlugin/qvmHelper.js") << "// script\n";
  const std::string broken = qvtest::MakeTempDir("registry") + "/registry.db";
  std::ofstream(broken) << std::string(4096, 'x');

  struct Case {
    const char* what;
    std::function<void()> arrange;
    QPushButton* button;
    std::string box;
  };
  const Case cases[] = {
      {"Chrome off, only the other key set",
       [] { platform::RegCreateKey(platform::Hive::LocalMachine, qv::ChromeExtensionKey(false)); }, page.ChromeTurnOn(),
       "Chrome plugin installation error 777"},
      {"Chrome on, registry not writable", [&] { ::setenv("QVM_REGISTRY", broken.c_str(), 1); }, page.ChromeTurnOn(),
       "Chrome plugin installation error 777"},
      {"Opera on, registry not writable", [&] { ::setenv("QVM_REGISTRY", broken.c_str(), 1); }, page.OperaTurnOn(),
       "Opera plugin installation error 00000002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TEnvFor registry("QVM_REGISTRY", std::getenv("QVM_REGISTRY"));
    c.arrange();
    page.RefreshPluginState();
    boxes.clear();
    c.button->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Icon, qv::TBoxIcon::Error);
    EXPECT_EQ(boxes[0].Text, c.box);
    EXPECT_EQ(boxes[0].Buttons, qv::mbOK);
  }
  // Back on the working registry the Chrome row still says on: the other key is still there.
  page.RefreshPluginState();
  EXPECT_EQ(page.ChromeDescLabel()->text().toStdString(), qv::Text("SChromePluginTurnOn"));
}

// The Chrome key routines' codes: 0 done, 777 the key could not be written or removed, also when the
// registry cannot be opened at all (here: its folder cannot be made, a file stands where it would be).
// 666, anything raised on the way, no longer comes from the registry, whose functions fail without raising.
TEST(PluginSwitches, ChromeKeyCodes) {
  qvtest::UseFreshFolders();
  const std::string blocker = qvtest::MakeTempDir("blocker") + "/file";
  std::ofstream(blocker) << "not a folder";
  const std::string noFolder = blocker + "/home";
  const std::string registry = std::getenv("QVM_REGISTRY");
  struct Case {
    const char* what;
    bool dataFolderMissing;  // the registry is the data folder's, and that folder cannot be made
    int (*call)();
    int code;
  };
  const Case cases[] = {
      {"remove, nothing there", false, qv::RemoveChromeExtensionKey, 777},
      {"add", false, qv::AddChromeExtensionKey, 0},
      {"remove", false, qv::RemoveChromeExtensionKey, 0},
      {"add, no data folder", true, qv::AddChromeExtensionKey, 777},
      {"remove, no data folder", true, qv::RemoveChromeExtensionKey, 777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TEnvFor useRegistry("QVM_REGISTRY", c.dataFolderMissing ? nullptr : registry.c_str());
    TEnvFor useHome("QVM_HOME", c.dataFolderMissing ? noFolder.c_str() : std::getenv("QVM_HOME"));
    EXPECT_EQ(c.call(), c.code);
  }
  EXPECT_FALSE(qv::IsChromeExtensionSet());
}

TEST(PluginSwitches, OperaLanguageAndCodes) {
  EXPECT_EQ(qv::OperaLanguage("ru.lang", "Options"), "ru");
  EXPECT_EQ(qv::OperaLanguage("default.lang", "\xD0\x90\xD0\xB1"), "ru");
  EXPECT_EQ(qv::OperaLanguage("default.lang", "\xD0\xAF"), "ru");
  EXPECT_EQ(qv::OperaLanguage("default.lang", "Options"), "en");
  EXPECT_EQ(qv::OperaLanguage("RU.lang", "\xD0\x90"), "en");
  EXPECT_EQ(qv::OperaLanguage("es.lang", "\xD0\x90"), "en");
  EXPECT_EQ(qv::OperaCodeText(-5), "-5");
  EXPECT_EQ(qv::OperaCodeText(26), "0000001A");
  EXPECT_EQ(qv::ChromeExtensionKey(true), std::string("Software\\Google\\Chrome\\Extensions\\") + qv::kChromeExtensionId);
  EXPECT_EQ(qv::ChromeExtensionKey(false),
            std::string("Software\\Wow6432Node\\Google\\Chrome\\Extensions\\") + qv::kChromeExtensionId);
}

}  // namespace
