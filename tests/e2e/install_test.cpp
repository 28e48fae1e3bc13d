// The install layout as a user gets it: `cmake --install` into a fresh prefix, then the installed
// programs finding their components and language files there (not in the build tree).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.h"
#include "platform/window.h"
#include "startup_process.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each step uses only the installed copies: files in the prefix, the desktop entry, the running
// program's report of its files, and the shell-menu registration done by the installed tool.
TEST(InstallTest, TheInstalledProgramFindsItsComponentsAndLanguageFilesInThePrefix) {
  qvtest::UseFreshFolders();
  // The blank forces every path the installed files hold to be quoted, and the Exec lines checked
  // below expect the prefix inside quotes.
  const std::string prefix = qvtest::MakeTempDir("prefix") + "/qv manager";  // a blank in the path too
  qvtest::TRunOptions options;
  options.timeout = 300s;
  const auto install = qvtest::RunProgram({QVM_CMAKE, "--install", QVM_BINARY_DIR, "--prefix", prefix}, options);
  ASSERT_FALSE(install.timedOut);
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

  for (const char* file :
       {"bin/qv-manager", "bin/qvHelper", "bin/qv-send-links", "bin/Tarnik", "bin/qvmHelper_options", "bin/qv-shell-menu",
        "bin/qv-xpcom-host", "bin/qv-page-host", "bin/qv-regsvr", "bin/qvreg", "lib/qv-manager/libBrenmor_IE_COM.so",
        "lib/qv-manager/libqvexex64.so", "lib/qv-manager/libIQvXpCom.so", "lib/qv-manager/liblumocfg.so",
        "share/qv-manager/lang/ru.lang", "share/qv-manager/Brenmor_IE_COM/lang/English.lang",
        "share/qv-manager/OperaPlugin/qvmHelper.js", "share/applications/qv-manager.desktop",
        "share/icons/hicolor/scalable/apps/qv-manager.svg"}) {
    // EXPECT rather than ASSERT, so one missing file still lets the rest be checked, and each
    // missing path is named.
    EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
  }
  const std::string desktop = qvtest::ReadFile(prefix + "/share/applications/qv-manager.desktop");
  // The quoted path followed by %F lets the desktop start the installed program with the chosen
  // files despite the blank.
  EXPECT_NE(desktop.find("Exec=\"" + prefix + "/bin/qv-manager\" %F\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("Icon=qv-manager\n"), std::string::npos);

  // The installed program, started as a user starts it, reports where it found its files.
  const std::string log = qvtest::PrepareProgramEnvironment();
  qvtest::TRunningProgram program(prefix + "/bin/qv-manager", {});
  // The program writes this report while starting, so the test polls for it; if it is still absent
  // after kStartTimeout, the test ends.
  ASSERT_TRUE(qvtest::WaitUntil([&] { return !qvtest::LogLinesWith(log, "Program files:").empty(); }, qvtest::kStartTimeout))
      << "waited for the installed program's report of its files";
  const std::string line = qvtest::LogLinesWith(log, "Program files:").front();
  EXPECT_NE(line.find("language files " + prefix + "/share/qv-manager/lang;"), std::string::npos) << line;
  EXPECT_NE(line.find("page-scanner component " + prefix + "/lib/qv-manager/libBrenmor_IE_COM.so;"), std::string::npos)
      << line;
  EXPECT_NE(line.find("registration tool " + prefix + "/bin/qv-regsvr;"), std::string::npos) << line;
  EXPECT_NE(line.find("Opera installer library " + prefix + "/lib/qv-manager/liblumocfg.so;"), std::string::npos) << line;
  // No "(missing)" means each file the report names was found, and no build-tree path means none
  // of them came from the build.
  EXPECT_EQ(line.find("(missing)"), std::string::npos) << line;
  EXPECT_EQ(line.find(QVM_BINARY_DIR), std::string::npos) << line;

  // The close request goes only to a window found by its title; without one, WaitExit below gives
  // up after 30 s instead of hanging.
  ASSERT_TRUE(platform::WaitForInputIdle(program.pid(), qvtest::kStartTimeout));
  if (platform::HWND w = platform::FindWindow(qvtest::kTitle)) platform::PostMessage(w, platform::WM_CLOSE, 0, 0);
  EXPECT_TRUE(program.WaitExit(30s).has_value());

  // The installed file-manager menu runs the installed host.
  qvtest::TRunOptions registerOptions;
  // A fresh XDG_DATA_HOME receives the registration's service-menu file, so the test reads exactly
  // what this run wrote.
  const std::string dataHome = qvtest::MakeTempDir("data-home");
  registerOptions.env = {{"XDG_DATA_HOME", dataHome}};
  const auto registered =
      qvtest::RunProgram({prefix + "/bin/qv-regsvr", prefix + "/lib/qv-manager/libqvexex64.so"}, registerOptions);
  ASSERT_EQ(registered.exitCode, 0) << registered.err;
  const std::string kde = qvtest::ReadFile(dataHome + "/kio/servicemenus/qv-manager-add-files.desktop");
  // The menu entry must run the installed qv-shell-menu by its quoted prefix path and pass the
  // chosen files after --.
  EXPECT_NE(kde.find("Exec=\"" + prefix + "/bin/qv-shell-menu\" --invoke -- %F"), std::string::npos) << kde;
}

}  // namespace
