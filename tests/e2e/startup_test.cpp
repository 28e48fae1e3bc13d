// The program as a whole: start, single instance, hand-off of a second start's files, close.
// A close request is WM_CLOSE posted to the application window (what the desktop's close of the
// application does); the tests find that window by its title "QV Manager", as other programs do.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/download/download_manager.h"
#include "engine/download/qv_file.h"
#include "engine/profile/profile_file.h"
#include "platform/atoms.h"
#include "platform/process.h"
#include "platform/window.h"
#include "startup_process.h"
#include "support/files.h"
#include "support/other_user.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using qvtest::kStartTimeout;
using qvtest::kTitle;
using qvtest::LogLinesWith;
using qvtest::RunProgram;
using qvtest::TProgramRun;
using qvtest::TRunningProgram;
using qvtest::TRunOptions;
using qvtest::WaitUntil;

constexpr auto kEndTimeout = 30s;

class Startup : public testing::Test {
 protected:
  void SetUp() override { log = qvtest::PrepareProgramEnvironment(); }

  // Starts the first instance and waits until other programs can reach it.
  std::unique_ptr<TRunningProgram> StartFirst(const std::vector<std::string>& args = {},
                                              const std::string& workDir = {}) {
    auto program = std::make_unique<TRunningProgram>(args, workDir);
    EXPECT_GT(program->pid(), 0);
    EXPECT_TRUE(platform::WaitForInputIdle(program->pid(), kStartTimeout));
    return program;
  }
  void CloseAndExpectCleanEnd(TRunningProgram& program) {
    platform::HWND window = platform::FindWindow(kTitle);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(platform::PostMessage(window, platform::WM_CLOSE, 0, 0));
    EXPECT_EQ(program.WaitExit(kEndTimeout), std::optional<int>(0));
    EXPECT_EQ(LogLinesWith(log, "FormClose: done").size(), 1u);
  }
  bool LogHas(const std::string& text, std::size_t count = 1) {
    return WaitUntil([&] { return LogLinesWith(log, text).size() >= count; }, kEndTimeout);
  }

  std::string log;
};

TEST_F(Startup, StartsShowsItsWindowAndEndsOnACloseRequest) {
  auto program = StartFirst();
  EXPECT_NE(platform::FindWindow(kTitle), 0u);
  EXPECT_TRUE(LogHas("FormShow"));
  CloseAndExpectCleanEnd(*program);
  EXPECT_TRUE(WaitUntil([] { return platform::FindWindow(kTitle) == 0; }, 10s));
}

TEST_F(Startup, SecondStartForwardsItsFilesToTheFirstAndEnds) {
  auto first = StartFirst();
  const std::string dir = qvtest::MakeTempDir("work");
  TRunningProgram second({"a.qv", "sub/../b.csv"}, dir);
  EXPECT_EQ(second.WaitExit(kEndTimeout), std::optional<int>(0));

  ASSERT_TRUE(LogHas("ActivateFromOutside"));
  auto received = LogLinesWith(log, "ReceiveFileAtom: ");
  ASSERT_EQ(received.size(), 2u);
  EXPECT_NE(received[0].find("ReceiveFileAtom: " + dir + "/a.qv"), std::string::npos) << received[0];
  EXPECT_NE(received[1].find("ReceiveFileAtom: " + dir + "/b.csv"), std::string::npos) << received[1];
  // The first instance deleted the atoms it read.
  EXPECT_EQ(platform::GlobalFindAtom(dir + "/a.qv"), 0);
  EXPECT_EQ(platform::GlobalFindAtom(dir + "/b.csv"), 0);
  // The second start showed nothing and opened no application window of its own.
  EXPECT_EQ(LogLinesWith(log, "FormShow").size(), 1u);
  EXPECT_EQ(LogLinesWith(log, "Application window ready").size(), 1u);

  CloseAndExpectCleanEnd(*first);
}

