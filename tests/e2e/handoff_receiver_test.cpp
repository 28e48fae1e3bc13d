// The hand-off as other programs use it: the real program runs (pointed at the service emulator), a
// sender in this process hands it links and files through LinkBatch or the mapped payloads, and the
// program's log shows what it queued. Bad payloads are dropped with a log line and the program goes on.
// The companion programs (qvHelper, the browser component in its host, qv-shell-menu) run as processes of
// their own and reach the same queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/wait.h>
#include <thread>

#include "engine/core/byte_stream.h"
#include "engine/core/property_stream.h"
#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "engine/service/identity.h"
#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/linkbatch/link_batch.h"
#include "handoff/linkbatch/mapped_handoff.h"
#include "handoff/linkbatch/upload_payload.h"
#include "platform/atoms.h"
#include "platform/guid.h"
#include "platform/mapping.h"
#include "platform/process.h"
#include "platform/window.h"
#include "startup_process.h"
#include "support/emulator.h"
#include "support/loose_referrers.h"
#include "support/run_program.h"
#include "support/test_env.h"
#include "ui/upload/upload_controller.h"

namespace {

using namespace std::chrono_literals;
using qvtest::kStartTimeout;
using qvtest::kTitle;
using qvtest::LogLinesWith;
using qvtest::TRunningProgram;
using qvtest::WaitUntil;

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

std::string WriteLinksFile(const std::string& content) {
  const std::string path = qvtest::MakeTempDir("links") + "/links.bin";
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

class Handoff : public testing::Test {
 protected:
  void SetUp() override {
    log = qvtest::PrepareProgramEnvironment();
    emulator = std::make_unique<qvtest::Emulator>();
    ::setenv("QVM_WEB_HOST", emulator->webHost().c_str(), 1);
    ::setenv("QVM_API_HOST", emulator->apiHost().c_str(), 1);
    // A profile of its own for each test (the queue is saved at close); new downloads go to
    // $HOME/Quarvel, kept inside the test's folders too.
    ::setenv("QVM_HOME", qvtest::MakeTempDir("data").c_str(), 1);
    ::setenv("HOME", qvtest::MakeTempDir("home").c_str(), 1);
    qv::InitIdentity();  // the registered message numbers, as the program has them
    program = std::make_unique<TRunningProgram>(std::vector<std::string>{});
    ASSERT_GT(program->pid(), 0);
    ASSERT_TRUE(platform::WaitForInputIdle(program->pid(), kStartTimeout));
    window = platform::FindWindow(kTitle);
    ASSERT_NE(window, 0u);
    // The start-up's last step is the version check; a sender holds its mapping for one second only, so
    // on a loaded machine a hand-off sent while the start-up still runs can miss it.
    ASSERT_TRUE(LogHas("Version check:"));
  }
  void TearDown() override {
    if (!program) return;
    if (platform::HWND w = platform::FindWindow(kTitle)) platform::PostMessage(w, platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(program->WaitExit(kWait), std::optional<int>(0));
  }

  std::string Link(const std::string& id) const { return "http://" + emulator->webHost() + "/files/" + id; }
  bool LogHas(const std::string& text, std::size_t count = 1) {
    return WaitUntil([&] { return LogLinesWith(log, text).size() >= count; }, kWait);
  }
  std::size_t LogCount(const std::string& text) { return LogLinesWith(log, text).size(); }
  // A short hold: the program copies the payload while it handles the message, well within it.
  static qv::handoff::HandoffTiming Timing() { return {std::chrono::milliseconds(5000), std::chrono::milliseconds(1000)}; }

  // Posts a mapped payload by hand (for payloads no well-behaved sender writes): a mapping of
  // `mappingSize` bytes holding `payload`, an atom with its name, and the message claiming `claimed`
  // bytes. The mapping is held until the program has logged `until`.
  void PostRaw(platform::UINT message, const std::vector<std::uint8_t>& payload, std::size_t mappingSize,
               std::size_t claimed, const std::string& until) {
    const std::string name = platform::GuidToString(platform::NewGuid());
    auto mapping = platform::FileMapping::Create(name, mappingSize);
    std::memcpy(mapping->data(), payload.data(), std::min(payload.size(), mappingSize));
    const platform::ATOM atom = platform::GlobalAddAtom(name);
    ASSERT_NE(atom, 0);
    ASSERT_TRUE(platform::PostMessage(window, message, atom, static_cast<platform::LPARAM>(claimed)));
    EXPECT_TRUE(LogHas(until));
  }

  // The download list and the upload queue's bytes as the program stored them at its close.
  static void ReadStoredQueues(qv::TDownloadManager& downloads, std::string& uploads) {
    qv::TPreferences prefs;
    qv::TLoginInfo login;
    qv::SetDefaultPreferences(prefs, login);
    qv::ReadProfile(qv::ProfilePath(), login, prefs, qv::ListPartOf(downloads), uploads);
  }

  // The files of the upload queue as the program stored them at its close, in order.
  static std::vector<std::string> StoredUploadQueue() {
    qv::TDownloadManager manager;
    std::string blob;
    ReadStoredQueues(manager, blob);
    std::vector<std::string> paths;
    qv::ByteReader in(blob);
    std::int32_t length = 0;
    while (in.readI32(length) && length > 0 && static_cast<std::size_t>(length) <= in.remaining()) {
      std::string bytes;
      in.readBytes(static_cast<std::size_t>(length), bytes);
      qv::ByteReader record(bytes);
      qv::TUploadFile file;
      qv::ReadUploadFileFromStream(record, file);
      paths.push_back(file.Filepath);
    }
    return paths;
  }

  std::string log;
  std::unique_ptr<qvtest::Emulator> emulator;
  std::unique_ptr<TRunningProgram> program;
  platform::HWND window = 0;
};

TEST_F(Handoff, ThreeLinksOfOneBatchAreQueuedAndAskedAbout) {
  qv::handoff::LinkBatch batch(Timing());
  for (const char* id : {"abc12", "pw7", "big9"})
    ASSERT_EQ(qv::handoff::LinkBatchAdd(batch, Link(id).c_str(), "", nullptr), 0);
  ASSERT_EQ(qv::handoff::LinkBatchSend(batch, 1), qv::handoff::kHandoffOk);

  EXPECT_TRUE(LogHas("ReceiveLinks: 3 link(s), flag 1"));
  for (const char* id : {"abc12", "pw7", "big9"}) EXPECT_TRUE(LogHas(std::string("AddLink: ") + id)) << id;
  EXPECT_TRUE(LogHas("3 link(s) was added."));
  // The batch was announced: the program asks the service about the new items.
  EXPECT_TRUE(WaitUntil([&] { return !emulator->requests().empty(); }, kWait));
}

TEST_F(Handoff, TwoBatchesFromOneSenderEachArriveOnce) {
  qv::handoff::LinkBatch batch(Timing());
  ASSERT_EQ(qv::handoff::LinkBatchAdd(batch, Link("abc12").c_str(), "", nullptr), 0);
  ASSERT_EQ(qv::handoff::LinkBatchSend(batch, 1), qv::handoff::kHandoffOk);
  ASSERT_EQ(qv::handoff::LinkBatchAdd(batch, Link("pw7").c_str(), "", nullptr), 0);
  ASSERT_EQ(qv::handoff::LinkBatchSend(batch, 1), qv::handoff::kHandoffOk);

  EXPECT_TRUE(LogHas("ReceiveLinks: 1 link(s), flag 1", 2));
  EXPECT_TRUE(LogHas("AddLink: pw7"));
  EXPECT_EQ(LogCount("AddLink: abc12"), 1u);
  EXPECT_EQ(LogCount("ReceiveLinks: 2 link(s)"), 0u);  // the first send emptied the batch
}

TEST_F(Handoff, AnEmptyBatchAddsNothing) {
  qv::handoff::LinkBatch batch(Timing());
  ASSERT_EQ(qv::handoff::LinkBatchSend(batch, 1), qv::handoff::kHandoffOk);
  EXPECT_TRUE(LogHas("ReceiveLinks: 0 link(s)"));
  EXPECT_EQ(LogCount("AddLink:"), 0u);
  EXPECT_EQ(LogCount("was added."), 0u);
}

TEST_F(Handoff, TheUploadPayloadReachesTheUploadQueue) {
  // Two files the upload queue takes (above its lower size limit), one with a name outside ASCII.
  const std::string folder = qvtest::MakeTempDir("uploads");
  const std::vector<std::string> paths = {folder + "/one file.bin", folder + "/Grüße.bin"};
  for (const auto& path : paths) {
    std::ofstream(path, std::ios::binary).put('x');
    std::filesystem::resize_file(path, 3'000'000);
  }
  const auto built = qv::handoff::BuildUploadPayload(paths);
  ASSERT_EQ(built.sent.size(), 2u);
  ASSERT_EQ(qv::handoff::HandOverMappedPayload(window, qv::UploadFilesMessage(), qv::handoff::kUploadFilesEventName,
                                               built.payload, 1000ms),
            qv::handoff::kHandoffOk);
  ASSERT_TRUE(LogHas("AddUploadFiles: " + paths[1]));

  // The queue as the program keeps it: its rows are stored at the close.
  ASSERT_TRUE(platform::PostMessage(window, platform::WM_CLOSE, 0, 0));
  ASSERT_EQ(program->WaitExit(kWait), std::optional<int>(0));
  EXPECT_EQ(StoredUploadQueue(), paths);  // whole, in UTF-8, in the sender's order
}

TEST_F(Handoff, AClaimedSizeLargerThanTheMappingIsDroppedAndTheProgramGoesOn) {
  std::vector<std::uint8_t> payload(16, 0);  // count 0, flag 0
  PostRaw(qv::OpenUrlMessage(), payload, payload.size(), 1 << 20, "ReceiveLinks: dropped");
  PostRaw(qv::UploadFilesMessage(), {0xFF, 0xFF, 0xFF, 0xFF}, 4, 64, "ReceiveUploadFiles: dropped");
  EXPECT_EQ(LogCount("ReceiveLinks: 0 link(s)"), 0u);

  qv::handoff::LinkBatch batch(Timing());
  ASSERT_EQ(qv::handoff::LinkBatchAdd(batch, Link("abc12").c_str(), "", nullptr), 0);
  ASSERT_EQ(qv::handoff::LinkBatchSend(batch, 1), qv::handoff::kHandoffOk);
  EXPECT_TRUE(LogHas("AddLink: abc12"));
}

// A bad entry ends the upload list there: the file before it reaches the upload queue, nothing after it.
TEST_F(Handoff, AnUploadEntryOfLength10000EndsTheListThere) {
  const std::string folder = qvtest::MakeTempDir("uploads");
  const std::string kept = folder + "/before.bin", after = folder + "/after.bin";
  for (const auto& path : {kept, after}) {
    std::ofstream(path, std::ios::binary).put('x');
    std::filesystem::resize_file(path, 3'000'000);
  }
  std::vector<std::uint8_t> payload = qv::handoff::BuildUploadPayload({kept}).payload;
  payload.resize(payload.size() - 4);                       // without its end mark
  payload.insert(payload.end(), {0x10, 0x27, 0x00, 0x00});  // 10,000 UTF-16 units follow, it claims
  payload.resize(payload.size() + 64, 'a');
  const auto rest = qv::handoff::BuildUploadPayload({after}).payload;
  payload.insert(payload.end(), rest.begin(), rest.end());
  PostRaw(qv::UploadFilesMessage(), payload, payload.size(), payload.size(),
          "ReceiveUploadFiles: 1 file(s), then the list ended early");
  ASSERT_TRUE(LogHas("AddUploadFiles: " + kept));
  EXPECT_EQ(LogCount("AddUploadFiles: " + after), 0u);

  ASSERT_TRUE(platform::PostMessage(window, platform::WM_CLOSE, 0, 0));
  ASSERT_EQ(program->WaitExit(kWait), std::optional<int>(0));
  EXPECT_EQ(StoredUploadQueue(), std::vector<std::string>{kept});
}

TEST_F(Handoff, LinksThatAreNotUtf8AreDroppedAndTheRestAdded) {
  qv::handoff::LinkBatch batch(Timing());
  const std::string bad = Link("pw7") + "\xFF\xFE";
  ASSERT_EQ(qv::handoff::LinkBatchAdd(batch, Link("abc12").c_str(), "", nullptr), 0);
  ASSERT_EQ(qv::handoff::LinkBatchAdd(batch, bad.c_str(), "", nullptr), 0);
  ASSERT_EQ(qv::handoff::LinkBatchAdd(batch, Link("big9").c_str(), "\xC3\x28", nullptr), 0);
  ASSERT_EQ(qv::handoff::LinkBatchSend(batch, 1), qv::handoff::kHandoffOk);

  EXPECT_TRUE(LogHas("ReceiveLinks: 2 link(s), flag 1"));
  EXPECT_TRUE(LogHas("AddLink: big9"));
  EXPECT_TRUE(LogHas("AddLink: abc12"));
  EXPECT_EQ(LogCount("AddLink: pw7"), 0u);
}
// The companion programs, each run as its own process as the browser or the file manager starts it.

TEST_F(Handoff, QvHelperPutsTheLinkOfALinksFileIntoTheDownloadQueue) {
  const std::string file = WriteLinksFile(S("http://page.test/\0") + Link("abc12") + S("\0third\0"));
  EXPECT_EQ(RunToEnd({QVM_QV_HELPER, file}), 0);
  EXPECT_TRUE(LogHas("ReceiveLinks: 1 link(s), flag 1"));
  EXPECT_TRUE(LogHas("AddLink: abc12"));
}

TEST_F(Handoff, QvHelperOffersSeveralLinksForConfirmation) {
  const std::string file =
      WriteLinksFile(S("http://page.test/\0") + Link("abc12") + S("\0\0") + Link("pw7") + S("\0\0") + Link("big9") + S("\0\0"));
  EXPECT_EQ(RunToEnd({QVM_QV_HELPER, file}), 0);
  EXPECT_TRUE(LogHas("ReceiveLinks: 3 link(s), flag 0"));
}

TEST_F(Handoff, TheBrowserComponentsCallsReachTheDownloadQueue) {
  EXPECT_EQ(RunToEnd({QVM_XPCOM_HOST, QVM_XPCOM_LIBRARY, "push", Link("abc12"), "http://page.test/", "", "flush", "1"}), 0);
  EXPECT_TRUE(LogHas("ReceiveLinks: 1 link(s), flag 1"));
  EXPECT_TRUE(LogHas("AddLink: abc12"));
}

// A browser hands over the page a link was found on as it has it, user name, password and fragment
// included; the program keeps and sends only what a browser itself sends as the referrer.
TEST_F(Handoff, TheBrowsersReferrerReachesTheServiceWithoutUserInfoOrFragment) {
  EXPECT_EQ(RunToEnd({QVM_XPCOM_HOST, QVM_XPCOM_LIBRARY, "push", Link("abc12"),
                      "http://alice:Secret@forum.example/page#post-3", "", "flush", "1"}),
            0);
  EXPECT_TRUE(LogHas("AddLink: abc12"));
  std::vector<nlohmann::json> asked;
  EXPECT_TRUE(WaitUntil(
      [&] {
        asked = emulator->requests("/api/get_download_info.php");
        return !asked.empty();
      },
      kWait))
      << "the program did not ask about the new item";
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0]["headers"].value("Referer", std::string("(none)")), "http://forum.example/page");
  EXPECT_EQ(LogCount("Secret"), 0u);
}

// qv-send-links hands over a referrer as it was typed. In the loose forms a browser or libcurl reads a login
// from, the login reached the service's Referer header and the profile: the program keeps neither.
TEST_F(Handoff, ALoginInALooseReferrerFromQvSendLinksReachesNeitherTheServiceNorTheProfile) {
  const auto& referrers = qvtest::kLooseLoginReferrers;

  const auto idOf = [](std::size_t i) { return "loose" + std::to_string(i + 1); };
  for (std::size_t i = 0; i < std::size(referrers); ++i) {
    SCOPED_TRACE(referrers[i].first);
    ASSERT_EQ(RunToEnd({QVM_SEND_LINKS, "--referrer", referrers[i].first, Link(idOf(i))}), 0);
    ASSERT_TRUE(LogHas("AddLink: " + idOf(i)));
  }
  std::vector<nlohmann::json> asked;
  EXPECT_TRUE(WaitUntil(
      [&] {
        asked = emulator->requests("/api/get_download_info.php");
        return asked.size() >= std::size(referrers);
      },
      kWait))
      << "the program asked the service about " << asked.size() << " of the items";

  // The queue as the program stores it at its close.
  ASSERT_TRUE(platform::PostMessage(window, platform::WM_CLOSE, 0, 0));
  ASSERT_EQ(program->WaitExit(kWait), std::optional<int>(0));
  qv::TDownloadManager stored;
  std::string uploads;
  ReadStoredQueues(stored, uploads);
  for (std::size_t i = 0; i < std::size(referrers); ++i) {
    SCOPED_TRACE(referrers[i].first);
    const auto request = std::find_if(asked.begin(), asked.end(), [&](const nlohmann::json& r) {
      return r.value("query", "") == "id=" + idOf(i) + "&format=json";
    });
    ASSERT_NE(request, asked.end());
    EXPECT_EQ((*request)["headers"].value("Referer", std::string("(none)")), referrers[i].second);
    ASSERT_NE(stored.FindById(idOf(i)), nullptr);
    EXPECT_EQ(stored.FindById(idOf(i))->Referer, referrers[i].second);
  }
  EXPECT_EQ(LogCount("Secret"), 0u);
}

// The commands of the README's "Try them against the demo" block, in order.
std::vector<std::string> ReadmeDemoCommands() {
  std::ifstream in(QVM_SOURCE_DIR "/README.md");
  std::vector<std::string> commands;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("**Try them against the demo.**", 0) == 0) {
      inSection = true;
    } else if (inSection && line.rfind("    ", 0) == 0) {
      commands.push_back(line.substr(4));
    } else if (inSection && !commands.empty() && !line.empty()) {
      break;
    }
  }
  return commands;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

