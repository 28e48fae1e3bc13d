// The hand-off between real processes: this test process sends, the stand-in receiver (a window titled
// "QV Manager" in a process of its own) reads through the shared readers and reports what it got.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "handoff/linkbatch/command_line.h"
#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/linkbatch/handoff_receipt.h"
#include "handoff/linkbatch/link_batch.h"
#include "handoff/linkbatch/mapped_handoff.h"
#include "handoff/linkbatch/upload_payload.h"
#include "handoff/linkbatch/utf.h"
#include "platform/atoms.h"
#include "platform/guid.h"
#include "platform/mapping.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "receiver_process.h"
#include "support/address_space_limit.h"
#include "support/run_program.h"
#include "support/test_env.h"

namespace qv::handoff {
namespace {

using qvtest::ReceivedBlock;
using qvtest::ReceiverProcess;
using Strings = std::vector<std::string>;

class HandoffProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    platform::RegDeleteKey(platform::Hive::LocalMachine, kInstallKey);
    platform::RegDeleteKey(platform::Hive::LocalMachine, kInstallKeyWow64);
    // The service whose links the sender program takes, as the main program's setting names it.
    ::setenv("QVM_WEB_HOST", "quarvel.test", 1);
  }
};

TEST_F(HandoffProcessTest, HandsABatchToTheRunningProgram) {
  ReceiverProcess receiver;
  LinkBatch batch;
  ASSERT_EQ(LinkBatchAdd(batch, "http://quarvel.test/files/aaa", nullptr, nullptr), 0);
  ASSERT_EQ(LinkBatchAdd(batch, "http://quarvel.test/files/bbb", "http://page.test/x", "third"), 0);
  ASSERT_EQ(LinkBatchAdd(batch, "http://quarvel.test/files/ccc", "", ""), 0);
  EXPECT_EQ(LinkBatchSend(batch, 0), kHandoffOk);
  EXPECT_EQ(batch.Count(), 0);
  EXPECT_EQ(batch.Payload().size(), 8u);

  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  const auto& b = blocks[0];
  EXPECT_EQ(b.Get("message"), "links");
  EXPECT_EQ(b.Get("status"), "ok");
  EXPECT_EQ(b.Get("count"), "3");
  EXPECT_EQ(b.Get("flag"), "0");
  EXPECT_EQ(b.All("link"),
            (Strings{"http://quarvel.test/files/aaa", "http://quarvel.test/files/bbb", "http://quarvel.test/files/ccc"}));
  EXPECT_EQ(b.Get("referrer"), "http://page.test/x");
  EXPECT_EQ(b.Get("truncated"), "0");
  EXPECT_EQ(b.Get("atom-gone"), "1");
}

TEST_F(HandoffProcessTest, TwoBatchesFromOneLinkBatch) {
  ReceiverProcess receiver;
  LinkBatch batch;
  LinkBatchAdd(batch, "http://quarvel.test/files/one", "http://ref1", nullptr);
  LinkBatchAdd(batch, "http://quarvel.test/files/two", nullptr, nullptr);
  ASSERT_EQ(LinkBatchSend(batch, 1), kHandoffOk);
  LinkBatchAdd(batch, "http://quarvel.test/files/three", nullptr, nullptr);
  // Only the record added since the first send, starting at offset 8.
  const auto second = batch.Payload();
  ASSERT_EQ(second.size(), 8u + std::strlen("http://quarvel.test/files/three") + 3);
  EXPECT_EQ(std::string(second.begin() + 8, second.begin() + 13), "http:");
  ASSERT_EQ(LinkBatchSend(batch, 0), kHandoffOk);

  const auto blocks = receiver.WaitForBlocks(2);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Get("count"), "2");
  EXPECT_EQ(blocks[0].Get("flag"), "1");
  EXPECT_EQ(blocks[0].Get("referrer"), "http://ref1");
  EXPECT_EQ(blocks[1].Get("count"), "1");
  EXPECT_EQ(blocks[1].Get("flag"), "0");
  EXPECT_EQ(blocks[1].All("link"), Strings{"http://quarvel.test/files/three"});
  EXPECT_EQ(blocks[1].Get("referrer"), "");
}

