// qvHelper as browser scripts start it: a real qvHelper process reads a links file and hands its links
// to the stand-in receiver (a window titled "QV Manager" in a process of its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <vector>

#include "handoff/linkbatch/command_line.h"
#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/linkhelper/links_file_sender.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "receiver_process.h"
#include "support/files.h"
#include "support/other_user.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace qv::handoff {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

// The program's one failure code, -1, as a parent sees it.
constexpr int kQvHelperFailed = 255;

template <std::size_t N>
std::string S(const char (&text)[N]) {
  return std::string(text, N - 1);
}

std::string WriteLinksFile(const std::string& content) {
  const std::string path = qvtest::MakeTempDir("links") + "/links.bin";
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Runs qvHelper to its end; its exit code.
int RunQvHelper(const Strings& args, std::chrono::seconds timeout = 20s) {
  Strings argv = {QVM_QV_HELPER};
  argv.insert(argv.end(), args.begin(), args.end());
  return qvtest::RunToExit(argv, timeout);
}

class QvHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    platform::RegDeleteKey(platform::Hive::LocalMachine, kInstallKey);
  }
};

TEST_F(QvHelperTest, ThreePairsArriveAsOneBatchToConfirm) {
  qvtest::ReceiverProcess receiver;
  const std::string file = WriteLinksFile(
      S("http://page.test/list\0http://quarvel.test/files/a1\0x\0http://quarvel.test/files/b2\0\0"
        "http://quarvel.test/files/c3\0z\0"));
  EXPECT_EQ(RunQvHelper({file}), 0);
  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Get("status"), "ok");
  EXPECT_EQ(blocks[0].Get("count"), "3");
  EXPECT_EQ(blocks[0].Get("flag"), "0");
  EXPECT_EQ(blocks[0].All("link"),
            (Strings{"http://quarvel.test/files/a1", "http://quarvel.test/files/b2", "http://quarvel.test/files/c3"}));
  EXPECT_EQ(blocks[0].Get("referrer"), "http://page.test/list");
  std::ifstream kept(file);
  EXPECT_TRUE(kept.good());  // the links file stays in place
}

TEST_F(QvHelperTest, OnePairIsAddedAtOnce) {
  qvtest::ReceiverProcess receiver;
  EXPECT_EQ(RunQvHelper({WriteLinksFile(S("ref\0http://quarvel.test/files/one\0t\0trailing")), "ignored"}), 0);
  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Get("count"), "1");
  EXPECT_EQ(blocks[0].Get("flag"), "1");
  EXPECT_EQ(blocks[0].All("link"), Strings{"http://quarvel.test/files/one"});
}

TEST_F(QvHelperTest, NothingIsSentWithoutACompletePair) {
  qvtest::ReceiverProcess receiver;
  const std::string fifo = qvtest::MakeTempDir("fifo") + "/links.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const Strings& args : {Strings{}, Strings{WriteLinksFile("")}, Strings{WriteLinksFile(S("ref\0only-link\0"))},
                              Strings{qvtest::MakeTempDir("gone") + "/missing.bin"}, Strings{fifo}}) {
    EXPECT_EQ(RunQvHelper(args), 0) << (args.empty() ? "no argument" : args[0]);
  }
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(qvtest::ReadBlocks(receiver.out()).empty());
}

// Links that were to go and did not (no program running, none to start) end the run with the failure
// code, and stderr says so; with nothing to send the run ends well.
TEST_F(QvHelperTest, LinksThatAreNotHandedOverEndTheRunWithItsFailureCode) {
  const std::string file = WriteLinksFile(S("r\0http://quarvel.test/files/lost\0\0"));
  qvtest::TRunOptions o;
  o.timeout = 20s;
  const auto run = qvtest::RunProgram({QVM_QV_HELPER, file}, o);
  EXPECT_EQ(run.exitCode, kQvHelperFailed) << run.err;
  EXPECT_NE(run.err.find("the links were not handed over (code 1)"), std::string::npos) << run.err;
  EXPECT_EQ(RunQvHelper({qvtest::MakeTempDir("gone") + "/missing.bin"}), 0);
}

// Each run holds the program's mapping for its second; the second run waits for the first one's turn,
// so its payload arrives about a second later (without the turn both would arrive together).
TEST_F(QvHelperTest, TwoRunsStartedTogetherDeliverOneAfterTheOther) {
  qvtest::ReceiverProcess receiver;
  const std::string first = WriteLinksFile(S("r1\0http://quarvel.test/files/first\0\0"));
  const std::string second = WriteLinksFile(S("r2\0http://quarvel.test/files/second\0\0"));
  std::thread a([&] { EXPECT_EQ(RunQvHelper({first}), 0); });
  std::thread b([&] { EXPECT_EQ(RunQvHelper({second}), 0); });
  const auto both = receiver.WaitForBlocks(2);
  a.join();
  b.join();
  ASSERT_EQ(both.size(), 2u);
  Strings links = {both[0].Get("link"), both[1].Get("link")};
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, (Strings{"http://quarvel.test/files/first", "http://quarvel.test/files/second"}));
  // The receiver's own arrival times: the test's polling may see the first block late under load.
  EXPECT_GE(std::stoll(both[1].Get("received-ms")) - std::stoll(both[0].Get("received-ms")), 700);
}