// Where the desktop names no XDG_RUNTIME_DIR (a bare X server, a script), or names another user's (sudo -E
// keeps the caller's), a second start still prints nothing: Qt's notices about a runtime folder of its
// own are not for the user.
TEST_F(Startup, WithoutADesktopRuntimeFolderOfItsOwnASecondStartPrintsNothing) {
  auto first = StartFirst();
  const std::string dir = qvtest::MakeTempDir("work");
  const std::string theirs = dir + "/theirs";
  ASSERT_TRUE(qvtest::MakeFolder(theirs, 0700));
  const bool given = qvtest::CanActAsOtherUser() && ::chown(theirs.c_str(), qvtest::kOtherUid, qvtest::kOtherGid) == 0;
  int forwarded = 0;
  for (const std::string& xdg : {std::string(), theirs}) {
    SCOPED_TRACE(xdg.empty() ? "no XDG_RUNTIME_DIR" : "another user's XDG_RUNTIME_DIR");
    if (!xdg.empty() && !given) {
      std::cout << "skipped: needs root to give a folder to another user\n";
      continue;
    }
    TRunOptions o;
    o.workDir = dir;
    o.timeout = kEndTimeout;
    o.env = {{"XDG_RUNTIME_DIR", xdg}, {"TMPDIR", dir}};  // Qt's default folder then lies in the test's folder
    const TProgramRun run = RunProgram({QVM_PROGRAM_PATH, "held.qv"}, o);
    EXPECT_FALSE(run.timedOut) << "the second start did not end by itself";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(LogHas("ReceiveFileAtom: " + dir + "/held.qv", ++forwarded));
  }
  CloseAndExpectCleanEnd(*first);
}

TEST_F(Startup, AParameterLongerThan255CharactersIsSkippedAndTheOthersGo) {
  auto first = StartFirst();
  const std::string dir = qvtest::MakeTempDir("work");
  const std::string longName(300 - dir.size(), 'x');
  TRunningProgram second({"first.qv", longName, "last.qvlink"}, dir);
  EXPECT_EQ(second.WaitExit(kEndTimeout), std::optional<int>(0));

  ASSERT_TRUE(LogHas("ActivateFromOutside"));
  auto received = LogLinesWith(log, "ReceiveFileAtom: ");
  ASSERT_EQ(received.size(), 2u);
  EXPECT_NE(received[0].find(dir + "/first.qv"), std::string::npos);
  EXPECT_NE(received[1].find(dir + "/last.qvlink"), std::string::npos);
  EXPECT_TRUE(LogLinesWith(log, "ReceiveFileAtom: " + dir + "/" + longName).empty());

  CloseAndExpectCleanEnd(*first);
}

// A partial download of `id` at `path`: two segments of 4096 bytes, the first one done.
void WritePartial(const std::string& path, const std::string& id) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::ftruncate(fd, 8192), 0);
  qv::TFileData item(nullptr, id);
  item.FileSize = 8192;
  item.SegmentSize = 4096;
  item.Bits = {true, false};
  EXPECT_TRUE(qv::TQvFile::Create(item).WriteTrailer(fd)) << path;
  ::close(fd);
}

// A first start opens the files its command line names, relative to the folder it was started in: each
// partial download joins the queue, and the queue the program keeps names it by its full path, so that
// a later start from another folder still finds it. Empty parameters, switches and parameters that
// begin with '-' name no file.
TEST_F(Startup, AFirstStartOpensTheFilesOnItsCommandLine) {
  const std::string dir = qvtest::MakeTempDir("work");
  ASSERT_TRUE(qvtest::MakeFolder(dir + "/sub", 0755));
  struct Partial {
    const char* id;
    const char* name;  // as the command line names it
    const char* path;  // its full path from the work folder; empty: not opened
  };
  const Partial partials[] = {{"cmdone1", "one.bin.qv", "/one.bin.qv"},
                              {"cmdtwo2", "sub/../sub/two.bin.qv", "/sub/two.bin.qv"},
                              {"cmddash3", "-dash.bin.qv", ""}};
  for (const auto& p : partials) ASSERT_NO_FATAL_FAILURE(WritePartial(dir + "/" + p.name, p.id));

  auto program = StartFirst({"one.bin.qv", "", "-minimize", "sub/../sub/two.bin.qv", "-dash.bin.qv"}, dir);
  ASSERT_TRUE(LogHas("OpenQvFiles: cmdtwo2")) << "the second file of the command line was not opened within 30 s";
  const auto opened = LogLinesWith(log, "OpenQvFiles: ");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NE(opened[0].find("OpenQvFiles: cmdone1 from " + dir + "/one.bin.qv"), std::string::npos) << opened[0];
  EXPECT_NE(opened[1].find("OpenQvFiles: cmdtwo2 from " + dir + "/sub/two.bin.qv"), std::string::npos) << opened[1];
  CloseAndExpectCleanEnd(*program);

  // The queue as the program stored it at its close, read here, where the work folder is not the
  // current one.
  qv::TDownloadManager downloads;
  qv::TPreferences prefs;
  qv::TLoginInfo login;
  std::string uploads;
  qv::SetDefaultPreferences(prefs, login);
  qv::ReadProfile(qv::ProfilePath(), login, prefs, qv::ListPartOf(downloads), uploads);
  for (const auto& p : partials) {
    SCOPED_TRACE(p.name);
    const qv::TFileData* item = downloads.FindById(p.id);
    ASSERT_EQ(item != nullptr, *p.path != '\0');
    if (!item) continue;
    EXPECT_EQ(item->TempFileName, dir + p.path);
    EXPECT_NE(item->QvFile, nullptr) << "the stored queue lost the partial file: " << item->ErrorText;
    EXPECT_EQ(item->DoneSegments, 1);
  }
}