TEST_F(HandoffProcessTest, EmptyBatchPostsACountOfZero) {
  ReceiverProcess receiver;
  LinkBatch batch;
  EXPECT_EQ(LinkBatchSend(batch, 1), kHandoffOk);
  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Get("status"), "ok");
  EXPECT_EQ(blocks[0].Get("count"), "0");
  EXPECT_TRUE(blocks[0].All("link").empty());
}

struct NoProgramCase {
  const char* name;
  bool writeKey;
  platform::RegType exeType;
  bool exeExists;
  bool writeInstallDir;
  bool windowTooLate;
  bool exePathTooLong = false;  // longer than the 260-byte buffer it is read into
  const char* key = kInstallKey;
};

class NoProgramTest : public HandoffProcessTest, public ::testing::WithParamInterface<NoProgramCase> {};

// The program absent and not startable: code 1, nothing posted, the records kept for the next send.
TEST_P(NoProgramTest, Gives1AndKeepsTheRecords) {
  const auto& c = GetParam();
  const std::string out = qvtest::MakeTempDir("late") + "/received.txt";
  if (c.writeKey) {
    // A program that must not be started shows its window at once: started by mistake, it would be found.
    Strings argv = qvtest::ReceiverArgv(out, {"--window-delay", c.windowTooLate ? "2000" : "0", "--lifetime", "5000"});
    if (!c.exeExists) argv[0] = qvtest::MakeTempDir("missing") + "/qv-manager";
    if (c.exePathTooLong) argv.insert(argv.end(), {"--pad", std::string(kMaxInstallValueBytes, 'x')});
    std::string commandLine;
    for (const auto& arg : argv) commandLine += QuoteCommandLineArgument(arg) + " ";
    platform::RegValue exe;
    exe.type = c.exeType;
    exe.text = commandLine;
    ASSERT_TRUE(platform::RegSetValue(platform::Hive::LocalMachine, c.key, kExePathValue, exe));
    if (c.writeInstallDir) {
      ASSERT_TRUE(platform::RegSetString(platform::Hive::LocalMachine, c.key, kInstallDirValue,
                                         qvtest::MakeTempDir("install")));
    }
  }
  LinkBatch batch({.startIdleWait = std::chrono::milliseconds(300), .hold = std::chrono::milliseconds(1000)});
  LinkBatchAdd(batch, "http://quarvel.test/files/kept", "http://ref", "t");
  const auto before = batch.Payload();
  EXPECT_EQ(LinkBatchSend(batch, 1), kHandoffNoProgram);
  EXPECT_EQ(batch.Count(), 1);
  auto after = batch.Payload();
  after[4] = before[4];  // the flag field is written by the send
  EXPECT_EQ(after, before);

  if (c.windowTooLate) {
    // The program did start; its window came too late for this send. Close it again.
    platform::HWND late = 0;
    for (int i = 0; i < 300 && !late; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      late = platform::FindWindow(kQvManagerWindowTitle);
    }
    ASSERT_NE(late, 0u);
    qvtest::CloseReceiver(late);
    EXPECT_TRUE(qvtest::ReadBlocks(out).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoProgramTest,
    ::testing::Values(NoProgramCase{"no_key", false, platform::RegType::String, true, true, false},
                      NoProgramCase{"expandable_exe_path", true, platform::RegType::ExpandString, true, true, false},
                      NoProgramCase{"no_install_dir", true, platform::RegType::String, true, false, false},
                      NoProgramCase{"exe_missing", true, platform::RegType::String, false, true, false},
                      NoProgramCase{"window_too_late", true, platform::RegType::String, true, true, true},
                      NoProgramCase{"exe_path_too_long", true, platform::RegType::String, true, true, false, true},
                      // The second key is the file-manager extension's alone.
                      NoProgramCase{"only_the_wow6432node_key", true, platform::RegType::String, true, true, false,
                                    false, kInstallKeyWow64}),
    [](const auto& info) { return std::string(info.param.name); });

// A mapping the system cannot make (its memory has run out) fails the send with 2; the records stay and
// the next send carries them.
TEST_F(HandoffProcessTest, AMappingThatCannotBeMadeGives2AndKeepsTheRecords) {
  ReceiverProcess receiver;
  LinkBatch batch;
  // Larger than the room this process is left below.
  const std::string link = "http://quarvel.test/files/" + std::string(8 * 1024 * 1024, 'a');
  ASSERT_EQ(LinkBatchAdd(batch, link.c_str(), "http://ref", nullptr), 0);
  const auto before = batch.Payload();
  std::int32_t code = -1;
  {
    qvtest::TAddressSpaceLimit limit(4 * 1024 * 1024);
    ASSERT_TRUE(limit.Active());
    code = LinkBatchSend(batch, 1);
  }
  EXPECT_EQ(code, kHandoffNoMapping);
  auto after = batch.Payload();
  ASSERT_EQ(after.size(), before.size());
  after[4] = before[4];  // the flag field is written by the send
  EXPECT_TRUE(after == before);

  ASSERT_EQ(LinkBatchSend(batch, 1), kHandoffOk);
  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Get("count"), "1");
  EXPECT_EQ(blocks[0].Get("link").size(), link.size());
}

// A payload the receiver would refuse, or a window gone between finding it and posting to it: nothing
// is posted, the code says why, and the atom made for the payload is taken back.
TEST_F(HandoffProcessTest, APayloadThatCannotBeHandedOverPostsNothingAndLeavesNoAtom) {
  ReceiverProcess receiver;
  const platform::HWND gone =
      platform::CreateWindow([](platform::UINT, platform::WPARAM, platform::LPARAM) -> platform::LRESULT { return 0; });
  platform::DestroyWindow(gone);
  const struct {
    const char* name;
    std::size_t size;
    bool windowGone;
    std::int32_t code;
  } cases[] = {{"empty", 0, false, kHandoffNoMapping},
               {"above_the_cap", kMaxPayloadBytes + 1, false, kHandoffNoMapping},
               {"window_gone", 12, true, kHandoffNoProgram}};
  const platform::UINT message = platform::RegisterWindowMessage(kOpenUrlMessageName);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Atoms take the lowest free number: the one a probe gets now is free again after the call when the
    // call kept no atom.
    const platform::ATOM probe = platform::GlobalAddAtom("probe");
    ASSERT_NE(probe, 0);
    platform::GlobalDeleteAtom(probe);
    const std::vector<std::uint8_t> payload(c.size, 0);
    EXPECT_EQ(HandOverMappedPayload(c.windowGone ? gone : receiver.window(), message, kSendLinkEventName, payload,
                                    std::chrono::milliseconds(100)),
              c.code);
    const platform::ATOM next = platform::GlobalAddAtom("probe");
    EXPECT_EQ(next, probe);
    platform::GlobalDeleteAtom(next);
  }
  // Nothing reached the program: its first block is the next good hand-off's.
  LinkBatch batch;
  LinkBatchAdd(batch, "http://quarvel.test/files/after", nullptr, nullptr);
  ASSERT_EQ(LinkBatchSend(batch, 1), kHandoffOk);
  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks[0].All("link"), Strings{"http://quarvel.test/files/after"});
}

