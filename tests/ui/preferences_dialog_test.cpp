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
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "daily_form_fixture.h"
#include "engine/core/language_file.h"
#include "platform/registry.h"
#include "ui/preferences/plugin_switches.h"
#include "ui/preferences/plugins_page.h"
#include "ui/preferences/preferences_form.h"
#include "ui/preferences/preferences_side.h"
#include "ui/preferences/tune_columns.h"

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
  bool focused = false;
  int page = -1;
  const bool ok = Run([&] {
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