TEST_F(Handoff, TheReadmeExamplesOfTheCompanionProgramsReachTheQueues) {
  // As a person pastes them into a shell in the checkout, with the demo's build folder being this build's,
  // its port the emulator's, and /tmp a folder of the test's own.
  const auto commands = ReadmeDemoCommands();
  ASSERT_GE(commands.size(), 3u);
  std::ifstream demo(QVM_SOURCE_DIR "/tools/service-emulator/demo.json");
  emulator->configure({{"files", nlohmann::json::parse(demo)["files"]}});  // the demo's files
  const std::string tmp = qvtest::MakeTempDir("readme-tmp");
  ::setenv("XDG_DATA_HOME", qvtest::MakeTempDir("data-home").c_str(), 1);
  std::string pageHost;
  for (std::string command : commands) {
    // The folders are quoted for the shell: a checkout or a temporary folder may hold a blank. /tmp goes
    // first, as the build folder itself may lie under /tmp.
    ReplaceAll(command, "/tmp/", qvtest::ShellQuote(tmp) + "/");
    ReplaceAll(command, "build-demo/", qvtest::ShellQuote(QVM_BINARY_DIR) + "/");
    ReplaceAll(command, "localhost:8780", emulator->webHost());
    SCOPED_TRACE(command);
    qvtest::TRunOptions options;
    options.workDir = QVM_SOURCE_DIR;
    options.timeout = 60s;
    const auto run = qvtest::RunProgram({"/bin/sh", "-c", command}, options);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    if (command.find("qv-page-host") != std::string::npos) pageHost = run.out + run.err;
  }
  EXPECT_TRUE(LogHas("AddLink: demo2"));
  EXPECT_NE(pageHost.find("groups 1"), std::string::npos) << pageHost;
  EXPECT_TRUE(LogHas("AddLink: demo1"));
  ASSERT_TRUE(LogHas("ReceiveUploadFiles: 1 file(s)"));

  // The file the example hands over is one the upload queue takes: it is in the queue stored at the close.
  ASSERT_TRUE(platform::PostMessage(window, platform::WM_CLOSE, 0, 0));
  ASSERT_EQ(program->WaitExit(kWait), std::optional<int>(0));
  const auto queued = StoredUploadQueue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].rfind(tmp + "/", 0), 0u) << queued[0];
}

TEST_F(Handoff, TheShellMenuPutsThreeFilesIntoTheUploadQueue) {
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
