// The program as a whole: start, single instance, hand-off of a second start's files, close.
// A close request is WM_CLOSE posted to the application window (what the desktop's close of the
// application does); the tests find that window by its title "QV Manager", as other programs do.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fcntl.h>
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

// Where the desktop names no XDG_RUNTIME_DIR (a bare X server, a script), a second start still prints
// nothing: Qt's notice that it defaults to a folder of its own is not for the user.
TEST_F(Startup, WithoutADesktopRuntimeFolderASecondStartPrintsNothing) {
  auto first = StartFirst();
  const std::string dir = qvtest::MakeTempDir("work");
  TRunOptions o;
  o.workDir = dir;
  o.timeout = kEndTimeout;
  o.env = {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", dir}};  // Qt's default folder then lies in the test's folder
  const TProgramRun run = RunProgram({QVM_PROGRAM_PATH, "held.qv"}, o);
  EXPECT_FALSE(run.timedOut) << "the second start did not end by itself";
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  ASSERT_TRUE(LogHas("ReceiveFileAtom: " + dir + "/held.qv"));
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
                                 " is a link or a file, not a folder; it is not used";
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
  const std::string openData = dir + "/open-data";
  ASSERT_TRUE(qvtest::MakeFolder(openData, 0770));
  const std::string openRegistry = dir + "/registry.db";
  ASSERT_TRUE(qvtest::WriteFile(openRegistry, "", 0666));
  const std::string data = dir + "/data", profile = data + "/qv-manager.profile";
  ASSERT_TRUE(qvtest::MakeFolder(data, 0700));
  ASSERT_TRUE(qvtest::WriteFile(profile, "a profile someone else may have written", 0664));
  const std::string linked = dir + "/linked", real = dir + "/real.profile";
  ASSERT_TRUE(qvtest::MakeFolder(linked, 0700));
  ASSERT_TRUE(qvtest::WriteFile(real, "a profile elsewhere", 0600));
  ASSERT_EQ(::symlink(real.c_str(), (linked + "/qv-manager.profile").c_str()), 0);
  const Case cases[] = {
      {"a data folder its group may write to", "data folder", "QVM_HOME", openData, openData, 0770,
       "folder " + openData + " may be written to by other users (mode 0770); it is not used"},
      {"a registry everybody may write to", "registry", "QVM_REGISTRY", openRegistry, openRegistry, 0666,
       "file " + openRegistry + " may be written to by other users (mode 0666); it is not used"},
      {"a profile its group may write to", "profile", "QVM_HOME", data, profile, 0664,
       "file " + profile + " may be written to by other users (mode 0664); it is not used"},
      {"a profile that is a link", "profile", "QVM_HOME", linked, real, 0600,
       "file " + linked + "/qv-manager.profile is a link, not a file; it is not used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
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

}  // namespace
