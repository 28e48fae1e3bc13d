// The download controller with the real loader against the service emulator over loopback: guest, free
// and premium accounts download files, a premium download runs several streams, downloads pause and
// resume, and a new run resumes from the partial file the previous one left. Every result is compared
// byte for byte with the emulator's source file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/core/closing_flag.h"
#include "engine/service/curl.h"
#include "engine/service/identity.h"
#include "engine/profile/profile_file.h"
#include "engine/service/quarvel.h"
#include "engine/core/service_settings.h"
#include "platform/window.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/test_env.h"
#include "ui/download/download_controller.h"
#include "ui/common/message_window.h"

namespace qv {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

using qvtest::RandomBytes;
using qvtest::ReadFile;
using qvtest::WriteFile;
using qvtest::Exists;

// A file of random bytes the emulator serves as a file's content.
std::string MakeSource(const std::string& folder, const std::string& name, std::size_t size, unsigned seed) {
  const std::string path = folder + "/" + name;
  WriteFile(path, RandomBytes(size, seed));
  return path;
}

// One run of the download side without a window: the controller, its message window, the loader and
// the records, pumped by the test. The one-second duties run once a second of real time.
class THarness {
 public:
  explicit THarness(const std::string& folder) {
    SetDefaultPreferences(prefs, login);
    prefs.Folder = folder;
    window = std::make_unique<TMessageWindow>();
    loader = std::make_shared<TFreeBrenmorLoader>(window->Handle());
    loader->SetSegmentBatch(TDownloadController::kSegmentBatch);  // as the program does
    controller = std::make_unique<TDownloadController>(manager, prefs, login, loader, window->Handle());
    controller->Bind(*window);
    controller->Hooks.SaveSettings = [this] { ++saves; };
    controller->Hooks.StartArchiveTest = [](const std::string&) {};
  }
  ~THarness() {
    // Streams end on the closing flag; senders still waiting are released when the window goes.
    SetClosing(true);
    for (int i = 0; i < 10; ++i) platform::queue::PumpOnce(10ms);
    controller.reset();
    window.reset();
    WaitLoaderThreads(15s);
    SetClosing(false);
  }

  void LogIn(const std::string& name) {
    login.UserName = name;
    login.Password = name;
    login.State = asLoggingIn;
    loader->CheckLogin(name, name);
    ASSERT_TRUE(PumpUntil([&] { return login.State != asLoggingIn; }, 20s));
  }

  TFileData& Add(const std::string& id) {
    manager.Add(id);
    TFileData& item = *manager.FindById(id);
    item.State = fsCheckAndQueue;
    return item;
  }

  // Pumps the message queue until `done` or the time-out; watches the admission invariant meanwhile.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      platform::queue::PumpOnce(20ms);
      maxActive = std::max(maxActive, controller->ActiveCount());
      if (std::chrono::steady_clock::now() >= nextTick) {
        nextTick = std::chrono::steady_clock::now() + 1s;
        controller->SecondTick();
      }
    }
    return done();
  }

  bool AllDone() const {
    for (const auto& item : manager.Items())
      if (item->State != fsDone) return false;
    return true;
  }

  std::unique_ptr<TMessageWindow> window;
  TDownloadManager manager;
  TPreferences prefs;
  TLoginInfo login;
  std::shared_ptr<TFreeBrenmorLoader> loader;
  std::unique_ptr<TDownloadController> controller;
  int saves = 0;
  int maxActive = 0;
  std::chrono::steady_clock::time_point nextTick = std::chrono::steady_clock::now() + 1s;
};

class DownloadTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    InitCurlGlobal();
    InitIdentity();
    SetClosing(false);
    // The free user's 65-second wait passes at once.
    SetSleepFunction([](std::chrono::milliseconds) {});
    folder_ = qvtest::MakeTempDir("downloads");
    sources_ = qvtest::MakeTempDir("sources");
  }
  void TearDown() override { SetSleepFunction({}); }

  json File(const std::string& id, std::size_t size, json extra = json::object()) {
    json f = {{"id", id}, {"name", id + ".bin"}, {"size", size},
              {"source", MakeSource(sources_, id + ".src", size, static_cast<unsigned>(size))}};
    for (auto& [k, v] : extra.items()) f[k] = v;
    return f;
  }
  void Use(const qvtest::Emulator& emu) {
    SetWebHost(emu.webHost());
    SetApiHost(emu.apiHost());
    SetDownloadServerPrefixes({"dl1.", "dl2."});
  }
  std::string Source(const std::string& id) { return ReadFile(sources_ + "/" + id + ".src"); }
  // Transfer requests the emulator saw for a file, with their Range starts (-1 without a range).
  std::vector<long long> RangeStarts(const qvtest::Emulator& emu, const std::string& id) {
    std::vector<long long> starts;
    for (const auto& r : emu.requests()) {
      const std::string path = r.value("path", "");
      if (path.rfind("/get/" + id + "/", 0) != 0) continue;
      long long start = -1;
      if (r.contains("headers") && r["headers"].contains("Range")) {
        const std::string range = r["headers"]["Range"].get<std::string>();
        start = std::stoll(range.substr(range.find('=') + 1));
      } else if (r.contains("range")) {
        start = r["range"].is_number() ? r["range"].get<long long>() : -1;
      }
      starts.push_back(start);
    }
    return starts;
  }

  std::string folder_, sources_;
};

TEST_F(DownloadTransferTest, EveryTierDownloadsFilesByteIdentical) {
  struct Case {
    const char* account;  // empty: guest
    int threads;
  };
  const Case cases[] = {{"", 1}, {"free", 1}, {"vexa", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    const std::string tag = std::string(*c.account ? c.account : "guest");
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {tag + "a", 1}, {tag + "b", 3 * 4096 + 77}, {tag + "c", 8 * 4096}, {tag + "d", 600 * 1024 + 5}};
    json config = qvtest::Emulator::DefaultConfig();
    for (const auto& [id, size] : files) config["files"].push_back(File(id, size));
    qvtest::Emulator emu(config);
    Use(emu);
    THarness h(folder_);
    h.prefs.ThreadPerFile = c.threads;
    h.prefs.MaxDownloadFiles = 2;
    // Further streams start at once, so that these small files still come in several streams.
    h.controller->StreamStagger = 0ms;
    if (*c.account) h.LogIn(c.account);
    for (const auto& [id, size] : files) h.Add(id);
    h.controller->PostCheckInfo();
    ASSERT_TRUE(h.PumpUntil([&] { return h.AllDone(); }, 60s));
    for (const auto& [id, size] : files) {
      EXPECT_EQ(ReadFile(folder_ + "/" + id + ".bin"), Source(id)) << id;
      EXPECT_FALSE(Exists(folder_ + "/" + id + ".bin.qv")) << id;
    }
    EXPECT_EQ(h.controller->ActiveCount(), 0);
    EXPECT_LE(h.maxActive, std::string(c.account) == "vexa" ? 2 : 1);
    if (std::string(c.account) == "vexa") {
      // The big file came in several streams, each asking its own range.
      const auto starts = RangeStarts(emu, tag + "d");
      EXPECT_GE(starts.size(), 2u);
    }
  }
}

// A new download lands in the item's own folder when it has one (a link added with a folder of its own),
// else in the download folder of the settings.
TEST_F(DownloadTransferTest, ANewDownloadLandsInTheItemsOwnFolderElseInTheFolderSetting) {
  json config = qvtest::Emulator::DefaultConfig();
  config["files"].push_back(File("own1", 3 * 4096 + 5));
  config["files"].push_back(File("set1", 2 * 4096 + 9));
  qvtest::Emulator emu(config);
  Use(emu);
  const std::string own = qvtest::MakeTempDir("own");
  THarness h(folder_);
  h.Add("own1").Folder = own;
  h.Add("set1");
  h.controller->PostCheckInfo();
  ASSERT_TRUE(h.PumpUntil([&] { return h.AllDone(); }, 60s)) << "the two downloads did not finish within 60 s";
  EXPECT_TRUE(ReadFile(own + "/own1.bin") == Source("own1")) << "the item's own folder does not hold its file";
  EXPECT_FALSE(Exists(folder_ + "/own1.bin"));
  EXPECT_TRUE(ReadFile(folder_ + "/set1.bin") == Source("set1")) << "the download folder does not hold the file";
  EXPECT_FALSE(Exists(own + "/set1.bin"));
}