TEST_F(Startup, MinimizeSwitchWithoutATrayStillShowsTheWindow) {
  // The tests' display has no system tray: a window hidden there could only come back through a
  // second start, so the program shows it.
  auto first = StartFirst({"-minimize"});
  EXPECT_TRUE(LogHas("No tray icon to come back from: the main window is shown"));
  EXPECT_TRUE(LogHas("FormShow"));
  EXPECT_TRUE(LogLinesWith(log, "Main window starts hidden").empty());

  // A second start without files only brings the first one to the front.
  TRunningProgram second({});
  EXPECT_EQ(second.WaitExit(kEndTimeout), std::optional<int>(0));
  EXPECT_TRUE(LogHas("ActivateFromOutside"));

  CloseAndExpectCleanEnd(*first);
}

TEST_F(Startup, TheSwitchInAnotherCapitalisationDoesNotHideTheWindow) {
  auto first = StartFirst({"-MINIMIZE"});
  EXPECT_TRUE(LogHas("FormShow"));
  EXPECT_TRUE(LogLinesWith(log, "Main window starts hidden").empty());
  CloseAndExpectCleanEnd(*first);
}

// A request for the usage is answered before anything starts: the usage on standard output and exit
// code 0, also without a display; no window comes up, and a running copy is handed nothing.
TEST_F(Startup, AskingForTheUsagePrintsItAndStartsNothing) {
  const std::string dir = qvtest::MakeTempDir("work");
  auto ask = [&](const std::string& asking) {
    for (bool display : {true, false}) {
      SCOPED_TRACE(asking + (display ? " with a display" : " without a display"));
      TRunOptions o;
      o.workDir = dir;
      o.timeout = kEndTimeout;
      if (!display) o.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
      const TProgramRun run = RunProgram({QVM_PROGRAM_PATH, asking}, o);
      EXPECT_FALSE(run.timedOut) << "the program did not end by itself";
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.out.rfind("usage: qv-manager [-minimize] [FILE...]\n", 0), 0u) << run.out;
      EXPECT_NE(run.out.find("-minimize  start with the main window hidden"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("(.qvlink, .csv)"), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "");
    }
  };
  for (const char* asking : {"--help", "-h"}) ask(asking);
  EXPECT_TRUE(LogLinesWith(log, "Application window ready").empty());

  auto first = StartFirst();
  for (const char* asking : {"--help", "-h"}) ask(asking);
  // A second start with a file comes after them: once it has arrived, so would theirs have.
  TRunningProgram second({"after.qv"}, dir);
  EXPECT_EQ(second.WaitExit(kEndTimeout), std::optional<int>(0));
  ASSERT_TRUE(LogHas("ActivateFromOutside"));
  const auto received = LogLinesWith(log, "ReceiveFileAtom: ");
  ASSERT_EQ(received.size(), 1u) << (received.empty() ? std::string() : received.front());
  EXPECT_NE(received[0].find(dir + "/after.qv"), std::string::npos) << received[0];
  EXPECT_EQ(LogLinesWith(log, "ActivateFromOutside").size(), 1u);
  EXPECT_EQ(LogLinesWith(log, "Application window ready").size(), 1u);

  CloseAndExpectCleanEnd(*first);
}

TEST_F(Startup, AFirstInstanceThatWasKilledDoesNotBlockTheNextStart) {
  {
    auto killed = StartFirst();
    killed->Kill(SIGKILL);
    EXPECT_EQ(killed->WaitExit(kEndTimeout), std::optional<int>(128 + SIGKILL));
  }
  // The next start is a first instance: it publishes a window of its own (StartFirst waits for that
  // process's window) and comes up. The killed one may have been killed before its start-up wrote
  // anything to the log, as its window is published when its loop starts.
  auto next = StartFirst();
  EXPECT_TRUE(LogHas("FormShow"));
  CloseAndExpectCleanEnd(*next);
}

