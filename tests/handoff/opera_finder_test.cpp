// Tarnik: the newest Opera installation from a table of uninstall entries, with real folders on disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "handoff/operafinder/opera_finder.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "receiver_process.h"
#include "support/files.h"
#include "support/other_user.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace qv::opera {
namespace {

namespace fs = std::filesystem;

// One uninstall entry to write under the uninstall key, together with the folder on disk that it
// leads to; an empty string means that value is not written at all.
struct TEntry {
  std::string subKey;
  std::string displayName;
  std::string installLocation;  // a folder under the test's root; "" = no such value
  std::string uninstallProgram;  // a program path under the root, for "UninstallString"; "" = no value
  bool withExecutable = true;    // Opera.exe in the folder the entry leads to
};

// A named table case: its entries are written in order, and the folder, relative to the root, is
// what FindNewestOpera must return.
struct TFinderCase {
  const char* name;
  std::vector<TEntry> entries;
  std::string expectedFolder;  // under the root; "" = none found
};

class OperaFinderTable : public ::testing::TestWithParam<TFinderCase> {
 protected:
  // Each case starts from an emptied uninstall key and a new temporary root, so entries and
  // folders from earlier cases cannot take part.
  void SetUp() override {
    qvtest::UseFreshFolders();
    // Deleting and then recreating leaves the key present but without subkeys, so "no_entries"
    // runs against an existing, empty key.
    platform::RegDeleteKey(platform::Hive::LocalMachine, kUninstallKey);
    platform::RegCreateKey(platform::Hive::LocalMachine, kUninstallKey);
    root_ = qvtest::MakeTempDir("opera");
  }
  // Writes one entry's registry values, then makes the folder the entry points to, so that the
  // finder's check for the executable can succeed or fail on purpose.
  void Add(const TEntry& e) {
    const std::string key = std::string(kUninstallKey) + "\\" + e.subKey;
    ASSERT_TRUE(platform::RegCreateKey(platform::Hive::LocalMachine, key));
    if (!e.displayName.empty()) platform::RegSetString(platform::Hive::LocalMachine, key, "DisplayName", e.displayName);
    std::string folder;
    if (!e.installLocation.empty()) {
      folder = root_ + "/" + e.installLocation;
      // The location is stored as an absolute path under the root, which is why the expected
      // folders compare as root_ + "/" + expectedFolder.
      platform::RegSetString(platform::Hive::LocalMachine, key, "InstallLocation", folder);
    }
    if (!e.uninstallProgram.empty()) {
      const std::string program = root_ + "/" + e.uninstallProgram;
      // The program is quoted and followed by an argument, the form FolderFromUninstallString
      // takes apart; the program file itself is never created.
      platform::RegSetString(platform::Hive::LocalMachine, key, "UninstallString", "\"" + program + "\" /uninstall");
      // With no InstallLocation, the folder is two levels above the program:
      // "o1202/uninst/uninstall.exe" gives root_/o1202, which is the expected folder of
      // "uninstall_string_when_no_location".
      if (folder.empty()) folder = fs::path(program).parent_path().parent_path().string();
    }
    // An entry with neither value leads nowhere, so nothing is made on disk for it.
    if (folder.empty()) return;
    fs::create_directories(folder);
    // The executable gets two bytes; "folder_without_executable_skipped" leaves it out of the
    // newer folder and expects the older 9.64 folder to win.
    if (e.withExecutable) std::ofstream(folder + "/Opera.exe") << "MZ";
  }
  std::string root_;
};

TEST_P(OperaFinderTable, PicksTheHighestVersionWithTheExecutable) {
  const auto& c = GetParam();
  for (const auto& e : c.entries) Add(e);
  // The diagnostics go to an anonymous temporary file that is closed, and so removed, without
  // being read.
  std::FILE* diagnostics = std::tmpfile();
  const TOperaInstall best = FindNewestOpera(diagnostics);
  std::fclose(diagnostics);
  EXPECT_EQ(best.Folder, c.expectedFolder.empty() ? "" : root_ + "/" + c.expectedFolder);
}

// "first_of_equal_versions" shows that 11.5 and 11.50 count as equal and the earlier entry is
// kept; in "other_programs_ignored" only "Opera 9" qualifies, so it wins over the higher numbers
// of names that do not.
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

// The folder is two levels above the uninstall program, and quotes let that path hold spaces; an
// MsiExec command, with or without a folder, and a bare program name give no folder.
TEST(OperaUninstallString, LeadsToTheInstallFolder) {
  EXPECT_EQ(FolderFromUninstallString("\"C:\\Program Files\\Opera\\uninst\\uninst.exe\" /x"),
            std::optional<std::string>("C:\\Program Files\\Opera"));
  EXPECT_EQ(FolderFromUninstallString("/opt/opera/uninst/uninstall --quiet"), std::optional<std::string>("/opt/opera"));
  EXPECT_EQ(FolderFromUninstallString("MsiExec.exe /X{1234}"), std::nullopt);
  EXPECT_EQ(FolderFromUninstallString("C:\\Windows\\System32\\MsiExec.exe /X{1234}"), std::nullopt);
  EXPECT_EQ(FolderFromUninstallString("uninstall.exe"), std::nullopt);
}

using qvtest::ReadFile;

// Runs the built Tarnik program against a single registry entry and reads back the file named by
// its one argument.
TEST(TarnikProgram, WritesTheFolderToTheOutputFile) {
  qvtest::UseFreshFolders();
  platform::RegDeleteKey(platform::Hive::LocalMachine, kUninstallKey);
  const std::string folder = qvtest::MakeTempDir("opera 10");
  std::ofstream(folder + "/Opera.exe") << "MZ";
  const std::string key = std::string(kUninstallKey) + "\\Opera 10.63";
  platform::RegSetString(platform::Hive::LocalMachine, key, "DisplayName", "Opera 10.63");
  platform::RegSetString(platform::Hive::LocalMachine, key, "InstallLocation", folder);

  const std::string out = qvtest::MakeTempDir("out") + "/opera.txt";
  // The file is filled beforehand so that the check shows its content is replaced, not appended
  // to.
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
  // The output path lies in folders that do not exist; an exit status of -1 reaches the parent as
  // its low eight bits, 255.
  const pid_t bad = platform::StartProcess({QVM_TARNIK, qvtest::MakeTempDir("x") + "/no/such/folder/out.txt"});
  ASSERT_TRUE(qvtest::WaitForExit(bad, std::chrono::seconds(20), &code));
  EXPECT_EQ(code, 255);
}

// Only the first number that stands as a word of its own counts, and only up to its second dot:
// "107.0.5045.21" gives 107.0, and the "2" of "opera2" is skipped, so 9.5 is taken.
TEST(OperaVersionAnswer, TheFirstNumberOfTheAnswerIsTheVersion) {
  EXPECT_EQ(VersionFromOutput("107.0.5045.21\n"), 107.0);
  EXPECT_EQ(VersionFromOutput("Opera 12.16 Build 1860 for Linux\n"), 12.16);
  EXPECT_EQ(VersionFromOutput("opera2 9.5"), 9.5);  // digits inside a word are not the version
  EXPECT_EQ(VersionFromOutput(""), std::nullopt);
  EXPECT_EQ(VersionFromOutput("no version here"), std::nullopt);
}

// A stand-in browser: an executable "opera" that answers --version as the real one does.
std::string FakeOpera(const std::string& folder, const std::string& answer, const std::string& name = "opera") {
  // Writes a shell script whose body is the given line and makes it mode 0744: executable by its
  // owner, and changeable by nobody else.
  fs::create_directories(folder);
  const std::string path = folder + "/" + name;
  std::ofstream(path) << "#!/bin/sh\n" << answer << "\n";
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  return path;
}

// Three installs in three places, each answering a higher version: one reached through a link on
// the PATH folder, one in an install folder, and one named only by a desktop file.
TEST(OperaOnLinux, FindsTheNewestBrowserWhereverLinuxInstallsIt) {
  qvtest::UseFreshFolders();
  const std::string root = qvtest::MakeTempDir("linux-opera");
  const std::string onPath = root + "/bin";
  const std::string distribution = root + "/usr/lib/x86_64-linux-gnu/opera";
  const std::string optFolder = root + "/opt/opera-beta";
  const std::string desktopTarget = root + "/elsewhere/opera-developer";
  const std::string applications = root + "/share/applications";
  FakeOpera(distribution, "echo 106.0.4998.70");
  FakeOpera(optFolder, "echo 'Opera 108.0.5067.4 beta'");
  FakeOpera(desktopTarget, "echo 109.0.5097.0");
  fs::create_directories(onPath);
  // The found folder is where the link leads, not the PATH folder that holds the link.
  fs::create_symlink(distribution + "/opera", onPath + "/opera");  // PATH's opera is the distribution's
  fs::create_directories(applications);
  // Only the Exec line of the [Desktop Entry] section leads to the expected folder; the action
  // section's Exec names a path that does not exist.
  std::ofstream(applications + "/opera-developer.desktop")
      << "[Desktop Entry]\nName=Opera developer\nExec=\"" << desktopTarget << "/opera\" %U\n"
      << "[Desktop Action new-window]\nExec=/nowhere/else --new-window\n";
  // This script never answers within the 300 ms limit of "slow"; the 10 s bound in the loop shows
  // the query is cut off rather than waited out.
  const std::string hanging = FakeOpera(root + "/hangs", "exec sleep 30");

  struct TCase {
    const char* name;
    TLinuxSearch search;
    TOperaInstall best;  // the registry's answer before
    std::string expected;
  };
  // The three lists are, in order, PATH folders, install folders and folders of desktop files, and
  // an optional fourth value is the time limit of each version query.
  TLinuxSearch pathOnly{{onPath}, {}, {}};
  TLinuxSearch fixed{{onPath}, {distribution, optFolder}, {}};
  TLinuxSearch all{{onPath}, {distribution, optFolder}, {applications}};
  TLinuxSearch slow{{root + "/hangs"}, {}, {}, std::chrono::milliseconds(300)};
  // The versions 106, 108 and 109 rise with each source a case adds, so each wider search picks
  // the newer folder; a prior answer of version 200 stays, because no found install is newer.
  const TCase cases[] = {
      {"on_path_the_link_names_the_real_folder", pathOnly, {}, distribution},
      {"a_newer_one_in_opt", fixed, {}, optFolder},
      {"the_desktop_file_names_the_newest", all, {}, desktopTarget},
      {"a_registry_entry_that_is_newer_stays", all, {200, "/registered"}, "/registered"},
      {"no_answer_within_the_limit_is_skipped", slow, {}, ""},
      {"nothing_found", TLinuxSearch{{root + "/empty"}, {root + "/none"}, {root + "/nothing"}}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* diagnostics = std::tmpfile();
    const auto started = std::chrono::steady_clock::now();
    const TOperaInstall found = FindLinuxOpera(c.search, c.best, diagnostics);
    std::fclose(diagnostics);
    EXPECT_EQ(found.Folder, c.expected);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
}

// su keeps XDG_DATA_HOME, su -m and sudo -E keep every variable: root's Tarnik may be handed another
// user's folders. Only desktop files, folders and programs that nobody but the user and root may change
// are used; a program that another user could have put there is never run.
TEST(OperaOnLinux, RunsOnlyWhatNobodyButTheUserAndRootMayChange) {
  qvtest::UseFreshFolders();
  // Planting files as another user needs root, so without it the test is skipped rather than
  // failed.
  if (!qvtest::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  const std::string root = qvtest::MakeTempDir("linux-opera"), shared = root + "/shared", ran = shared + "/ran";
  ASSERT_TRUE(qvtest::MakeFolder(shared, 01777));  // like /tmp
  // If the script is ever run, it writes the uid that ran it to "ran", then answers 999.0, a
  // version that would beat every other one.
  const std::string script = "#!/bin/sh\nid -u > '" + ran + "'\necho 999.0\n";
  const auto desktop = [](const std::string& program) {
    return "[Desktop Entry]\nName=Opera\nExec=\"" + program + "\" %U\n";
  };
  // The other user's program in a folder of that user's (with a desktop file naming it), and in the
  // sticky folder.
  const std::string theirs = shared + "/theirs", theirProgram = theirs + "/opera", looseProgram = shared + "/opera";
  const std::string theirDesktop = desktop(theirProgram), theirDesktopFile = theirs + "/opera.desktop";
  {
    const char *t = theirs.c_str(), *p = theirProgram.c_str(), *l = looseProgram.c_str(), *s = script.c_str(),
               *d = theirDesktop.c_str(), *f = theirDesktopFile.c_str();
    const std::size_t scriptSize = script.size(), desktopSize = theirDesktop.size();
    // The other user creates a folder of their own holding the script and a desktop file naming
    // it, and also leaves a copy of the script loose in the sticky folder.
    ASSERT_TRUE(qvtest::PlantAsOtherUser([=] {
      return mkdir(t, 0755) | qvtest::MakeFileWith(p, s, scriptSize, 0755) |
             qvtest::MakeFileWith(l, s, scriptSize, 0755) | qvtest::MakeFileWith(f, d, desktopSize, 0644);
    }));
  }
  // The other user's desktop file in the sticky folder, naming a program of root's.
  const std::string own = root + "/own";
  FakeOpera(own, "echo 120.0");
  const std::string looseDesktop = desktop(own + "/opera"), looseDesktopFile = shared + "/opera-loose.desktop";
  {
    const char *f = looseDesktopFile.c_str(), *d = looseDesktop.c_str();
    const std::size_t size = looseDesktop.size();
    // This desktop file names root's own program, yet it must still be refused, because the
    // desktop file in the sticky folder belongs to the other user.
    ASSERT_TRUE(qvtest::PlantAsOtherUser([=] { return qvtest::MakeFileWith(f, d, size, 0644); }));
  }
  // Root's own desktop files: one naming the other user's program, one naming root's.
  const std::string ownApps = root + "/apps", namingTheirs = root + "/apps-naming-theirs";
  fs::create_directories(ownApps);
  fs::create_directories(namingTheirs);
  std::ofstream(ownApps + "/opera.desktop") << desktop(own + "/opera");
  // Here the desktop file is root's, but the program it names belongs to the other user.
  std::ofstream(namingTheirs + "/opera.desktop") << desktop(looseProgram);

  struct TCase {
    const char* name;
    TLinuxSearch search;
    std::string expected;
  };
  // Only the last case uses nothing but root's files, so it is the only one expected to find a
  // folder.
  const TCase cases[] = {
      {"desktop_files_in_a_folder_of_the_other_users", {{}, {}, {theirs}}, ""},
      {"the_other_users_desktop_file_in_a_sticky_folder", {{}, {}, {shared}}, ""},
      {"roots_desktop_file_naming_the_other_users_program", {{}, {}, {namingTheirs}}, ""},
      {"the_other_users_program_on_the_path", {{theirs, shared}, {}, {}}, ""},
      {"the_other_users_program_among_the_install_folders", {{}, {theirs}, {}}, ""},
      {"roots_own_desktop_file_and_program", {{}, {}, {ownApps}}, own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* diagnostics = std::tmpfile();
    const TOperaInstall found = FindLinuxOpera(c.search, {}, diagnostics);
    // Up to 4096 bytes of the diagnostics are read back, both to show on failure and to look for
    // the refusal message.
    std::rewind(diagnostics);
    std::string said(4096, '\0');
    said.resize(std::fread(said.data(), 1, said.size(), diagnostics));
    std::fclose(diagnostics);
    EXPECT_EQ(found.Folder, c.expected) << said;
    // The absence of "ran" after every case shows the other user's script never ran, not even just
    // to ask for its version.
    EXPECT_FALSE(qvtest::Exists(ran)) << "the other user's program ran: " << qvtest::ReadFile(ran);
    if (c.expected.empty()) {
      // Each refusal must name the other user as the owner in the diagnostics.
      EXPECT_NE(said.find("belongs to user " + qvtest::UserText(qvtest::kOtherUid)), std::string::npos) << said;
    }
  }
}

// Whether the process has ended: gone, or a zombie that only waits for its new parent to reap it.
bool ProcessEnded(pid_t pid) {
  // If the stat file cannot be read, the process is taken as gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  // The state follows the last ')', because the command name in parentheses may itself contain
  // one: in "123 (sleep) Z", ')' is at 10 and text[12] is 'Z'.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(OperaOnLinux, WhatABrowserStartedEndsWithItsVersionQuery) {
  // A launcher that does not answer in time, or answers and leaves a child behind: the query ends the
  // whole process group it started, so nothing lives on after Tarnik.
  qvtest::UseFreshFolders();
  const std::string root = qvtest::MakeTempDir("opera-children");
  struct TCase {
    const char* name;
    const char* script;
    bool answers;  // its folder is found
  };
  // Each script starts a background sleep and writes its pid to "child" beside itself; the first
  // script then waits for it, so it never answers, and the second answers at once.
  const TCase cases[] = {
      {"hangs_in_its_child", "sleep 31 & echo $! >\"$(dirname \"$0\")/child\"; wait", false},
      {"answers_and_leaves_its_child", "sleep 31 & echo $! >\"$(dirname \"$0\")/child\"; echo 107.0.5045.21", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = root + "/" + c.name;
    FakeOpera(folder, c.script);
    std::FILE* diagnostics = std::tmpfile();
    const auto started = std::chrono::steady_clock::now();
    const TOperaInstall found =
        FindLinuxOpera(TLinuxSearch{{folder}, {}, {}, std::chrono::milliseconds(500)}, {}, diagnostics);
    std::fclose(diagnostics);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The folder is compared in canonical form, because the temporary root may be reached through
    // links.
    EXPECT_EQ(found.Folder, c.answers ? fs::canonical(folder).string() : "");

    const std::string childText = ReadFile(folder + "/child");
    ASSERT_FALSE(childText.empty());
    const pid_t child = static_cast<pid_t>(std::stol(childText));
    // The child is polled every 20 ms for up to 10 s, since ending the group and reaping the child
    // need not be immediate.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ProcessEnded(child) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ProcessEnded(child)) << "the browser's child " << child << " still runs 10 s after the query";
    // A child that survived is killed, so that a failure does not leave a sleeping process behind.
    if (!ProcessEnded(child)) ::kill(child, SIGKILL);
  }
}

TEST(TarnikProgram, ReportsABrowserOnThePathWithItsVersion) {
  qvtest::UseFreshFolders();
  platform::RegDeleteKey(platform::Hive::LocalMachine, kUninstallKey);
  const std::string bin = qvtest::MakeTempDir("fake-bin");
  FakeOpera(bin, "echo 107.0.5045.21");
  const std::string empty = qvtest::MakeTempDir("no-desktop-files");
  const std::string out = qvtest::MakeTempDir("out") + "/opera.txt";
  qvtest::TRunOptions options;
  // Both XDG variables point at an empty folder, so no desktop files are found, and the only
  // install is the one on the PATH.
  options.env = {{"PATH", bin + ":/usr/bin:/bin"}, {"XDG_DATA_HOME", empty}, {"XDG_DATA_DIRS", empty}};
  options.timeout = std::chrono::seconds(30);
  const auto run = qvtest::RunProgram({QVM_TARNIK, out}, options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFile(out), fs::canonical(bin).string() + "\n");
  // The version is reported with two decimals, 107.00, followed by the canonical folder.
  EXPECT_NE(run.err.find("opera version = 107.00\nInstallLocation = " + fs::canonical(bin).string() + "\n"),
            std::string::npos)
      << run.err;

  // An uninstall entry of an older version does not win over it; one of a newer version does.
  const std::string registered = qvtest::MakeTempDir("opera 10");
  std::ofstream(registered + "/Opera.exe") << "MZ";
  // One subkey is reused and only its DisplayName changes: 10.63 loses to 107 from the PATH, while
  // 200.1 wins and is reported as the registered path, not in canonical form.
  const std::string key = std::string(kUninstallKey) + "\\Opera";
  platform::RegSetString(platform::Hive::LocalMachine, key, "InstallLocation", registered);
  for (const auto& [name, expected] : {std::pair<std::string, std::string>{"Opera 10.63", fs::canonical(bin).string()},
                                       {"Opera 200.1", registered}}) {
    platform::RegSetString(platform::Hive::LocalMachine, key, "DisplayName", name);
    EXPECT_EQ(qvtest::RunProgram({QVM_TARNIK, out}, options).exitCode, 0);
    EXPECT_EQ(ReadFile(out), expected + "\n") << name;
  }
}

}  // namespace
}  // namespace qv::opera