// The file on the service changes while a premium download runs (another size, other bytes): the
// streams that start later through the stagger ask their ranges, are answered with the new file's size
// and refuse it, so nothing of the other file reaches the partial file; the first stream finishes it.
TEST_F(DownloadTransferTest, StreamsStartedLaterRefuseAFileOfAnotherSize) {
  json config = qvtest::Emulator::DefaultConfig();
  const std::size_t size = 512 * 1024;
  config["files"].push_back(File("chg1", size, {{"rateLimit", 128 * 1024}}));
  qvtest::Emulator emu(config);
  Use(emu);
  THarness h(folder_);
  h.prefs.ThreadPerFile = 3;
  h.controller->StreamStagger = 300ms;
  h.LogIn("vexa");
  TFileData& item = h.Add("chg1");
  h.controller->PostCheckInfo();
  ASSERT_TRUE(h.PumpUntil([&] { return item.State == fsDownloading; }, 30s));
  ASSERT_EQ(item.FileSize, static_cast<std::int64_t>(size));
  // The first stream runs; the further ones wait for their turn. Now the service holds another file.
  const std::string other = MakeSource(sources_, "chg1.other", size + 4096, 99);
  emu.configure({{"files", json::array({{{"id", "chg1"},
                                         {"name", "chg1.bin"},
                                         {"size", size + 4096},
                                         {"source", other},
                                         {"rateLimit", 128 * 1024}}})}});
  emu.clearLog();
  // Until the download ends either way, or every stream has stopped and the item rests.
  ASSERT_TRUE(h.PumpUntil(
      [&] { return item.State != fsDownloading || (item.ThreadCount == 0 && !h.controller->IsFinishing(item.FileId)); },
      60s))
      << "streams " << item.ThreadCount << ", segments " << item.DoneSegments << " of " << item.SegmentCount();
  if (item.State != fsDone) {
    const std::string partial = ReadFile(folder_ + "/chg1.bin.qv"), source = Source("chg1");
    const auto seg = static_cast<std::size_t>(item.SegmentSize);
    int foreign = 0;
    for (std::int32_t s = 0; s < item.SegmentCount(); ++s)
      if (item.Bits[s] && partial.compare(s * seg, seg, source, s * seg, seg) != 0) ++foreign;
    FAIL() << "the download ended in state " << static_cast<int>(item.State) << " (" << item.ErrorText << ") with "
           << item.DoneSegments << " of " << item.SegmentCount() << " segments written, " << foreign
           << " of them from the other file";
  }
  EXPECT_EQ(ReadFile(folder_ + "/chg1.bin"), Source("chg1"));
  const auto starts = RangeStarts(emu, "chg1");
  ASSERT_FALSE(starts.empty()) << "no stream started after the change";
  for (auto s : starts) EXPECT_GT(s, 0);
}

// File information is asked one item at a time: a Start that comes while the chain waits for its answer
// about the first item puts both items back into the queue and asks nothing itself, so the service is
// asked about the first item once and then about the second.
TEST_F(DownloadTransferTest, AStartWhileFileInformationIsAskedAddsNoSecondRequest) {
  qvtest::Emulator emu;
  Use(emu);
  THarness h(folder_);
  const std::string info = "/api/get_download_info.php";
  auto asked = [&] {
    std::vector<std::string> ids;
    for (const auto& r : emu.requests(info)) {
      const std::string query = r.value("query", "");
      ids.push_back(query.substr(3, query.find('&') - 3));  // "id=ID&format=json"
    }
    return ids;
  };
  emu.script({{"path", info}, {"stall", true}, {"stallMs", 60000}, {"times", 1}});
  TFileData& first = h.Add("abc12");
  TFileData& second = h.Add("big9");
  first.State = second.State = fsCheckAndHold;
  h.controller->PostCheckInfo();
  ASSERT_TRUE(h.PumpUntil([&] { return asked().size() == 1; }, 20s)) << "the first file-information request";

  h.controller->StartItems({&first, &second});
  EXPECT_EQ(first.State, fsCheckAndQueue);
  EXPECT_EQ(second.State, fsCheckAndQueue);
  // A second request would come at once; none may come while the first is held.
  h.PumpUntil([&] { return asked().size() > 1; }, 1s);
  emu.releaseStalls();
  ASSERT_TRUE(h.PumpUntil([&] { return first.State != fsCheckAndQueue && second.State != fsCheckAndQueue; }, 30s))
      << "the answers about both items";
  EXPECT_EQ(asked(), (std::vector<std::string>{"abc12", "big9"}));
}