// A runtime folder that is not plainly the user's ends the start before anything else, with the reason
// on standard error and in the log and exit code 1: no abort, no window, nothing changed in what the
// variable named.
TEST_F(Startup, ARefusedRuntimeFolderEndsTheStartWithTheReason) {
  struct Case {
    const char* what;
    bool aLink;  // else a plain file
  };
  for (const Case c : {Case{"a link to a folder of ours", true}, Case{"a plain file", false}}) {
    for (bool display : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (display ? ", offscreen" : ", without a display"));
      const std::string dir = qvtest::MakeTempDir("refused");
      const std::string target = dir + "/real", named = dir + "/run";
      ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
      ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
      if (c.aLink)
        ASSERT_EQ(::symlink(target.c_str(), named.c_str()), 0);
      else
        qvtest::WriteFile(named, "");
      TRunOptions o;
      o.workDir = dir;
      o.timeout = kEndTimeout;
      o.env = {{"QVM_RUNTIME_DIR", named}};
      if (!display) o.env.insert(o.env.end(), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
      const TProgramRun run = RunProgram({QVM_PROGRAM_PATH}, o);
      EXPECT_FALSE(run.timedOut) << "the program did not end by itself";
      EXPECT_EQ(run.exitCode, 1) << run.err;
      const std::string reason = "QV Manager cannot use its runtime folder, so it does not start: folder " + named +
                                 " is a link or a file, not a folder; it is not used. Use a real folder there, or "
                                 "set QVM_RUNTIME_DIR to a folder of your own";
      EXPECT_NE(run.err.find("qv-manager: " + reason + "\n"), std::string::npos) << run.err;
      EXPECT_EQ(LogLinesWith(log, reason).size(), 1u);
      EXPECT_TRUE(LogLinesWith(log, "Application window ready").empty());
      ::unlink(log.c_str());
      struct stat st {};
      ASSERT_EQ(::lstat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0755u) << "the folder behind the link was changed";
      EXPECT_EQ(qvtest::Exists(target + "/objects"), false);
    }
  }
}