TEST_F(QvHelperTest, AKilledEarlierRunDoesNotBlockTheNext) {
  // No program is running and the registered one never shows a window, so the first run holds its turn
  // for the whole start-up wait; it is killed meanwhile.
  const std::string installDir = qvtest::MakeTempDir("install");
  ASSERT_TRUE(platform::RegSetString(platform::Hive::LocalMachine, kInstallKey, kExePathValue, "/bin/sleep 6"));
  ASSERT_TRUE(platform::RegSetString(platform::Hive::LocalMachine, kInstallKey, kInstallDirValue, installDir));
  const pid_t earlier = platform::StartProcess({QVM_QV_HELPER, WriteLinksFile(S("r\0http://quarvel.test/files/x\0\0"))});
  ASSERT_GT(earlier, 0);
  auto turn = platform::NamedMutex::Create(kQvHelperLockName);
  ASSERT_TRUE(turn);
  bool held = false;
  for (int i = 0; i < 500 && !held; ++i) {
    if (turn->TryLock()) {
      turn->Release();
      std::this_thread::sleep_for(10ms);
    } else {
      held = true;
    }
  }
  ASSERT_TRUE(held);
  kill(earlier, SIGKILL);
  ASSERT_TRUE(qvtest::WaitForExit(earlier, 10s));
  platform::RegDeleteKey(platform::Hive::LocalMachine, kInstallKey);

  qvtest::ReceiverProcess receiver;
  EXPECT_EQ(RunQvHelper({WriteLinksFile(S("r\0http://quarvel.test/files/next\0\0"))}, 15s), 0);
  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].All("link"), Strings{"http://quarvel.test/files/next"});
}

TEST_F(QvHelperTest, ARunWhoseTurnIsHeldBySomeoneElseSendsNothingAndSaysWhy) {
  if (!qvtest::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_FALSE(qvtest::SquatNamedObject([] {
                 return std::shared_ptr<void>(platform::NamedMutex::Create(kQvHelperLockName));
               }).empty());
  qvtest::ReceiverProcess receiver;
  const std::string file = WriteLinksFile(S("r\0http://quarvel.test/files/held\0\0"));
  const std::string err = qvtest::MakeTempDir("err") + "/stderr.txt";
  // A script can tell that nothing was sent.
  EXPECT_EQ(qvtest::RunToExit({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>\"$2\"", QVM_QV_HELPER, file, err}, 20s),
            kQvHelperFailed);
  const std::string said = qvtest::ReadFile(err);
  EXPECT_NE(said.find("the run lock cannot be made"), std::string::npos) << said;
  EXPECT_NE(said.find("belongs to user " + qvtest::UserText(qvtest::kOtherUid) + ";"), std::string::npos) << said;
  EXPECT_NE(said.find("were not sent"), std::string::npos) << said;
  // A sent payload would have arrived within its one-second hold.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(qvtest::ReadBlocks(receiver.out()).empty());
}

// A runtime folder or a registry that is not plainly the user's sends nothing, says why, and ends with
// the failure code, so that a script can tell; the folder is left as it is.
TEST_F(QvHelperTest, ARefusedRuntimeFolderOrRegistryEndsTheRunWithItsFailureCode) {
  qvtest::ReceiverProcess receiver;
  const std::string file = WriteLinksFile(S("r\0http://quarvel.test/files/refused\0\0"));
  const std::string dir = qvtest::MakeTempDir("refused");
  // A sticky folder open to all as the runtime folder itself, as QVM_RUNTIME_DIR=/tmp.
  const std::string shared = dir + "/shared";
  ASSERT_TRUE(qvtest::MakeFolder(shared, 01777));
  // A registry that everybody may write to.
  const std::string registry = dir + "/registry.db";
  ASSERT_TRUE(qvtest::WriteFile(registry, "", 0666));
  struct Case {
    const char* variable;
    std::string value, why;
  };
  const Case cases[] = {
      {"QVM_RUNTIME_DIR", shared, "folder " + shared + " may be written to by other users (mode 1777); it is not used"},
      {"QVM_REGISTRY", registry,
       "cannot use the registry: file " + registry + " may be written to by other users (mode 0666); it is not used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    qvtest::TRunOptions o;
    o.env = {{c.variable, c.value}};
    o.timeout = 20s;
    const auto run = qvtest::RunProgram({QVM_QV_HELPER, file}, o);
    EXPECT_EQ(run.exitCode, kQvHelperFailed) << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the links of \"" + file + "\" were not sent"), std::string::npos) << run.err;
  }
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  ASSERT_EQ(::stat(registry.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(qvtest::ReadFile(registry), "");
  // A sent payload would have arrived within its one-second hold.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(qvtest::ReadBlocks(receiver.out()).empty());
}

}  // namespace
}  // namespace qv::handoff