TEST_F(DownloadTransferTest, PauseAndResumeGoOnFromThePartialFile) {
  json config = qvtest::Emulator::DefaultConfig();
  const std::size_t size = 768 * 1024;
  config["files"].push_back(File("pz1", size, {{"rateLimit", 256 * 1024}}));
  qvtest::Emulator emu(config);
  Use(emu);
  THarness h(folder_);
  h.prefs.ThreadPerFile = 2;
  h.LogIn("vexa");
  TFileData& item = h.Add("pz1");
  h.controller->PostCheckInfo();
  ASSERT_TRUE(h.PumpUntil([&] { return item.DoneSegments >= 40; }, 30s));
  h.controller->PauseItems({&item});
  EXPECT_EQ(item.State, fsPaused);
  EXPECT_EQ(h.controller->ActiveCount(), 0);
  h.PumpUntil([] { return false; }, 300ms);  // streams deliver once more and are stopped
  const auto done = item.DoneSegments;
  h.PumpUntil([] { return false; }, 700ms);
  EXPECT_EQ(item.DoneSegments, done);  // nothing written while paused
  ASSERT_LT(done, item.SegmentCount());
  emu.clearLog();

  h.controller->StartItems({&item});
  ASSERT_TRUE(h.PumpUntil([&] { return item.State == fsDone; }, 30s));
  EXPECT_EQ(ReadFile(folder_ + "/pz1.bin"), Source("pz1"));
  // The resumed transfer asked from a missing segment, never from the start again.
  const auto starts = RangeStarts(emu, "pz1");
  ASSERT_FALSE(starts.empty());
  for (auto s : starts) EXPECT_GT(s, 0);
}

TEST_F(DownloadTransferTest, NextRunResumesFromThePartialFile) {
  json config = qvtest::Emulator::DefaultConfig();
  const std::size_t size = 1024 * 1024;
  config["files"].push_back(File("rs1", size, {{"rateLimit", 512 * 1024}}));
  qvtest::Emulator emu(config);
  Use(emu);
  std::int32_t firstRun = 0;
  {
    THarness h(folder_);
    h.prefs.ThreadPerFile = 3;
    h.LogIn("vexa");
    TFileData& item = h.Add("rs1");
    h.controller->PostCheckInfo();
    ASSERT_TRUE(h.PumpUntil([&] { return item.DoneSegments >= 60; }, 30s));
    // The program closes: the maps are written, the profile saved, the streams end.
    h.controller->PauseItems({&item});
    firstRun = item.DoneSegments;
    item.State = fsDownloading;  // saved as running; the next load makes it waiting again
    SavePreferences(h.login, h.prefs, h.manager, {});
  }
  ASSERT_TRUE(Exists(folder_ + "/rs1.bin.qv"));
  emu.clearLog();

  THarness h(folder_);
  std::string upload;
  LoadPreferences(h.login, h.prefs, h.manager, upload);
  TFileData* item = h.manager.FindById("rs1");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->State, fsWaiting);
  EXPECT_GE(item->DoneSegments, firstRun);
  h.LogIn("vexa");
  ASSERT_TRUE(h.PumpUntil([&] { return item->State == fsDone; }, 30s));
  EXPECT_EQ(ReadFile(folder_ + "/rs1.bin"), Source("rs1"));
  const auto starts = RangeStarts(emu, "rs1");
  ASSERT_FALSE(starts.empty());
  for (auto s : starts) EXPECT_GT(s, 0) << "a transfer started again from the beginning";
}

}  // namespace
}  // namespace qv