// Someone has left the shared event signalled: the sender still holds its mapping for the whole hold,
// the time the receiver is promised to open it in.
TEST_F(HandoffProcessTest, TheHoldLastsItsWholeTimeWhenTheEventIsLeftSignalled) {
  ReceiverProcess receiver;
  const auto event = platform::NamedEvent::Create(kSendLinkEventName, /*manualReset=*/true, /*initialState=*/true);
  ASSERT_TRUE(event);
  event->Set();
  const HandoffTiming timing;
  LinkBatch batch(timing);
  LinkBatchAdd(batch, "http://quarvel.test/files/held", nullptr, nullptr);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(LinkBatchSend(batch, 1), kHandoffOk);
  EXPECT_GE(std::chrono::steady_clock::now() - start, timing.hold);
  EXPECT_EQ(receiver.WaitForBlocks(1).size(), 1u);
}

TEST_F(HandoffProcessTest, StartsTheProgramFromTheRegistry) {
  const std::string out = qvtest::MakeTempDir("started") + "/received.txt";
  const std::string installDir = qvtest::MakeTempDir("install dir");
  std::string commandLine;
  for (const auto& arg : qvtest::ReceiverArgv(out)) commandLine += QuoteCommandLineArgument(arg) + " ";
  ASSERT_TRUE(platform::RegSetString(platform::Hive::LocalMachine, kInstallKey, kExePathValue, commandLine));
  ASSERT_TRUE(platform::RegSetString(platform::Hive::LocalMachine, kInstallKey, kInstallDirValue, installDir));
  ASSERT_EQ(platform::FindWindow(kQvManagerWindowTitle), 0u);

  LinkBatch batch;
  LinkBatchAdd(batch, "http://quarvel.test/files/cold", nullptr, nullptr);
  EXPECT_EQ(LinkBatchSend(batch, 1), kHandoffOk);
  const auto blocks = qvtest::WaitForBlocks(out, 1);
  const platform::HWND window = platform::FindWindow(kQvManagerWindowTitle);
  qvtest::CloseReceiver(window);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].All("link"), Strings{"http://quarvel.test/files/cold"});
  std::string expectedCwd;  // the receiver writes a blank as \x20
  for (char ch : installDir) expectedCwd += ch == ' ' ? std::string("\\x20") : std::string(1, ch);
  EXPECT_EQ(blocks[0].Get("cwd"), expectedCwd);  // started in InstallDir
}

