// Tarnik: the newest Opera installation from a table of uninstall entries, with real folders on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "handoff/operafinder/opera_finder.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "receiver_process.h"
#include "support/files.h"
#include "support/test_env.h"

namespace qv::opera {
namespace {

namespace fs = std::filesystem;

struct TEntry {
  std::string subKey;
  std::string displayName;
  std::string installLocation;  // a folder under the test's root; "" = no such value
  std::string uninstallProgram;  // a program path under the root, for "UninstallString"; "" = no value
  bool withExecutable = true;    // Opera.exe in the folder the entry leads to
};

struct TFinderCase {
  const char* name;
  std::vector<TEntry> entries;
  std::string expectedFolder;  // under the root; "" = none found
};

class OperaFinderTable : public ::testing::TestWithParam<TFinderCase> {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    platform::RegDeleteKey(platform::Hive::LocalMachine, kUninstallKey);
    platform::RegCreateKey(platform::Hive::LocalMachine, kUninstallKey);
    root_ = qvtest::MakeTempDir("opera");
  }
  void Add(const TEntry& e) {
    const std::string key = std::string(kUninstallKey) + "\\" + e.subKey;
    ASSERT_TRUE(platform::RegCreateKey(platform::Hive::LocalMachine, key));
    if (!e.displayName.empty()) platform::RegSetString(platform::Hive::LocalMachine, key, "DisplayName", e.displayName);
    std::string folder;
    if (!e.installLocation.empty()) {
      folder = root_ + "/" + e.installLocation;
      platform::RegSetString(platform::Hive::LocalMachine, key, "InstallLocation", folder);
    }
    if (!e.uninstallProgram.empty()) {
      const std::string program = root_ + "/" + e.uninstallProgram;
      platform::RegSetString(platform::Hive::LocalMachine, key, "UninstallString", "\"" + program + "\" /uninstall");
      if (folder.empty()) folder = fs::path(program).parent_path().parent_path().string();
    }
    if (folder.empty()) return;
    fs::create_directories(folder);
    if (e.withExecutable) std::ofstream(folder + "/Opera.exe") << "MZ";
  }
  std::string root_;
};

TEST_P(OperaFinderTable, PicksTheHighestVersionWithTheExecutable) {
  const auto& c = GetParam();
  for (const auto& e : c.entries) Add(e);
  std::FILE* diagnostics = std::tmpfile();
  const TOperaInstall best = FindNewestOpera(diagnostics);
  std::fclose(diagnostics);
  EXPECT_EQ(best.Folder, c.expectedFolder.empty() ? "" : root_ + "/" + c.expectedFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OperaFinderTable,
    ::testing::Values(
        TFinderCase{"higher_version_wins", {{"A", "Opera 9.64", "o964", ""}, {"B", "Opera 10.63", "o1063", ""}}, "o1063"},
        TFinderCase{"higher_version_first", {{"A", "Opera 10.63", "o1063", ""}, {"B", "Opera 9.64", "o964", ""}}, "o1063"},
        TFinderCase{"opera_next_is_never_chosen", {{"A", "Opera Next", "next", ""}}, ""},
        TFinderCase{"first_of_equal_versions", {{"A", "Opera 11.5", "first", ""}, {"B", "Opera 11.50", "second", ""}}, "first"},
        TFinderCase{"folder_without_executable_skipped",
                    {{"A", "Opera 9.64", "o964", ""}, {"B", "Opera 10.63", "o1063", "", false}}, "o964"},
        TFinderCase{"other_programs_ignored",
                    {{"A", "Operator 12", "operator", ""}, {"B", "opera 12", "lower", ""}, {"C", "Opera", "bare", ""},
                     {"D", "Opera 9", "o9", ""}}, "o9"},
        TFinderCase{"digit_right_after_the_name", {{"A", "Opera12.16", "o1216", ""}}, "o1216"},
        TFinderCase{"uninstall_string_when_no_location", {{"A", "Opera 12.02", "", "o1202/uninst/uninstall.exe"}}, "o1202"},
        TFinderCase{"no_entries", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OperaUninstallString, LeadsToTheInstallFolder) {
  EXPECT_EQ(FolderFromUninstallString("\"C:\\Program Files\\Opera\\uninst\\uninst.exe\" /x"),
            std::optional<std::string>("C:\\Program Files\\Opera"));
  EXPECT_EQ(FolderFromUninstallString("/opt/opera/uninst/uninstall --quiet"), std::optional<std::string>("/opt/opera"));
  EXPECT_EQ(FolderFromUninstallString("MsiExec.exe /X{1234}"), std::nullopt);
  EXPECT_EQ(FolderFromUninstallString("uninstall.exe"), std::nullopt);
}

using qvtest::ReadFile;

TEST(TarnikProgram, WritesTheFolderToTheOutputFile) {
  qvtest::UseFreshFolders();
  platform::RegDeleteKey(platform::Hive::LocalMachine, kUninstallKey);
  const std::string folder = qvtest::MakeTempDir("opera 10");
  std::ofstream(folder + "/Opera.exe") << "MZ";
  const std::string key = std::string(kUninstallKey) + "\\Opera 10.63";
  platform::RegSetString(platform::Hive::LocalMachine, key, "DisplayName", "Opera 10.63");
  platform::RegSetString(platform::Hive::LocalMachine, key, "InstallLocation", folder);

  const std::string out = qvtest::MakeTempDir("out") + "/opera.txt";
  std::ofstream(out) << "old content that is replaced";
  const pid_t pid = platform::StartProcess({QVM_TARNIK, out});
  int code = -1;
  ASSERT_TRUE(qvtest::WaitForExit(pid, std::chrono::seconds(20), &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(out), folder + "\n");

  // Without the uninstall key: an empty line. An output file that cannot be written: -1.
  platform::RegDeleteKey(platform::Hive::LocalMachine, kUninstallKey);
  const pid_t empty = platform::StartProcess({QVM_TARNIK, out});
  ASSERT_TRUE(qvtest::WaitForExit(empty, std::chrono::seconds(20), &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(out), "\n");
  const pid_t bad = platform::StartProcess({QVM_TARNIK, qvtest::MakeTempDir("x") + "/no/such/folder/out.txt"});
  ASSERT_TRUE(qvtest::WaitForExit(bad, std::chrono::seconds(20), &code));
  EXPECT_EQ(code, 255);
}

}  // namespace
}  // namespace qv::opera
