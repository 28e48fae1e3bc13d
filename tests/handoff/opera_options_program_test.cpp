// qvmHelper_options started where there is no display (a script, a service, a terminal without X): its
// messages reach standard error with the exit codes they have with a display, "/d:" works, and a user
// script its owner made read-only is never changed, through "/d:" or through the dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QPushButton>
#include <QListWidget>
#include <chrono>
#include <filesystem>
#include <thread>

#include "handoff/operaoptions/options_block.h"
#include "handoff/operaoptions/options_dialog.h"
#include "handoff/operaoptions/options_texts.h"
#include "opera_fixtures.h"
#include "platform/window.h"
#include "support/qt_app.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace qv::opera {
namespace {

namespace fs = std::filesystem;

qvtest::TProgramRun RunWithoutDisplay(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {QVM_OPERA_OPTIONS};
  argv.insert(argv.end(), args.begin(), args.end());
  qvtest::TRunOptions options;
  options.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
  options.timeout = std::chrono::seconds(30);
  return qvtest::RunProgram(argv, options);
}

TEST(OptionsWithoutDisplay, EveryMessageGoesToStandardErrorWithItsExitCode) {
  qvtest::UseFreshFolders();
  const std::string script = CopyOf("script.js");
  const std::string missing = qvtest::MakeTempDir("none") + "/qvmHelper.js";
  struct TCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;  // 255 is the -1 of the command line's contract
    std::string message;
  };
  const TCase cases[] = {
      {"about", {"/a"}, 0, "qvmHelper_options: Extension Quarvl: Extension Quarvel\n Version 0.0.1\n"},
      {"about_russian", {"/about", "/l:ru"}, 0,
       "qvmHelper_options: Расширение Quarvl: Расширение Quarvel\n Версия 0.0.1\n"},
      {"no_script", {"/l:es"}, 255, "qvmHelper_options: Error: Not valid USERJS argument\n"},
      {"bad_url", {"/u:" + script, "/d:no url at all"}, 0, "qvmHelper_options: Error: Not valid URL\n"},
      {"unreadable_script", {"/u:" + missing}, 255, "qvmHelper_options: Error!: Error while reading userjs file\n"},
      {"dialog", {"/u:" + script}, 255,
       "qvmHelper_options: no display to show the options dialog on (DISPLAY is not set)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = RunWithoutDisplay(c.args);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err, c.message);
  }
  EXPECT_EQ(ReadFile(script), ReadFile(Fixture("script.js")));

  // Adding a site needs no display at all.
  const auto added = RunWithoutDisplay({"/u:" + script, "/d:http://c.com/some/page?x=1\""});
  EXPECT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(added.err, "");
  EXPECT_EQ(ReadFile(script), ReadFile(Fixture("script_added.js")));
}

// The script as its owner left it: read-only, in a folder the user may write (so a replacing rename
// would succeed).
std::string ReadOnlyScript() {
  const std::string path = CopyOf("script.js");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  return path;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

TEST(OptionsReadOnlyScript, AddingASiteLeavesItUnchanged) {
  qvtest::UseFreshFolders();
  const std::string path = ReadOnlyScript();
  const ino_t before = Inode(path);
  const auto run = RunWithoutDisplay({"/u:" + path, "/d:http://c.com/"});
  EXPECT_EQ(run.exitCode, 0) << run.err;  // a failed save is silent
  EXPECT_EQ(ReadFile(path), ReadFile(Fixture("script.js")));
  EXPECT_EQ(Inode(path), before);  // not replaced either
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST(OptionsReadOnlyScript, TheDialogsOkLeavesItUnchanged) {
  qvtest::UseFreshFolders();
  qvtest::OffscreenApp("handoff_opera_options_program_test");
  const std::string path = ReadOnlyScript();
  const ino_t before = Inode(path);
  TOptionsDialog dialog(OptionsTexts(olEnglish), *ReadOptions(path), path);
  auto* list = dialog.findChild<QListWidget*>("HostList");
  ASSERT_TRUE(list);
  list->setCurrentRow(0);
  dialog.findChild<QPushButton*>("Remove")->click();
  dialog.findChild<QPushButton*>("OK")->click();
  EXPECT_FALSE(dialog.Saved());
  EXPECT_EQ(ReadFile(path), ReadFile(Fixture("script.js")));
  EXPECT_EQ(Inode(path), before);
}

// Where the desktop names no XDG_RUNTIME_DIR (a bare X server), the options dialog comes up without
// Qt's notice that it defaults to a folder of its own: standard error is for what concerns the user.
TEST(OptionsOnABareDisplay, TheDialogBringsNoNoticeOfQt) {
  qvtest::UseFreshFolders();
  const std::string script = CopyOf("script.js");
  const std::string tmp = qvtest::MakeTempDir("tmp");  // Qt's default folder then lies in the test's folder
  qvtest::TProgramRun run;
  std::thread program([&] {
    qvtest::TRunOptions options;
    options.env = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", tmp}, {"QT_QPA_PLATFORM", "offscreen"}};
    options.timeout = std::chrono::seconds(60);
    run = qvtest::RunProgram({QVM_OPERA_OPTIONS, "/u:" + script}, options);
  });
  // Closing the dialog's window cancels the dialog.
  platform::HWND window = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(window = platform::FindWindow(kOptionsWindowName)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(window, 0u) << "the options dialog did not come up within 60 s";
  if (window) platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
  program.join();  // the run ends by itself within its limit
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("QStandardPaths"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(script), ReadFile(Fixture("script.js")));
}

}  // namespace
}  // namespace qv::opera