// Writes a raw payload into a mapping and posts it with the given claimed size.
std::int32_t PostRaw(platform::HWND window, const char* messageName, const std::vector<std::uint8_t>& bytes,
                     platform::LPARAM claimedSize) {
  const std::string name = platform::GuidToString(platform::NewGuid());
  auto mapping = platform::FileMapping::Create(name, bytes.size());
  std::memcpy(mapping->data(), bytes.data(), bytes.size());
  const platform::ATOM atom = platform::GlobalAddAtom(name);
  if (!platform::PostMessage(window, platform::RegisterWindowMessage(messageName), atom, claimedSize)) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  return 0;
}

TEST_F(HandoffProcessTest, ClaimedSizeLargerThanTheMappingIsDropped) {
  ReceiverProcess receiver;
  std::vector<std::uint8_t> payload(8, 0);
  payload[0] = 1;
  const std::string record("http://quarvel.test/files/x\0\0\0", 30);
  payload.insert(payload.end(), record.begin(), record.end());
  ASSERT_EQ(PostRaw(receiver.window(), kOpenUrlMessageName, payload, 1 << 20), 0);
  ASSERT_EQ(PostRaw(receiver.window(), kOpenUrlMessageName, payload, -5), 0);
  // The receiver is still there and takes the next good batch.
  LinkBatch batch;
  LinkBatchAdd(batch, "http://quarvel.test/files/after", nullptr, nullptr);
  ASSERT_EQ(LinkBatchSend(batch, 1), kHandoffOk);

  const auto blocks = receiver.WaitForBlocks(3);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].Get("status"), "size-out-of-range");
  EXPECT_FALSE(blocks[0].All("log").empty());
  EXPECT_EQ(blocks[0].Get("atom-gone"), "1");
  EXPECT_EQ(blocks[1].Get("status"), "size-out-of-range");
  EXPECT_EQ(blocks[2].Get("status"), "ok");
  EXPECT_EQ(blocks[2].All("link"), Strings{"http://quarvel.test/files/after"});
}

