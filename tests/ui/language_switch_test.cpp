// Language switching on the whole main window: every form key reaches its control, and a switch back
// restores every built-in text.
#include <gtest/gtest.h>

#include <QAction>
#include <QToolBar>
#include <fstream>
#include <map>

#include "daily_form_fixture.h"
#include "engine/core/form_texts.h"
#include "engine/core/language_file.h"
#include "platform/registry.h"
#include "engine/core/texts.h"
#include "ui/app/single_instance.h"
#include "ui/common/form_texts_apply.h"
#include "ui/preferences/language.h"
#include "ui/preferences/preferences_side.h"

namespace {

// Builds the main window with its language tables already loaded, plus a temporary folder that
// holds the .lang files each test writes.
class LanguageSwitch : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("language_switch_test");
    // No test writes "default.lang" into this folder before switching to it, so switching to that
    // file falls back to the built-in texts.
    dir_ = qvtest::MakeTempDir("lang");
    MakeForm();
    // The tables are loaded before any test runs, so PreferencesSide can switch languages from the
    // start.
    form->PreferencesSide()->LoadLanguageTables();
  }
  // Clearing both text tables means the next test's window starts from the built-in texts, not
  // from a probe file left by this test.
  void TearDown() override {
    qv::SetTexts(nullptr);
    qv::SetFormTexts(nullptr);
    DailyForm::TearDown();
  }
  std::filesystem::path Write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    // Binary mode writes each "\n" as is on every platform, so the language file reads the same
    // everywhere.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path dir_;
};

// Forms that other parts of the program have not built yet carry no controls to reach.
bool FormExists(QWidget* root, const std::string& key) {
  // The form name is the key up to its first "."; for a key with no dot, find returns npos and
  // substr keeps the whole key. For example, "A.B" gives "A".
  const QString form = QString::fromStdString(key.substr(0, key.find('.')));
  // The form counts if it is the window itself or any widget below it.
  return root->objectName() == form || root->findChild<QWidget*>(form);
}

// Builds a probe file that maps each reachable key to "<key>", switches to it, checks every
// control, then switches back and checks the original texts.
TEST_F(LanguageSwitch, EveryKeyReachesItsControlAndBack) {
  std::map<std::string, QString> before;
  std::string file = "[Info]\nName=Probe\n[Forms]\n";
  for (const auto& k : qv::FormKeys()) {
    if (!FormExists(form.get(), k.Key)) continue;
    // An empty result means the key reaches no control; such keys are reported and left out of the
    // probe file.
    const auto shown = qv::ReadFormText(form.get(), k.Key);
    EXPECT_TRUE(shown) << k.Key << " reaches no control";
    if (!shown) continue;
    before[k.Key] = *shown;
    // Only keys that carry a built-in default are compared with it.
    if (k.Default) EXPECT_EQ(shown->toStdString(), k.Default) << k.Key;
    file += std::string(k.Key) + "=<" + k.Key + ">\n";
  }
  // A [Common] text is included so the test also sees that common texts apply, through the first
  // tab's title, alongside form texts.
  file += "[Common]\nSDownload=Zagruzka\n";
  form->PreferencesSide()->SwitchLanguage(Write("probe.lang", file));
  for (const auto& [key, text] : before)
    EXPECT_EQ(qv::ReadFormText(form.get(), key)->toStdString(), "<" + key + ">") << key;
  EXPECT_TRUE(form->MainPageControl()->tabText(0).contains("Zagruzka"));

  form->PreferencesSide()->SwitchLanguage(dir_ / "default.lang");  // missing: the built-in texts
  for (const auto& [key, text] : before) EXPECT_EQ(*qv::ReadFormText(form.get(), key), text) << key;
  EXPECT_FALSE(form->MainPageControl()->tabText(0).contains("Zagruzka"));
  // The profile records the path that was asked for, even though that file does not exist.
  const auto recorded =
      platform::RegQueryValue(platform::Hive::CurrentUser, "Software\\Quarvel\\Qv Manager\\Settings", "Language");
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->text, (dir_ / "default.lang").string());
}

