// qvmHelper_options as a user meets it: the options dialog driven offscreen, and the real program's
// "/d:" and single-instance behaviour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "handoff/operaoptions/options_block.h"
#include "opera_fixtures.h"
#include "handoff/operaoptions/options_dialog.h"
#include "handoff/operaoptions/options_texts.h"
#include "platform/process.h"
#include "platform/window.h"
#include "receiver_process.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace qv::opera {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The offscreen application every dialog in this file needs; initialising kAppReady creates it at
// static start-up, before any test builds widgets.
QApplication& App() { return qvtest::OffscreenApp("handoff_opera_options_dialog_test"); }
const bool kAppReady = (App(), true);

// Everything but the bytes between the markers.
std::string OutsideTheBlock(const std::string& script) {
  // Keeps everything up to and including the end-of-template marker, and everything from the next
  // begin-of-template marker, joined with "|"; both markers must be present.
  const auto end = script.find(kEndOfTemplateMarker) + kEndOfTemplateMarker.size();
  const auto begin = script.find(kBeginOfTemplateMarker, end);
  return script.substr(0, end) + "|" + script.substr(begin);
}

class OptionsDialogTest : public ::testing::Test {
 protected:
  // Each test gets a fresh copy of script.js and an English dialog over the options read from it;
  // the copy must parse, because the result is dereferenced.
  void SetUp() override {
    qvtest::UseFreshFolders();
    path_ = CopyOf("script.js");
    dialog_ = std::make_unique<TOptionsDialog>(OptionsTexts(olEnglish), *ReadOptions(path_), path_);
  }
  template <class T>
  T* Child(const char* name) {
    // A missing child fails the test, but a null pointer is still returned, so the caller must not
    // go on using it.
    auto* child = dialog_->findChild<T*>(name);
    EXPECT_TRUE(child) << name;
    return child;
  }
  QStringList Hosts() {
    QStringList hosts;
    auto* list = Child<QListWidget>("HostList");
    for (int i = 0; i < list->count(); ++i) hosts << list->item(i)->text();
    return hosts;
  }
  std::string path_;
  std::unique_ptr<TOptionsDialog> dialog_;
};

TEST_F(OptionsDialogTest, ShowsTheStoredOptions) {
  EXPECT_EQ(Hosts(), (QStringList{"a.com", "b.com"}));
  EXPECT_TRUE(Child<QRadioButton>("ShowIfLinks")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>("NotOnIgnoredHosts")->isChecked());
  EXPECT_TRUE(Child<QRadioButton>("Align2")->isChecked());
  // The English title ends with a space.
  EXPECT_EQ(dialog_->windowTitle(), "QVMHelper's Options ");
}

TEST_F(OptionsDialogTest, OkWithoutChangesLeavesTheFileAlone) {
  // An unchanged write time shows the file was not even rewritten with the same bytes.
  const auto before = fs::last_write_time(path_);
  Child<QPushButton>("OK")->click();
  EXPECT_FALSE(dialog_->Saved());
  EXPECT_EQ(ReadFile(path_), ReadFile(Fixture("script.js")));
  EXPECT_EQ(fs::last_write_time(path_), before);
}

TEST_F(OptionsDialogTest, RemovingASiteStoresTheRestAndNothingElseMoves) {
  auto* list = Child<QListWidget>("HostList");
  list->setCurrentRow(0);
  // Remove acts only on selected rows: the current row alone is not enough, and the dialog stays
  // unchanged.
  list->clearSelection();  // the caret on a.com, which is not selected: nothing goes
  Child<QPushButton>("Remove")->click();
  EXPECT_EQ(Hosts(), (QStringList{"a.com", "b.com"}));
  EXPECT_FALSE(dialog_->Changed());
  list->setCurrentRow(0);  // a.com, selected
  Child<QPushButton>("Remove")->click();
  Child<QPushButton>("OK")->click();
  EXPECT_TRUE(dialog_->Saved());
  const auto options = ReadOptions(path_);
  ASSERT_TRUE(options);
  // The stored list keeps the original's shape: a leading space, names separated by single spaces,
  // and two trailing spaces, as in " a.com b.com  ".
  EXPECT_EQ(options->List, " b.com  ");
  EXPECT_EQ(options->Visibility, 5);
  EXPECT_EQ(options->Alignment, 2);
  // Nothing outside the options block moves.
  EXPECT_EQ(OutsideTheBlock(ReadFile(path_)), OutsideTheBlock(ReadFile(Fixture("script.js"))));
}

TEST_F(OptionsDialogTest, AddTakesEveryNewWholeNameOnceAndKeepsTheListSorted) {
  // The text is split on whitespace, names already present are dropped without regard to case
  // (B.COM matches b.com), and the list stays sorted without regard to case.
  Child<QLineEdit>("HostEdit")->setText("  zeta.net b.co B.COM Alpha.org b.co ");
  Child<QPushButton>("Add")->click();
  EXPECT_EQ(Hosts(), (QStringList{"a.com", "Alpha.org", "b.co", "b.com", "zeta.net"}));
  EXPECT_TRUE(Child<QLineEdit>("HostEdit")->text().isEmpty());
  EXPECT_TRUE(dialog_->Changed());
}