// A bad entry ends the list there: the paths before it arrive, it and the rest do not.
TEST_F(HandoffProcessTest, UploadPayloadArrivesAndALengthOf10000EndsItsList) {
  ReceiverProcess receiver;
  const auto build = BuildUploadPayload({"/home/u/\xD0\xBF\xD1\x80\xD0\xB8.txt", "/home/u/b c.zip"});
  const auto event = kUploadFilesEventName;
  const auto message = platform::RegisterWindowMessage(kUploadFilesMessageName);
  ASSERT_EQ(HandOverMappedPayload(receiver.window(), message, event, build.payload), kHandoffOk);

  std::vector<std::uint8_t> bad = {2, 0, 0, 0, '/', 0, 'a', 0, 0x10, 0x27, 0, 0};  // "/a", then 10,000
  bad.resize(bad.size() + 64, 'x');
  bad.insert(bad.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_EQ(HandOverMappedPayload(receiver.window(), message, event, bad), kHandoffOk);

  const auto blocks = receiver.WaitForBlocks(2);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Get("message"), "upload");
  EXPECT_EQ(blocks[0].Get("status"), "ok");
  EXPECT_EQ(blocks[0].All("path"), (Strings{"/home/u/\\xD0\\xBF\\xD1\\x80\\xD0\\xB8.txt", "/home/u/b\\x20c.zip"}));
  EXPECT_EQ(blocks[0].Get("truncated"), "0");
  EXPECT_EQ(blocks[1].Get("status"), "ok");
  EXPECT_EQ(blocks[1].All("path"), Strings{"/a"});
  EXPECT_EQ(blocks[1].Get("truncated"), "1");
  EXPECT_FALSE(blocks[1].All("log").empty());
  EXPECT_EQ(blocks[1].Get("atom-gone"), "1");
}

TEST_F(HandoffProcessTest, NonUtf8BytesInLinksAreDropped) {
  ReceiverProcess receiver;
  LinkBatch batch;
  LinkBatchAdd(batch, "http://quarvel.test/files/\xFF\xFE", "http://ref", nullptr);  // copied as given
  LinkBatchAdd(batch, "http://quarvel.test/files/good", "http://r\xE9", nullptr);
  ASSERT_EQ(LinkBatchSend(batch, 1), kHandoffOk);
  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Get("status"), "ok");
  EXPECT_EQ(blocks[0].Get("count"), "2");
  EXPECT_EQ(blocks[0].All("link"), Strings{"http://quarvel.test/files/good"});
  EXPECT_EQ(blocks[0].Get("referrer"), "");
  EXPECT_EQ(blocks[0].Get("dropped"), "1");
  EXPECT_EQ(blocks[0].All("log").size(), 2u);
}

TEST_F(HandoffProcessTest, FileAtomsCarryOnePathEach) {
  ReceiverProcess receiver;
  EXPECT_TRUE(PostFileAtom(receiver.window(), "/home/u/film.part.qv"));
  EXPECT_FALSE(PostFileAtom(receiver.window(), "/" + std::string(255, 'x')));  // longer than an atom name
  EXPECT_TRUE(PostFileAtom(receiver.window(), "/home/u/list.qvlink"));
  const auto blocks = receiver.WaitForBlocks(2);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Get("message"), "file");
  EXPECT_EQ(blocks[0].Get("path"), "/home/u/film.part.qv");
  EXPECT_EQ(blocks[0].Get("atom-gone"), "1");
  EXPECT_EQ(blocks[1].Get("path"), "/home/u/list.qvlink");
}

