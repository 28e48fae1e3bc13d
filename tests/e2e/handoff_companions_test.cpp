// The companion programs against the real main program: each runs as its own process, as the browser
// or the file manager starts it, and the program's log shows what reached its queues.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "handoff/linkbatch/handoff_protocol.h"
#include "platform/process.h"
#include "platform/window.h"
#include "startup_process.h"
#include "support/emulator.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using qvtest::LogLinesWith;
using qvtest::WaitUntil;

constexpr auto kStartTimeout = 60s;  // sanitizer builds start slowly
constexpr auto kWait = 30s;

template <std::size_t N>
std::string S(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Runs a companion program to its end; its exit code, -2 when it did not end in time.
int RunToEnd(const std::vector<std::string>& argv, std::chrono::seconds timeout = 30s) {
  const pid_t pid = platform::StartProcess(argv);
  if (pid <= 0) return -3;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(20ms);
  }
}

class Companions : public testing::Test {
 protected:
  void SetUp() override {
    log = qvtest::PrepareProgramEnvironment();
    emulator = std::make_unique<qvtest::Emulator>();
    ::setenv("QVM_WEB_HOST", emulator->webHost().c_str(), 1);
    ::setenv("QVM_API_HOST", emulator->apiHost().c_str(), 1);
    ::setenv("QVM_HOME", qvtest::MakeTempDir("data").c_str(), 1);
    ::setenv("HOME", qvtest::MakeTempDir("home").c_str(), 1);
    program = std::make_unique<qvtest::TRunningProgram>(std::vector<std::string>{});
    ASSERT_GT(program->pid(), 0);
    ASSERT_TRUE(platform::WaitForInputIdle(program->pid(), kStartTimeout));
  }
  void TearDown() override {
    if (!program) return;
    if (platform::HWND w = platform::FindWindow(qv::handoff::kQvManagerWindowTitle)) {
      platform::PostMessage(w, platform::WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(program->WaitExit(kWait), std::optional<int>(0));
  }
  std::string Link(const std::string& id) const { return "http://" + emulator->webHost() + "/files/" + id; }
  bool LogHas(const std::string& text) {
    return WaitUntil([&] { return !LogLinesWith(log, text).empty(); }, kWait);
  }
  std::string LinksFile(const std::string& content) {
    const std::string path = qvtest::MakeTempDir("links") + "/links.bin";
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string log;
  std::unique_ptr<qvtest::Emulator> emulator;
  std::unique_ptr<qvtest::TRunningProgram> program;
};

TEST_F(Companions, QvHelperPutsTheLinkOfALinksFileIntoTheDownloadQueue) {
  const std::string file = LinksFile(S("http://page.test/\0") + Link("abc12") + S("\0third\0"));
  EXPECT_EQ(RunToEnd({QVM_QV_HELPER, file}), 0);
  EXPECT_TRUE(LogHas("ReceiveLinks: 1 link(s), flag 1"));
  EXPECT_TRUE(LogHas("AddLink: abc12"));
}

TEST_F(Companions, QvHelperOffersSeveralLinksForConfirmation) {
  const std::string file =
      LinksFile(S("http://page.test/\0") + Link("abc12") + S("\0\0") + Link("pw7") + S("\0\0") + Link("big9") + S("\0\0"));
  EXPECT_EQ(RunToEnd({QVM_QV_HELPER, file}), 0);
  EXPECT_TRUE(LogHas("ReceiveLinks: 3 link(s), flag 0"));
}

TEST_F(Companions, TheBrowserComponentsCallsReachTheDownloadQueue) {
  EXPECT_EQ(RunToEnd({QVM_XPCOM_HOST, QVM_XPCOM_LIBRARY, "push", Link("abc12"), "http://page.test/", "", "flush", "1"}), 0);
  EXPECT_TRUE(LogHas("ReceiveLinks: 1 link(s), flag 1"));
  EXPECT_TRUE(LogHas("AddLink: abc12"));
}

TEST_F(Companions, TheShellMenuPutsThreeFilesIntoTheUploadQueue) {
  const std::string folder = qvtest::MakeTempDir("selection");
  std::vector<std::string> files;
  for (const char* name : {"one.bin", "two words.txt", "drei.dat"}) {
    files.push_back(folder + "/" + name);
    std::ofstream(files.back()) << name;
  }
  EXPECT_EQ(RunToEnd({QVM_SHELL_MENU, "--no-dialogs", files[0], files[1], files[2]}), 0);
  EXPECT_TRUE(LogHas("ReceiveUploadFiles: 3 file(s)"));
  for (const auto& file : files) EXPECT_TRUE(LogHas("AddUploadFiles: " + file)) << file;
  // In the order of the selection.
  const auto added = LogLinesWith(log, "AddUploadFiles: " + folder);
  ASSERT_EQ(added.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(added[i].find(files[i]), std::string::npos) << added[i];
}

}  // namespace