// The expected buttons show that ImageIndex picks the slot. d.lang (6) and default.lang get no
// button. f.lang, with an empty Name, gets none. e.lang has no Name and is labelled with its full
// path. b.lang and c.lang share slot 2, which c.lang owns.
TEST_F(LanguageSwitch, ToolbarSlotsFollowTheFilesAndTheAppliedOne) {
  Write("a.lang", "[Info]\nName=Zero\nImageIndex=0\n");
  Write("b.lang", "[Info]\nName=Two\nImageIndex=2\n");
  Write("c.lang", "[Info]\nName=Two later\nImageIndex=2\n");  // later in name order: owns slot 2
  Write("d.lang", "[Info]\nName=Out\nImageIndex=6\n");
  Write("e.lang", "[Info]\nImageIndex=5\n");
  Write("f.lang", "[Info]\nName=\nImageIndex=4\n");
  Write("default.lang", "[Info]\nName=Default\nImageIndex=1\n");
  auto* toolBar = new QToolBar(form.get());
  qv::TLangPanel panel(form.get());
  panel.BuildButtons(toolBar, dir_);
  QStringList names;
  for (QAction* a : toolBar->actions()) names << a->text();
  EXPECT_EQ(names, (QStringList{"Zero", "Two later", QString::fromStdString((dir_ / "e.lang").string())}));
  // Slots are indexed by ImageIndex, not by button position.
  EXPECT_EQ(panel.Slots()[2].FileName, (dir_ / "c.lang").string());

  panel.ApplyLanguageFile(dir_ / "c.lang");
  // c.lang is the second button (position 1), yet the mark is on slot 2.
  EXPECT_EQ(panel.MarkedSlot(), 2);  // by slot, not by button position
  panel.ApplyLanguageFile(dir_ / "a.lang");
  EXPECT_EQ(panel.MarkedSlot(), 0);
  panel.ApplyLanguageFile(dir_ / "d.lang");
  // d.lang owns no slot, so no slot is marked.
  EXPECT_EQ(panel.MarkedSlot(), -1);

  // A click applies the language, stores its file name and saves.
  toolBar->actions()[1]->trigger();
  // Button 1 is "Two later", from c.lang, so the click marks slot 2.
  EXPECT_EQ(panel.MarkedSlot(), 2);
}

TEST_F(LanguageSwitch, TheToolbarButtonStoresTheLanguage) {
  // Points the program folder at dir_, so LoadLanguageTables finds the files in its "lang"
  // subfolder.
  setenv("QVM_PROGRAM_DIR", dir_.string().c_str(), 1);
  std::filesystem::create_directory(dir_ / "lang");
  Write("lang/ru.lang", "[Info]\nName=Russian\nImageIndex=1\n[Common]\nSDownload=Zagruzka\n");
  form->PreferencesSide()->LoadLanguageTables();
  // The action's name carries the file's ImageIndex, 1.
  QAction* ru = form->LanguageToolBar()->findChild<QAction*>("LanguageButton1");
  ASSERT_TRUE(ru);
  ru->trigger();
  // The preference stores the bare file name, not the full path.
  EXPECT_EQ(Side().Preferences.Language, "ru.lang");
  EXPECT_TRUE(form->MainPageControl()->tabText(0).contains("Zagruzka"));

  // Written at once: the next start, reading the profile, comes up in that language.
  form.reset();
  // The previous window's single-instance mutex is released so a second window can be made in this
  // process. The text tables are cleared so that "Zagruzka" below can only come from reading the
  // saved profile.
  qv::ReleaseInstanceMutex();
  qv::SetTexts(nullptr);
  qv::SetFormTexts(nullptr);
  MakeForm();
  for (auto& step : form->DeferredStartSteps())
    if (step.Name.rfind("1 ", 0) == 0 || step.Name.rfind("2 ", 0) == 0 || step.Name.rfind("4 ", 0) == 0) step.Run();
  EXPECT_EQ(Side().Preferences.Language, "ru.lang");
  EXPECT_EQ(qv::Text("SDownload"), "Zagruzka");
  EXPECT_TRUE(form->MainPageControl()->tabText(0).contains("Zagruzka"));
  unsetenv("QVM_PROGRAM_DIR");
}

}  // namespace