TEST_F(OptionsDialogTest, ChoicesAreStoredOnOk) {
  // The script holds visibility 5 (only with links, not on listed sites) and alignment 2; any one
  // choice changed alone is stored too.
  const struct {
    const char* name;
    const char* shown;  // the visibility button to check, or nullptr
    bool notOnIgnored;
    const char* corner;  // the alignment button to check, or nullptr
    int visibility;
    int alignment;
  } cases[] = {{"all", "HideAlways", false, "Align0", 2, 0},
               {"alignment_alone", nullptr, true, "Align3", 5, 3},
               {"check_box_alone", nullptr, false, nullptr, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on its own fresh copy and dialog, so the cases do not see each other's
    // saves.
    path_ = CopyOf("script.js");
    dialog_ = std::make_unique<TOptionsDialog>(OptionsTexts(olEnglish), *ReadOptions(path_), path_);
    if (c.shown) Child<QRadioButton>(c.shown)->setChecked(true);
    Child<QCheckBox>("NotOnIgnoredHosts")->setChecked(c.notOnIgnored);
    if (c.corner) Child<QRadioButton>(c.corner)->setChecked(true);
    Child<QPushButton>("OK")->click();
    const auto options = ReadOptions(path_);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->Visibility, c.visibility);
    EXPECT_EQ(options->Alignment, c.alignment);
    EXPECT_EQ(options->List, " a.com b.com  ");
  }
}

TEST_F(OptionsDialogTest, CancelStoresNothing) {
  Child<QLineEdit>("HostEdit")->setText("new.org");
  Child<QPushButton>("Add")->click();
  Child<QRadioButton>("Align3")->setChecked(true);
  Child<QPushButton>("Cancel")->click();
  EXPECT_EQ(ReadFile(path_), ReadFile(Fixture("script.js")));
}

TEST(OptionsDialogLanguages, EachLanguageHasItsTexts) {
  TOperaOptions options;
  options.List = " ";
  for (const auto& [language, title, add] :
       {std::tuple{olRussian, "Настройки", "Добавить"}, std::tuple{olSpanish, "Configuracion", "Agregar"},
        std::tuple{olPortuguese, "Definicoes", "Adicionar"}}) {
    // The dialog is never confirmed, so nothing is written to the path that does not exist.
    TOptionsDialog dialog(OptionsTexts(language), options, "/nonexistent");
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(title));
    EXPECT_EQ(dialog.findChild<QPushButton*>("Add")->text(), QString::fromUtf8(add));
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("Align1")->isChecked());  // the default corner
  }
}

// The real program.
int RunOptions(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {QVM_OPERA_OPTIONS};
  argv.insert(argv.end(), args.begin(), args.end());
  return qvtest::RunToExit(argv);
}

platform::HWND WaitForDialogWindow() {
  // Polls for up to 1500 × 20 ms, that is 30 s.
  for (int i = 0; i < 1500; ++i) {
    if (const platform::HWND window = platform::FindWindow(kOptionsWindowName)) return window;
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

class OptionsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
};

TEST_F(OptionsProgramTest, AddsTheSiteOfAUrlWithoutADialog) {
  const std::string path = CopyOf("script.js");
  // Only the site of the URL is added, even with the trailing quote in the argument; the later
  // runs leave the file as it is, because C.com counts as already listed and a javascript: URL has
  // no site.
  EXPECT_EQ(RunOptions({"/u:" + path, "/d:http://c.com/some/page?x=1\""}), 0);
  EXPECT_EQ(ReadFile(path), ReadFile(Fixture("script_added.js")));
  EXPECT_EQ(RunOptions({"/u:" + path, "/d:https://C.com/"}), 0);             // listed already
  EXPECT_EQ(RunOptions({"/u:" + path, "/d:javascript:alert(1)"}), 0);        // no site
  EXPECT_EQ(ReadFile(path), ReadFile(Fixture("script_added.js")));
  const std::string bare = CopyOf("no_markers.js");
  // A script without the markers is left untouched, yet the exit code is still 0.
  EXPECT_EQ(RunOptions({"/u:" + bare, "/d:http://c.com/"}), 0);              // silently nothing
  EXPECT_EQ(ReadFile(bare), ReadFile(Fixture("no_markers.js")));
}

TEST_F(OptionsProgramTest, OneInstanceAtATime) {
  const std::string path = CopyOf("script.js");
  // The first instance is started without waiting, with Russian texts; its window appearing shows
  // the dialog is up.
  const pid_t first = platform::StartProcess({QVM_OPERA_OPTIONS, "/u:" + path, "/l:ru"});
  ASSERT_GT(first, 0);
  const platform::HWND window = WaitForDialogWindow();
  ASSERT_NE(window, 0u);
  // A second start brings the first dialog forward and ends; a "/d:" meanwhile adds nothing.
  EXPECT_EQ(RunOptions({"/u:" + path}), 0);
  EXPECT_EQ(RunOptions({"/u:" + path, "/d:http://c.com/"}), 0);
  EXPECT_EQ(ReadFile(path), ReadFile(Fixture("script.js")));
  // Closing the dialog's window stores nothing.
  platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
  int code = -1;
  ASSERT_TRUE(qvtest::WaitForExit(first, 30s, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(path), ReadFile(Fixture("script.js")));
  // Once the first instance has ended, "/d:" adds the site again.
  EXPECT_EQ(RunOptions({"/u:" + path, "/d:http://c.com/"}), 0);
  EXPECT_EQ(ReadFile(path), ReadFile(Fixture("script_added.js")));
}

TEST_F(OptionsProgramTest, AKilledInstanceLeavesNoLockBehind) {
  const std::string path = CopyOf("script.js");
  const pid_t first = platform::StartProcess({QVM_OPERA_OPTIONS, "/u:" + path});
  ASSERT_NE(WaitForDialogWindow(), 0u);
  // SIGKILL leaves the process no chance to clean up, yet the next run must still add the site.
  kill(first, SIGKILL);
  ASSERT_TRUE(qvtest::WaitForExit(first, 10s));
  EXPECT_EQ(RunOptions({"/u:" + path, "/d:http://c.com/"}), 0);
  EXPECT_EQ(ReadFile(path), ReadFile(Fixture("script_added.js")));
}

}  // namespace
}  // namespace qv::opera