TEST_F(HandoffProcessTest, SenderProgramHandsThreeLinks) {
  ReceiverProcess receiver;
  const pid_t pid = platform::StartProcess({QVM_SEND_LINKS, "--referrer", "http://shell", "http://quarvel.test/files/1",
                                            "http://quarvel.test/files/2", "http://quarvel.test/files/3"});
  ASSERT_GT(pid, 0);
  int exitCode = -1;
  ASSERT_TRUE(qvtest::WaitForExit(pid, std::chrono::seconds(20), &exitCode));
  EXPECT_EQ(exitCode, 0);
  const auto blocks = receiver.WaitForBlocks(1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Get("count"), "3");
  EXPECT_EQ(blocks[0].Get("flag"), "1");
  EXPECT_EQ(blocks[0].Get("referrer"), "http://shell");
  EXPECT_EQ(blocks[0].All("link").size(), 3u);
}

TEST_F(HandoffProcessTest, SenderProgramSendsTheLinksTheProgramTakesAndNamesTheOthers) {
  // The sender decides as the program does, with the same web host setting: a link of another host or
  // port, or a text without a link, is named and not sent; the others still go, and the exit code says
  // that something was refused.
  ReceiverProcess receiver;
  const std::string good = "http://quarvel.test:8780/files/abc12";
  const Strings refused = {"http://quarvel.test:9999/files/demo1", "http://example.com/x", "notalink",
                           "http://quarvel.test:8780/files/bad\xFF"};
  struct TCase {
    const char* name;
    Strings args;
    int exitCode;
    Strings sent;  // the links the program receives; none: nothing is handed over
  };
  // First the run that must send nothing: anything it sent would be the first block.
  const TCase cases[] = {
      {"none_good", refused, 65, {}},
      {"all_good", {good, "http://quarvel.test:8780/files/pw7"}, 0, {good, "http://quarvel.test:8780/files/pw7"}},
      {"mixed", {refused[0], good, refused[1], refused[2], refused[3]}, 65, {good}},
      {"mixed_to_the_add_dialog", {"--ask", refused[2], good}, 65, {good}},
  };
  std::size_t blocks = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Strings argv{QVM_SEND_LINKS};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    qvtest::TRunOptions options;
    options.env = {{"QVM_WEB_HOST", "quarvel.test:8780"}};
    options.timeout = std::chrono::seconds(30);
    const auto run = qvtest::RunProgram(argv, options);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const auto& arg : c.args) {
      const bool isRefused = std::find(refused.begin(), refused.end(), arg) != refused.end();
      const std::string named = "\"" + PrintableUtf8(arg) + "\"";
      EXPECT_EQ(run.err.find(named) != std::string::npos, isRefused) << arg << ": " << run.err;
    }
    if (c.sent.empty()) {
      EXPECT_EQ(run.out, "");
      continue;
    }
    EXPECT_EQ(run.out, std::to_string(c.sent.size()) + " link(s) handed to QV Manager\n");
    const auto got = receiver.WaitForBlocks(++blocks);
    ASSERT_EQ(got.size(), blocks);  // a run that sent nothing made no block
    EXPECT_EQ(got.back().All("link"), c.sent);
    EXPECT_EQ(got.back().Get("flag"), c.args[0] == "--ask" ? "0" : "1");
  }
  EXPECT_EQ(qvtest::ReadBlocks(receiver.out()).size(), blocks);
}

TEST_F(HandoffProcessTest, SenderProgramWithoutTheProgramExitsWith1) {
  const pid_t pid = platform::StartProcess({QVM_SEND_LINKS, "http://quarvel.test/files/1"});
  ASSERT_GT(pid, 0);
  int exitCode = -1;
  ASSERT_TRUE(qvtest::WaitForExit(pid, std::chrono::seconds(20), &exitCode));
  EXPECT_EQ(exitCode, kHandoffNoProgram);
}

}  // namespace
}  // namespace qv::handoff