// A data folder, registry or profile that is not plainly the user's (someone else's, a link, or open to
// others' writing) ends the start the same way: the reason on standard error and in the log, exit code
// 1, no window, and the refused file or folder left as it was.
TEST_F(Startup, ARefusedDataFolderRegistryOrProfileEndsTheStartWithTheReason) {
  struct Case {
    const char* what;
    const char* refused;  // the words of the start's refusal
    std::string variable, value;
    std::string kept;  // what must keep its mode and content
    mode_t mode;
    std::string why;
  };
  const std::string dir = qvtest::MakeTempDir("refused");
  // Their group may write to them and holds another user: that user could change them.
  const auto sharedGroup = qvtest::SharedGroup();
  const std::string group = sharedGroup ? qvtest::GroupText(*sharedGroup) : "";
  const auto giveToSharedGroup = [&](const std::string& path) {
    return !sharedGroup || ::chown(path.c_str(), static_cast<uid_t>(-1), *sharedGroup) == 0;
  };
  const auto makePrivate = [](const std::string& path) {
    return "; it is not used. Make it private with: chmod go-w '" + path + "'";
  };
  const std::string openData = dir + "/open-data";
  ASSERT_TRUE(qvtest::MakeFolder(openData, 0770));
  ASSERT_TRUE(giveToSharedGroup(openData));
  const std::string openRegistry = dir + "/registry.db";
  ASSERT_TRUE(qvtest::WriteFile(openRegistry, "", 0666));
  const std::string data = dir + "/data", profile = data + "/qv-manager.profile";
  ASSERT_TRUE(qvtest::MakeFolder(data, 0700));
  ASSERT_TRUE(qvtest::WriteFile(profile, "a profile someone else may have written", 0664));
  ASSERT_TRUE(giveToSharedGroup(profile));
  const std::string linked = dir + "/linked", real = dir + "/real.profile";
  ASSERT_TRUE(qvtest::MakeFolder(linked, 0700));
  ASSERT_TRUE(qvtest::WriteFile(real, "a profile elsewhere", 0600));
  ASSERT_EQ(::symlink(real.c_str(), (linked + "/qv-manager.profile").c_str()), 0);
  const Case cases[] = {
      {"a data folder its group may write to", "data folder", "QVM_HOME", openData, openData, 0770,
       "folder " + openData + " may be written to by other users (mode 0770, group " + group +
           " is not this user's alone)" + makePrivate(openData)},
      {"a registry everybody may write to", "registry", "QVM_REGISTRY", openRegistry, openRegistry, 0666,
       "file " + openRegistry + " may be written to by other users (mode 0666)" + makePrivate(openRegistry)},
      {"a profile its group may write to", "profile", "QVM_HOME", data, profile, 0664,
       "file " + profile + " may be written to by other users (mode 0664, group " + group +
           " is not this user's alone)" + makePrivate(profile)},
      {"a profile that is a link", "profile", "QVM_HOME", linked, real, 0600,
       "file " + linked +
           "/qv-manager.profile is a link, not a file; it is not used. Put the file itself in place of the link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!sharedGroup && c.why.find(", group ") != std::string::npos) {
      std::cout << "skipped: no group with another member that this user may give a file to\n";
      continue;
    }
    const std::string before = qvtest::ReadFile(c.kept);
    TRunOptions o;
    o.workDir = dir;
    o.timeout = kEndTimeout;
    o.env = {{c.variable, c.value}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    const TProgramRun run = RunProgram({QVM_PROGRAM_PATH}, o);
    EXPECT_FALSE(run.timedOut) << "the program did not end by itself";
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string reason =
        std::string("QV Manager cannot use its ") + c.refused + ", so it does not start: " + c.why;
    EXPECT_NE(run.err.find("qv-manager: " + reason + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(LogLinesWith(log, reason).size(), 1u);
    EXPECT_TRUE(LogLinesWith(log, "Application window ready").empty());
    ::unlink(log.c_str());
    struct stat st {};
    ASSERT_EQ(::lstat(c.kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(qvtest::ReadFile(c.kept), before);
  }
  EXPECT_FALSE(qvtest::Exists(data + "/qv-manager.profile.damaged"));
}

// With umask 002 and a private group per user (Ubuntu, Debian 13), a shell makes the home and ~/.config
// 0775: their group may write to them, but it holds the user alone. The program starts there, makes its
// data folder private inside, and changes nothing else. Given a second member, the same group keeps the
// program from starting, with the chmod that makes the folder private.
TEST_F(Startup, AHomeOnlyTheUsersPrivateGroupMayWriteToIsTheUsers) {
  const auto privateGroup = qvtest::PrivateGroup();
  if (!privateGroup) GTEST_SKIP() << "the user database holds no group of this user alone";
  const std::string home = qvtest::MakeTempDir("home") + "/alice", config = home + "/.config",
                    data = config + "/qv-manager", runtime = home + "/.run/qv";
  for (const std::string& folder : {home, config, home + "/.run"}) {
    ASSERT_TRUE(qvtest::MakeFolder(folder, 0775));
    ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), *privateGroup), 0);
  }
  const auto modeOf = [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : {"HOME", "QVM_HOME", "QVM_REGISTRY", "QVM_RUNTIME_DIR"})
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("QVM_HOME");
  ::unsetenv("QVM_REGISTRY");
  ::setenv("QVM_RUNTIME_DIR", runtime.c_str(), 1);
  {
    auto program = StartFirst();
    if (!HasFailure()) CloseAndExpectCleanEnd(*program);
  }
  EXPECT_EQ(modeOf(data), 0700u);
  EXPECT_EQ(modeOf(runtime), 0700u);
  for (const std::string& folder : {home, config, home + "/.run"}) EXPECT_EQ(modeOf(folder), 0775u) << folder;

  if (const auto sharedGroup = qvtest::SharedGroup()) {
    ASSERT_EQ(::chown(config.c_str(), static_cast<uid_t>(-1), *sharedGroup), 0);
    TRunOptions o;
    o.workDir = home;
    o.timeout = kEndTimeout;
    o.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    const TProgramRun run = RunProgram({QVM_PROGRAM_PATH}, o);
    EXPECT_FALSE(run.timedOut) << "the program did not end by itself";
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string reason =
        "qv-manager: QV Manager cannot use its data folder, so it does not start: folder " + data +
        " is reached through " + config + ", which may be written to by other users (mode 0775, group " +
        qvtest::GroupText(*sharedGroup) +
        " is not this user's alone); it is not used. Make it private with: chmod go-w '" + config + "'\n";
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_EQ(modeOf(config), 0775u);
  } else {
    std::cout << "skipped the refusal: no group with another member that this user may give a folder to\n";
  }
  for (const char* name : {"HOME", "QVM_HOME", "QVM_REGISTRY", "QVM_RUNTIME_DIR"}) ::unsetenv(name);
  for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace
