// The download stream end to end: the loader's threads walk the emulator's download pages and transfer
// over loopback; a window on the test thread receives every report and segment as the main window does.
#include "engine/service/download_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/core/closing_flag.h"
#include "engine/download/download_manager.h"
#include "engine/download/qv_file.h"
#include "engine/download/segment_placement.h"
#include "engine/service/curl.h"
#include "engine/service/identity.h"
#include "engine/service/loader.h"
#include "engine/service/messages.h"
#include "engine/service/quarvel.h"
#include "engine/core/service_settings.h"
#include "engine/core/texts.h"
#include "engine/log/log.h"
#include "engine/log/trace.h"
#include "platform/window.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/raw_http.h"
#include "support/test_env.h"

namespace {

using nlohmann::json;
// Segment size in bytes for every stream these tests start. A file is cut into whole segments plus
// a shorter last one: 10000 bytes gives segments 0 and 1 of 4096 each and segment 2 of 10000 -
// 8192 = 1808.
constexpr std::int32_t kSeg = 4096;

using qvtest::ReadFile;
using qvtest::RandomBytes;

// One received message, with what it carried copied out.
struct Event {
  // The message id. Trace() turns it into a short name and First() searches by it.
  platform::UINT msg = 0;
  // Owns the start report passed in WPARAM once Handle resets it. The shared_ptr lets copies of an
  // Event share the report, and the report is freed with the last copy.
  std::shared_ptr<qv::TInitDownloadInfo> init;
  std::shared_ptr<qv::TMallocDiskSpaceInfo> malloc;
  // Copied out of the segment report, because Handle only borrows that report for the length of
  // the call and never takes ownership of it.
  std::int32_t slot = 0, segment = 0, length = 0;
  // True when the report carried bytes. A report without bytes is answered -1 in Handle.
  bool hasData = false;
  // The segment report's ErrorText. When it is not empty, Trace() shows the event as "ERR" even if
  // data came with it.
  std::string error;
};

// The test's main window: records everything, writes data segments into a map (or a file) and
// answers go on unless told otherwise.
class Receiver {
 public:
  // The window procedure captures this, so every message posted to the window reaches Handle on
  // the thread that pumps the queue.
  Receiver() {
    window_ = platform::CreateWindow([this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
      return Handle(m, w, l);
    });
  }
  // The order matters. Loader threads are waited for first, so none posts to a destroyed window.
  // Then messages already queued are pumped, so their reports are handled and owned by events.
  // Only then does the window go, and the descriptor taken from a start report is closed last.
  ~Receiver() {
    qv::WaitLoaderThreads(std::chrono::seconds(20));
    platform::queue::PumpPending();
    platform::DestroyWindow(window_);
    if (fd >= 0) ::close(fd);
  }
  // The handle given to each loader as the window that receives its reports.
  platform::HWND window() const { return window_; }

  // Pumps until `n` streams have finished (KEL_THREAD_FINISH).
  bool WaitFinished(int n, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    // The deadline is fixed once. A timeout returns false, so ASSERT_TRUE fails the test instead
    // of hanging. finished_ only changes inside Handle, which runs only while this loop pumps.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (finished_ < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Each pass pumps with a 20 ms argument, then the loop checks the count and the deadline
      // again.
      platform::queue::PumpOnce(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool PumpUntil(const std::function<bool()>& done) {
    // Same loop as WaitFinished, but it waits for any condition the test reads from the recorded
    // state, with a fixed 30 second limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform::queue::PumpOnce(std::chrono::milliseconds(20));
    }
    return true;
  }

  // The order of messages as short names: START MALLOC INIT SEG VEXA ERR FINISH.
  std::vector<std::string> Trace() const {
    // Walks events in arrival order, so the vector shows the exact sequence of reports one stream
    // sent.
    std::vector<std::string> out;
    for (const auto& e : events) {
      switch (e.msg) {
        case qv::KEL_THREAD_START: out.push_back("START"); break;
        case qv::KEL_THREAD_FINISH: out.push_back("FINISH"); break;
        case qv::KEL_MALLOC_DISK_SPACE_INFO: out.push_back("MALLOC"); break;
        case qv::KEL_VEXA_LOST: out.push_back("VEXA"); break;
        case qv::KEL_INIT_DOWNLOAD_INFO:
          // A start report with an error is "INIT!" whether or not it names a file. Without an
          // error, a report naming a temp file (a new download) is "INIT+FILE", and one with no
          // name (a resume) is "INIT".
          out.push_back(e.init->ErrorText.empty() ? (e.init->TempFileName.empty() ? "INIT" : "INIT+FILE") : "INIT!");
          break;
        case qv::KEL_DOWNLOAD:
          // A clean segment shows its number and length, as in "SEG 2 1808". Any error text makes
          // it "ERR".
          out.push_back(e.error.empty() ? "SEG " + std::to_string(e.segment) + " " + std::to_string(e.length) : "ERR");
          break;
        // Any other message is still kept in events but is left out of the trace.
        default: break;
      }
    }
    return out;
  }
  // Returns a pointer into events. It stays valid only while no further event is appended, so
  // tests call it after the stream has finished.
  const Event* First(platform::UINT msg) const {
    for (const auto& e : events)
      if (e.msg == msg) return &e;
    return nullptr;
  }

  // Every message received, in order, including those Trace() leaves out.
  std::vector<Event> events;
  std::map<std::int32_t, std::string> segments;  // segment -> bytes, for streams without a file
  int fd = -1;                                    // the partial file taken from the start report
  // When set, its answer goes back to the stream, and the segment is neither kept in segments nor
  // written to fd.
  std::function<platform::LRESULT(const qv::TDownloadInfo&)> onSegment;  // default: keep and go on

 private:
  // The LRESULT goes back to the posting stream: 0 lets the stream go on and -1 stops it. LPARAM
  // carries nothing the test reads.
  platform::LRESULT Handle(platform::UINT msg, platform::WPARAM w, platform::LPARAM) {
    Event e;
    e.msg = msg;
    platform::LRESULT answer = 0;
    switch (msg) {
      // Only finish reports are counted. WaitFinished compares this count with the number of
      // streams it expects.
      case qv::KEL_THREAD_FINISH: ++finished_; break;
      // The malloc report's ownership moves into the Event, which deletes it.
      case qv::KEL_MALLOC_DISK_SPACE_INFO: e.malloc.reset(reinterpret_cast<qv::TMallocDiskSpaceInfo*>(w)); break;
      case qv::KEL_INIT_DOWNLOAD_INFO: {
        // The start report is owned the same way. Its error text, names and flags stay readable
        // after the stream ends.
        e.init.reset(reinterpret_cast<qv::TInitDownloadInfo*>(w));
        // A report with an open descriptor carries the new partial file. An earlier descriptor is
        // closed first, so only the latest start's file receives writes.
        if (e.init->FileHandle.Get() >= 0) {
          if (fd >= 0) ::close(fd);
          // Release moves the descriptor out of the report. This Receiver then writes through it
          // and closes it in its destructor.
          fd = e.init->FileHandle.Release();
          e.init->TempFileName += "";  // the trace tells a start with a file by its name
        }
        break;
      }
      case qv::KEL_DOWNLOAD: {
        // Borrowed, not owned: the fields are copied out while the call lasts.
        const auto& d = *reinterpret_cast<const qv::TDownloadInfo*>(w);
        e.slot = d.Slot;
        e.segment = d.Segment;
        e.length = d.Length;
        e.hasData = d.Data != nullptr;
        e.error = d.ErrorText;
        if (d.Data) {
          if (onSegment) {
            answer = onSegment(d);
          } else {
            // Keyed by segment number, so a segment sent twice keeps only its last bytes.
            segments[d.Segment] = std::string(d.Data, static_cast<std::size_t>(d.Length));
            if (fd >= 0) {
              // Writes at Segment * kSeg, so segment 2 lands at byte 8192. The offset uses kSeg,
              // not the report's own size, which matches only because every stream here starts
              // with kSeg.
              EXPECT_EQ(::pwrite(fd, d.Data, d.Length, static_cast<off_t>(d.Segment) * kSeg), d.Length);
            }
          }
        } else {
          // A report without data always gets -1.
          answer = -1;
        }
        break;
      }
      default: break;
    }
    // Recorded after the switch, so an event's order in events is the order in which Handle saw
    // it.
    events.push_back(std::move(e));
    return answer;
  }

  platform::HWND window_ = 0;
  int finished_ = 0;
};

// Starts from the emulator's default configuration and appends each file entry to its "files"
// list. Each test describes only the files it needs.
json Config(std::vector<json> files) {
  json c = qvtest::Emulator::DefaultConfig();
  for (auto& f : files) c["files"].push_back(f);
  return c;
}

class DownloadStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets fresh folders, so partial files from an earlier test cannot change the names
    // chosen here.
    qvtest::UseFreshFolders();
    qv::InitCurlGlobal();
    qv::InitIdentity();
    // Clears a closing flag that an earlier test or TearDown may have left set; a set flag would
    // end streams before they begin.
    qv::SetClosing(false);
    // Waits take no real time. Each call the loader makes is only counted, which lets tests check
    // the number of waits. The counter is atomic because loader threads make these calls.
    qv::SetSleepFunction([this](std::chrono::milliseconds) { ++sleeps_; });
    // A new download folder for each test, reused by all of that test's streams unless the test
    // swaps folder_.
    folder_ = qvtest::MakeTempDir("downloads");
  }
  void TearDown() override {
    // Closing is set before waiting so a stream still running or waiting ends. The sleep function
    // is reset only after the threads are gone, because the installed lambda captures this
    // fixture.
    qv::SetClosing(true);
    qv::WaitLoaderThreads(std::chrono::seconds(20));
    qv::SetSleepFunction({});
    qv::SetClosing(false);
  }
  void Use(const qvtest::Emulator& emu) {
    // Page requests go to the emulator's host. Download links are built from the dl1. and dl2.
    // prefixes that these tests expect in reports.
    qv::SetWebHost(emu.webHost());
    qv::SetDownloadServerPrefixes({"dl1.", "dl2."});
  }
  std::string DirectUrl(const qvtest::Emulator& emu, const std::string& id, const std::string& name,
                        const std::string& prefix = "dl1") {
    return "http://" + prefix + "." + emu.webHost() + "/get/" + id + "/" + name;
  }
  // Download(...) as the main window starts a new file for an account.
  void StartNew(qv::ILoader& loader, const std::string& id, const std::string& login = "vexa",
                const std::string& filePassword = {}, std::int32_t mirror = 0) {
    // Login is passed as both name and password. The stream starts at segment 0 and not as a
    // resume; the resume test passes 2 and true in those two places and gets "SEG 2" first.
    loader.Download(id, filePassword, folder_, login, login, kSeg, 0, false, login == "vexa", mirror, false);
  }

  // Per-test download folder, also used to build the expected temp file names.
  std::string folder_;
  // Counts calls to the replaced sleep function. Written from loader threads, read on the test
  // thread.
  std::atomic<int> sleeps_{0};
};

// The generated content of the emulator: checked through the emulator itself, so the test does not
// restate its generator.
std::string Source(const qvtest::Emulator& emu, const std::string& id, const std::string& name) {
  // Fetches the file straight from the emulator under the dl1 host, so the body is the reference
  // that downloaded bytes must equal.
  auto reply = emu.request("GET", "/get/" + id + "/" + name, {}, "dl1." + emu.webHost());
  EXPECT_EQ(reply.status, 200);
  return reply.body;
}

TEST_F(DownloadStreamTest, NewFilesAroundSegmentBoundaries) {
  // One file size and the segment lines its stream must report, each worked out from kSeg.
  struct Case {
    std::int64_t size;
    std::vector<std::string> segs;
  };
  // 8192 ends exactly on a boundary, with no short segment. 4097 gives a last segment of 1 byte. 1
  // byte gives a single segment.
  const std::vector<Case> cases = {
      {10000, {"SEG 0 4096", "SEG 1 4096", "SEG 2 1808"}},
      {8192, {"SEG 0 4096", "SEG 1 4096"}},
      {4097, {"SEG 0 4096", "SEG 1 1"}},
      {1, {"SEG 0 1"}},
  };
  std::vector<json> files;
  // Ids and names carry the size, for example "n4097" and "f4097.bin". The size is also used as
  // the seed, so each file's content differs.
  for (const auto& c : cases)
    files.push_back({{"id", "n" + std::to_string(c.size)}, {"name", "f" + std::to_string(c.size) + ".bin"},
                     {"size", c.size}, {"seed", c.size}});
  qvtest::Emulator emu(Config(files));
  Use(emu);
  // A fresh Receiver and loader per case, so each trace holds one stream's reports only.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    const std::string id = "n" + std::to_string(c.size), name = "f" + std::to_string(c.size) + ".bin";
    StartNew(loader, id);
    ASSERT_TRUE(rx.WaitFinished(1));
    // A new file's stream always reports in this order: start, the reservation size, the start
    // report with the file, the segments, then finish.
    std::vector<std::string> expected = {"START", "MALLOC", "INIT+FILE"};
    expected.insert(expected.end(), c.segs.begin(), c.segs.end());
    expected.push_back("FINISH");
    EXPECT_EQ(rx.Trace(), expected);
    const Event* malloc = rx.First(qv::KEL_MALLOC_DISK_SPACE_INFO);
    ASSERT_TRUE(malloc);
    EXPECT_EQ(malloc->malloc->FileSize, c.size);
    EXPECT_EQ(malloc->malloc->FileName, name);
    // The links offered in the malloc report include the other server prefix as well as the chosen
    // one.
    EXPECT_NE(malloc->malloc->Links.find("dl2."), std::string::npos);
    const Event* init = rx.First(qv::KEL_INIT_DOWNLOAD_INFO);
    // The partial file is the final name with ".qv" appended, in the download folder.
    EXPECT_EQ(init->init->TempFileName, folder_ + "/" + name + ".qv");
    EXPECT_EQ(init->init->SegmentSize, kSeg);
    EXPECT_EQ(init->init->BaseUrl, DirectUrl(emu, id, name));
    // The reservation has the full size, and the written file is the source.
    std::string onDisk = ReadFile(init->init->TempFileName);
    EXPECT_EQ(onDisk.size(), static_cast<std::size_t>(c.size));
    // Compares the bytes written through the descriptor taken in Handle with the emulator's own
    // content.
    EXPECT_EQ(onDisk, Source(emu, id, name));
  }
  // A second download of the same file never touches the first partial file: it gets the next name.
  Receiver rx;
  qv::TFreeBrenmorLoader loader(rx.window());
  StartNew(loader, "n1");
  ASSERT_TRUE(rx.WaitFinished(1));
  // f1.bin.qv still exists from the loop, so the name taken counts as used and the copy number is
  // inserted before the extension.
  EXPECT_EQ(rx.First(qv::KEL_INIT_DOWNLOAD_INFO)->init->TempFileName, folder_ + "/f1.copy-0001.bin.qv");
}

TEST_F(DownloadStreamTest, DownloadsStartingAtOnceShareTheFolderTheyMake) {
  // Each start makes the missing download folder; those that lose the race find it made, not an error.
  constexpr int kFiles = 8;
  std::vector<json> files;
  for (int i = 0; i < kFiles; ++i)
    files.push_back({{"id", "m" + std::to_string(i)}, {"name", "m" + std::to_string(i) + ".bin"}, {"size", 5000}});
  qvtest::Emulator emu(Config(files));
  Use(emu);
  const std::string parent = folder_;
  // Three rounds, each under a folder that does not exist yet, so every round starts a new race to
  // create it.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    folder_ = parent + "/new" + std::to_string(round);
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    // All eight starts are issued before any pumping, so their threads run concurrently.
    for (int i = 0; i < kFiles; ++i) StartNew(loader, "m" + std::to_string(i));
    ASSERT_TRUE(rx.WaitFinished(kFiles));
    int withFile = 0;
    for (const auto& e : rx.events) {
      if (e.msg != qv::KEL_INIT_DOWNLOAD_INFO) continue;
      EXPECT_EQ(e.init->ErrorText, "");
      if (!e.init->TempFileName.empty()) ++withFile;
    }
    // Every stream got a file, so none treated the already created folder as an error.
    EXPECT_EQ(withFile, kFiles);
  }
}

TEST_F(DownloadStreamTest, DirectStreamFromSegmentFive) {
  qvtest::Emulator emu(Config({{{"id", "d40"}, {"name", "d.bin"}, {"size", 40000}, {"seed", 40}}}));
  Use(emu);
  Receiver rx;
  qv::TFreeBrenmorLoader loader(rx.window());
  // Starts at segment 5 in slot 3. The stream sends no malloc or start report, only segments.
  loader.DownloadDirect("d40", DirectUrl(emu, "d40", "d.bin"), 5, kSeg, 0, 3);
  ASSERT_TRUE(rx.WaitFinished(1));
  // 40000 bytes gives segments 0 to 9. The last one has 40000 - 9 * 4096 = 3136 bytes.
  EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "SEG 5 4096", "SEG 6 4096", "SEG 7 4096", "SEG 8 4096",
                                                  "SEG 9 3136", "FINISH"}));
  // events[1] is the first segment report. It carries the slot given to DownloadDirect.
  EXPECT_EQ(rx.events[1].slot, 3);
  auto log = emu.requests("/get/d40/d.bin");
  ASSERT_EQ(log.size(), 1u);
  // One ranged request from 5 * 4096 = 20480 to the end, not one request per segment.
  EXPECT_EQ(log[0]["headers"].value("Range", ""), "bytes=20480-");
  std::string all = Source(emu, "d40", "d.bin");
  // Each segment's bytes must equal the slice of the source at segment * kSeg.
  for (int s = 5; s <= 9; ++s) EXPECT_EQ(rx.segments[s], all.substr(s * kSeg, kSeg)) << s;
}

TEST_F(DownloadStreamTest, ResumeReportsStartWithoutFileThenData) {
  qvtest::Emulator emu(Config({{{"id", "r20"}, {"name", "r.bin"}, {"size", 20000}, {"seed", 20}}}));
  Use(emu);
  Receiver rx;
  qv::TFreeBrenmorLoader loader(rx.window());
  // A resumed download from segment 2: the stream asks for the rest and reserves no new file.
  loader.Download("r20", "", folder_, "vexa", "vexa", kSeg, 2, true, true, 0, false);
  ASSERT_TRUE(rx.WaitFinished(1));
  // The start report has no file ("INIT"). Segment 4 is 20000 - 16384 = 3616 bytes.
  EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "INIT", "SEG 2 4096", "SEG 3 4096", "SEG 4 3616", "FINISH"}));
  EXPECT_EQ(rx.First(qv::KEL_INIT_DOWNLOAD_INFO)->init->FileHandle.Get(), -1);
  // Resuming at segment 2 asks from 2 * 4096 = 8192.
  EXPECT_EQ(emu.requests("/get/r20/r.bin").at(0)["headers"].value("Range", ""), "bytes=8192-");
  // No partial file is made by a resumed stream; its file is the caller's.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/r.bin.qv"));
}

// Each link-page outcome, as the start report tells it.
TEST_F(DownloadStreamTest, LinkPageOutcomes) {
  // One emulated page outcome and every field the start report must carry for it. waitSeconds is
  // -1 where no wait is given.
  struct Case {
    const char* name;
    json extra;
    std::string login;
    std::string password;
    std::string text;
    bool waitRequired;
    int waitSeconds;
    bool stoppedByService;
    bool vexaLost;
  };
  const std::vector<Case> cases = {
      {"not exists", {{"page", "not_exists"}}, "free", "", qv::Text("SDownloadErrorNoFile"), false, -1, false, false},
      {"password missing", {{"password", "pw"}}, "free", "", qv::Text("SDownloadErrorPassword"), false, -1, false, false},
      {"password wrong", {{"password", "pw"}}, "free", "nope", qv::Text("SDownloadErrorInvalidPassword"), false, -1, false, false},
      {"temporary", {{"page", "temporary_unavailable"}}, "", "", qv::Text("SDownloadErrorTemporaryNoFile"), false, -1, false, false},
      {"parallel", {{"page", "limit_parallel"}}, "free", "", qv::Text("SDownloadErrorParallel"), true, -1, false, false},
      {"country", {{"page", "limit_country"}}, "", "", qv::Text("SDownloadErrorCountryLimit"), false, -1, false, false},
      {"traffic", {{"page", "vexa_traffic_limit"}}, "vexa", "", qv::Text("SVexaTrafficLimit"), false, -1, true, false},
      {"interval", {{"page", "limit_interval"}, {"intervalSeconds", 60}}, "free", "",
       qv::TextFmt("SDownloadErrorPleaseWait", {60}), true, 60, false, false},
      {"unknown page", {{"page", "garbage"}}, "free", "", qv::TextFmt("SDownloadErrorInvalidPageFormat", {"NOMARKER"}),
       false, -1, false, false},
      {"premium lost", {{"pageFor", {{"premium", "limit_parallel"}}}}, "vexa", "", qv::Text("SVexaLost"), true, -1,
       false, true},
      {"bad login", json::object(), "bad", "", qv::Text("SInvalidLogin"), false, -1, false, false},
  };
  // Each case gets its own file p<i>, and the case's extra keys are merged into that file's entry
  // to select the page.
  std::vector<json> files;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json f = {{"id", "p" + std::to_string(i)}, {"name", "p.bin"}, {"size", 5000}};
    for (auto& [k, v] : cases[i].extra.items()) f[k] = v;
    files.push_back(f);
  }
  json config = Config(files);
  // The "bad" account's password is "other", but Download passes the login as the password, so the
  // login is refused.
  config["accounts"].push_back({{"login", "bad"}, {"password", "other"}, {"tier", "free"}});
  qvtest::Emulator emu(config);
  Use(emu);
  // Every byte the streams send passes a relay that keeps it: the witness of where the password went.
  qvtest::RecordingRelay relay(emu.port());
  // The loader's web host is the relay, not the emulator, so every page request passes through the
  // relay and is recorded.
  qv::SetWebHost("localhost:" + std::to_string(relay.port()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    // Not resumed and from segment 0, with the file password and login of the case.
    loader.Download("p" + std::to_string(i), c.password, folder_, c.login, c.login, kSeg, 0, false, c.login == "vexa",
                    0, false);
    ASSERT_TRUE(rx.WaitFinished(1));
    std::vector<std::string> expected = {"START", "INIT!", "FINISH"};
    // A premium account that loses its status gets a separate VEXA report before the start report.
    if (c.vexaLost) expected = {"START", "VEXA", "INIT!", "FINISH"};
    EXPECT_EQ(rx.Trace(), expected);
    const Event* init = rx.First(qv::KEL_INIT_DOWNLOAD_INFO);
    ASSERT_TRUE(init);
    EXPECT_EQ(init->init->ErrorText, c.text);
    EXPECT_EQ(init->init->WaitRequired, c.waitRequired);
    EXPECT_EQ(init->init->WaitSeconds, c.waitSeconds);
    EXPECT_EQ(init->init->StoppedByService, c.stoppedByService);
    EXPECT_FALSE(init->init->NoAnswer);  // each of these is the service's answer
  }
  // The account's password never went anywhere but the login form.
  int logins = 0;
  // Splits every recorded connection into single requests and looks only at those carrying the
  // account's password.
  for (const auto& connection : relay.connections()) {
    for (const auto& request : qvtest::SplitHttpRequests(connection)) {
      if (request.find("password=vexa") == std::string::npos) continue;
      ++logins;
      // rfind with position 0 is a prefix test: the request must be the login form's POST.
      EXPECT_EQ(request.rfind("POST /en/login.php?", 0), 0u) << request;
    }
  }
  // At least one login must have been seen, or the loop above would pass without checking
  // anything.
  EXPECT_GT(logins, 0);
}

TEST_F(DownloadStreamTest, PasswordGatewayAndMirrorPaths) {
  qvtest::Emulator emu(Config({
      {{"id", "pg1"}, {"name", "pg.bin"}, {"size", 9000}, {"password", "s&cret=1"}, {"gateway", true}},
      {{"id", "gw2"}, {"name", "gw.bin"}, {"size", 5000}, {"gateway", true}, {"prefix", "s3"}},
      {{"id", "mi3"}, {"name", "mi.bin"}, {"size", 5000}},
  }));
  Use(emu);
  {
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    // A free account with the file password. The free wait is counted in fake sleeps, not spent.
    StartNew(loader, "pg1", "free", "s&cret=1");
    ASSERT_TRUE(rx.WaitFinished(1));
    EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "MALLOC", "INIT+FILE", "SEG 0 4096", "SEG 1 4096",
                                                    "SEG 2 808", "FINISH"}));
    // The gateway page is requested exactly once for the file.
    EXPECT_EQ(emu.requests("/files/pg1/gateway").size(), 1u);
    EXPECT_EQ(sleeps_.load(), 650);  // the free user's 65 seconds in 100 ms steps
  }
  {
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    // An id with a server prefix and an empty login, meaning no account.
    StartNew(loader, "s3.gw2", "");
    ASSERT_TRUE(rx.WaitFinished(1));
    // Six reports: START, MALLOC, INIT+FILE, two segments for 5000 bytes, and FINISH.
    EXPECT_EQ(rx.Trace().size(), 6u);
    EXPECT_EQ(emu.requests("/files/gw2/gateway").size(), 1u);
  }
  // The mirror argument picks the download server: the expected host prefixes for mirrors 1 and 3
  // are listed here.
  for (auto [mirror, host] : std::vector<std::pair<int, std::string>>{{1, "dl2."}, {3, "dl1."}}) {
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    StartNew(loader, "mi3", "vexa", "", mirror);
    ASSERT_TRUE(rx.WaitFinished(1));
    // find(...) == 0 means BaseUrl begins with that scheme and host.
    EXPECT_EQ(rx.First(qv::KEL_INIT_DOWNLOAD_INFO)->init->BaseUrl.find("http://" + host), 0u) << mirror;
  }
}

// The page walk's login form carries a name and password holding the form's own characters as typed.
TEST_F(DownloadStreamTest, LoginWithFormCharactersDownloads) {
  json config = Config({{{"id", "lf1"}, {"name", "lf.bin"}, {"size", 5000}}});
  // A premium account whose name and password hold &, =, space, +, % and other characters that a
  // form body would otherwise misread.
  config["accounts"].push_back({{"login", "v&x=1 +%"}, {"password", "p=q&r'\"/?@$#"}, {"tier", "premium"}});
  qvtest::Emulator emu(config);
  Use(emu);
  Receiver rx;
  qv::TFreeBrenmorLoader loader(rx.window());
  // Login and password are passed as typed. The stream must succeed with the emulator seeing the
  // same account.
  loader.Download("lf1", "", folder_, "v&x=1 +%", "p=q&r'\"/?@$#", kSeg, 0, false, true, 0, false);
  ASSERT_TRUE(rx.WaitFinished(1));
  const Event* init = rx.First(qv::KEL_INIT_DOWNLOAD_INFO);
  ASSERT_TRUE(init);
  EXPECT_EQ(init->init->ErrorText, "");
  // 5000 bytes gives segments of 4096 and 904.
  EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "MALLOC", "INIT+FILE", "SEG 0 4096", "SEG 1 904", "FINISH"}));
}

TEST_F(DownloadStreamTest, ServiceLimitHeaders) {
  struct Case {
    // What the service sends on the transfer answer, whether the stream is direct or a new
    // download, and the start report it must produce.
    json extra;
    bool direct;
    std::string text;
    int waitSeconds;
    bool waitRequired;
    // The reports expected after START. A 400 answer also produces an ERR segment report.
    std::vector<std::string> trace;  // after START
  };
  const std::vector<Case> cases = {
      {{{"guestLimit", "120 seconds"}}, false, "120 seconds", 120, true, {"INIT!", "FINISH"}},
      {{{"guestLimit", "IP connections"}}, false, qv::Text("SDownloadErrorParallel"), 0, true, {"INIT!", "FINISH"}},
      {{{"downloadError", "No such voucher"}}, false, "No such voucher", 0, false, {"INIT!", "FINISH"}},
      {{{"transferStatus", 400}}, false, "Unexpected HTTP code 400", 0, false, {"INIT!", "ERR", "FINISH"}},
      {{{"transferStatus", 400}}, true, qv::TextFmt("SUnexpectedHttpCode", {400}), 0, false, {"INIT!", "ERR", "FINISH"}},
      {{{"guestLimit", "30 seconds"}}, true, "30 seconds", 30, true, {"INIT!", "FINISH"}},
  };
  std::vector<json> files;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json f = {{"id", "h" + std::to_string(i)}, {"name", "h.bin"}, {"size", 5000}};
    for (auto& [k, v] : cases[i].extra.items()) f[k] = v;
    files.push_back(f);
  }
  qvtest::Emulator emu(Config(files));
  Use(emu);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    const std::string id = "h" + std::to_string(i);
    // Direct streams skip the page walk and start the transfer at once.
    if (c.direct)
      loader.DownloadDirect(id, DirectUrl(emu, id, "h.bin"), 0, kSeg, 0, 0);
    else
      StartNew(loader, id, "");
    ASSERT_TRUE(rx.WaitFinished(1));
    const Event* init = rx.First(qv::KEL_INIT_DOWNLOAD_INFO);
    ASSERT_TRUE(init);
    EXPECT_EQ(init->init->ErrorText, c.text);
    EXPECT_EQ(init->init->WaitSeconds, c.waitSeconds);
    EXPECT_EQ(init->init->WaitRequired, c.waitRequired);
    std::vector<std::string> trace = {"START"};
    trace.insert(trace.end(), c.trace.begin(), c.trace.end());
    EXPECT_EQ(rx.Trace(), trace);
    // No case may deliver data or leave a partial file behind.
    EXPECT_EQ(rx.segments.size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/h.bin.qv"));
  }
}

TEST_F(DownloadStreamTest, FreeWaitCutShortByClosing) {
  qvtest::Emulator emu(Config({{{"id", "w1"}, {"name", "w.bin"}, {"size", 5000}}}));
  Use(emu);
  qv::SetSleepFunction([this](std::chrono::milliseconds) {
    // The stream checks closing between waits, so it stops at exactly this sleep.
    if (++sleeps_ == 10) qv::SetClosing(true);  // the program closes one second into the wait
  });
  Receiver rx;
  qv::TFreeBrenmorLoader loader(rx.window());
  StartNew(loader, "w1", "free");
  ASSERT_TRUE(rx.WaitFinished(1));
  EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "FINISH"}));
  // No wait is taken after closing was seen.
  EXPECT_EQ(sleeps_.load(), 10);
  // The transfer was never requested.
  EXPECT_TRUE(emu.requests("/get/w1/w.bin").empty());
}

TEST_F(DownloadStreamTest, WrongAnswersToRangesAreRefused) {
  qvtest::Emulator emu(Config({
      {{"id", "a200"}, {"name", "a.bin"}, {"size", 40000}, {"rangeAs200", true}},
      {{"id", "wrs"}, {"name", "w.bin"}, {"size", 40000}, {"wrongRangeStart", true}},
  }));
  Use(emu);
  for (const char* id : {"a200", "wrs"}) {
    SCOPED_TRACE(id);
    // Each file id has its own name in the emulator configuration.
    const std::string name = std::string(id) == "a200" ? "a.bin" : "w.bin";
    {  // a direct stream from segment 5: an error, never data at the wrong offset
      Receiver rx;
      qv::TFreeBrenmorLoader loader(rx.window());
      // From segment 5 in slot 1: a reply that does not start at 20480 must be refused.
      loader.DownloadDirect(id, DirectUrl(emu, id, name), 5, kSeg, 0, 1);
      ASSERT_TRUE(rx.WaitFinished(1));
      EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "INIT!", "ERR", "FINISH"}));
      EXPECT_TRUE(rx.segments.empty());
    }
    {  // a resumed stream
      Receiver rx;
      qv::TFreeBrenmorLoader loader(rx.window());
      // A resumed download from segment 3 must refuse the same replies.
      loader.Download(id, "", folder_, "vexa", "vexa", kSeg, 3, true, true, 0, false);
      ASSERT_TRUE(rx.WaitFinished(1));
      EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "INIT!", "ERR", "FINISH"}));
    }
  }
  {  // from byte 0 a whole answer is right
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    loader.DownloadDirect("a200", DirectUrl(emu, "a200", "a.bin"), 0, kSeg, 0, 0);
    ASSERT_TRUE(rx.WaitFinished(1));
    // A whole answer to a request from byte 0 is right: 40000 bytes fill 10 segments.
    EXPECT_EQ(rx.segments.size(), 10u);
  }
}

// A loopback port that refuses every connection while the object lives: a service that is gone.
class RefusingPort {
 public:
  RefusingPort() {
    // The socket is bound but never listens, so a connection to its port is refused while the port
    // stays taken by this object.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Bound to loopback with port 0, so the kernel picks a free port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // getsockname reads back the port the kernel chose.
    port_ = ntohs(address.sin_port);
  }
  // Closing the socket frees the port again.
  ~RefusingPort() { ::close(fd_); }
  std::string host() const { return "localhost:" + std::to_string(port_); }

 private:
  // The bound, non-listening socket.
  int fd_ = -1;
  // The kernel-chosen port, in host byte order.
  int port_ = 0;
};

// A start whose login or link page gets no answer at all says so, apart from every answer that refuses
// (above): whether the item failed or the connection did is for the main window to find out.
TEST_F(DownloadStreamTest, AStartTheServiceNeverAnsweredSaysSo) {
  RefusingPort gone;
  qv::SetWebHost(gone.host());
  // A login makes the login page the first request; an empty login makes the link page the first.
  for (const std::string login : {"vexa", ""}) {
    SCOPED_TRACE(login.empty() ? "the link page" : "the login");
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    // Resumed from segment 3, so no file would be reserved even if a page answered.
    loader.Download("abc12", "", folder_, login, login, kSeg, 3, true, !login.empty(), 0, false);
    ASSERT_TRUE(rx.WaitFinished(1));
    EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "INIT!", "FINISH"}));
    const Event* init = rx.First(qv::KEL_INIT_DOWNLOAD_INFO);
    ASSERT_TRUE(init);
    EXPECT_EQ(init->init->ErrorText, qv::CurlErrorText(CURLE_COULDNT_CONNECT));
    // NoAnswer separates a connection that failed from a service answer that refused (compare
    // LinkPageOutcomes).
    EXPECT_TRUE(init->init->NoAnswer);
    EXPECT_EQ(init->init->BaseUrl, "");  // no link was chosen
  }
}

// A transfer is never started without an address it can go to: the stream ends with the error at once,
// and libcurl is never asked.
TEST_F(DownloadStreamTest, ATransferWithoutAUsableLinkIsNeverStarted) {
  std::mutex linesLock;
  std::vector<std::string> lines;
  // Loader threads log concurrently, so lines is guarded by the mutex.
  qv::SetLogListener([&](qv::LogCategory, const std::string& line) {
    std::lock_guard lock(linesLock);
    lines.push_back(line);
  });
  // Removes the listener on every exit, including an ASSERT that returns early.
  struct Unlisten {
    ~Unlisten() { qv::SetLogListener({}); }
  } unlisten;
  // Empty, without a scheme, a scheme with no host, a scheme other than http, and a bare path.
  for (const std::string url : {"", "dl1.localhost/get/x/x.bin", "http://", "ftp://127.0.0.1/x.bin", "/get/x/x.bin"}) {
    SCOPED_TRACE(url);
    {
      std::lock_guard lock(linesLock);
      lines.clear();
    }
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    // A direct stream at segment 4 in slot 1, so the error report can be checked for both.
    loader.DownloadDirect("abc12", url, 4, kSeg, 0, 1);
    ASSERT_TRUE(rx.WaitFinished(1));
    EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "ERR", "FINISH"}));
    // The malformed-URL text, with slot and segment, is how the window learns which stream ended.
    EXPECT_EQ(rx.events[1].error, qv::CurlErrorText(CURLE_URL_MALFORMAT));
    EXPECT_EQ(rx.events[1].slot, 1);
    EXPECT_EQ(rx.events[1].segment, 4);
    std::lock_guard lock(linesLock);
    // No log line shows a perform call, so libcurl was not asked to transfer.
    for (const auto& line : lines) EXPECT_EQ(line.find("Curl.EasyPerform()"), std::string::npos) << line;
  }
}

// An identifier of another form never becomes an address: the stream refuses it before any request,
// so a damaged record cannot send the login to a host it names.
TEST_F(DownloadStreamTest, AnIdentifierOfAnotherFormIsRefusedBeforeAnyRequest) {
  // A server that records any bytes sent to it, to prove nothing reached it.
  qvtest::RawHttpServer elsewhere;
  qvtest::Emulator emu(Config(std::vector<json>{}));
  Use(emu);
  // An id that names a host and port, a dotted name, and a 40-character id.
  for (const std::string id : {"127.0.0.1:" + std::to_string(elsewhere.port()) + "/x.abc12", std::string("www.a"),
                               std::string(40, 'z')}) {
    SCOPED_TRACE(id);
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    loader.Download(id, "", folder_, "vexa", "vexa", kSeg, 0, false, true, 0, false);
    ASSERT_TRUE(rx.WaitFinished(1));
    EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "INIT!", "FINISH"}));
  }
  // Neither the emulator nor the other server saw any request.
  EXPECT_TRUE(emu.requests().empty());
  EXPECT_EQ(elsewhere.allBytes(), "");
}

// The window goes while the file is reserved: the start report that carries the file finds nobody, and
// the stream removes the full-size file it created instead of leaving it without a trailer.
TEST_F(DownloadStreamTest, AStartReportNobodyTakesLeavesNoFileBehind) {
  qvtest::Emulator emu(Config({{{"id", "gone1"}, {"name", "gone.bin"}, {"size", 100000}}}));
  Use(emu);
  platform::HWND window = 0;
  // The procedure captures window by reference because the handle is only assigned once
  // CreateWindow returns.
  window = platform::CreateWindow([&](platform::UINT m, platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
    if (m == qv::KEL_MALLOC_DISK_SPACE_INFO) {
      // This window is the report's owner, so it deletes the malloc report before destroying
      // itself.
      delete reinterpret_cast<qv::TMallocDiskSpaceInfo*>(w);
      platform::DestroyWindow(window);
    }
    return 0;
  });
  qv::TFreeBrenmorLoader loader(window);
  StartNew(loader, "gone1");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Pumps until no loader thread remains, bounded by the deadline.
  while (qv::ActiveLoaderThreads() > 0 && std::chrono::steady_clock::now() < deadline)
    platform::queue::PumpOnce(std::chrono::milliseconds(20));
  // Reports that were queued after the window went are handled or dropped here.
  platform::queue::PumpPending();
  EXPECT_EQ(qv::ActiveLoaderThreads(), 0);
  EXPECT_FALSE(platform::IsWindow(window));
  // The stream removed the reserved file because nobody took its start report.
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

// A file whose size changed on the service is never resumed into the old partial file: a ranged answer
// counts only when its total is the item's size.
TEST_F(DownloadStreamTest, ARangeOfAFileOfAnotherSizeIsRefused) {
  qvtest::Emulator emu(Config({{{"id", "grown"}, {"name", "g.bin"}, {"size", 40000}}}));
  Use(emu);
  const std::string changed = "The file has changed on the service";
  // One smaller and one larger item size than the 40000 the emulator serves.
  for (std::int64_t itemSize : {30000, 50000}) {
    SCOPED_TRACE(itemSize);
    {  // a further stream of a premium download
      Receiver rx;
      qv::TFreeBrenmorLoader loader(rx.window());
      // A direct stream from segment 2 in slot 1, told the item's size in the last argument.
      loader.DownloadDirect("grown", DirectUrl(emu, "grown", "g.bin"), 2, kSeg, 0, 1, 0, itemSize);
      ASSERT_TRUE(rx.WaitFinished(1));
      EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "INIT!", "ERR", "FINISH"}));
      EXPECT_NE(rx.First(qv::KEL_INIT_DOWNLOAD_INFO)->init->ErrorText.find(changed), std::string::npos);
    }
    {  // a resumed download, from its first byte and from inside
      // From segment 0 and from segment 3, since a resume from the first byte also checks the
      // total.
      for (std::int32_t first : {0, 3}) {
        Receiver rx;
        qv::TFreeBrenmorLoader loader(rx.window());
        loader.Download("grown", "", folder_, "vexa", "vexa", kSeg, first, true, true, 0, false, 0, itemSize);
        ASSERT_TRUE(rx.WaitFinished(1));
        EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "INIT!", "ERR", "FINISH"}));
        EXPECT_NE(rx.First(qv::KEL_INIT_DOWNLOAD_INFO)->init->ErrorText.find(changed), std::string::npos);
      }
    }
  }
  {  // the same size: the data comes
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    // The same size: segments 2 to 9 arrive, which makes 8.
    loader.DownloadDirect("grown", DirectUrl(emu, "grown", "g.bin"), 2, kSeg, 0, 1, 0, 40000);
    ASSERT_TRUE(rx.WaitFinished(1));
    EXPECT_EQ(rx.segments.size(), 8u);
  }
}

TEST_F(DownloadStreamTest, DroppedConnectionStalledServerAndStop) {
  qvtest::Emulator emu(Config({
      {{"id", "drop"}, {"name", "d.bin"}, {"size", 40000}, {"dropAfter", 10000}},
      {{"id", "stall"}, {"name", "s.bin"}, {"size", 40000}, {"stallAfter", 4096}},
      {{"id", "stop"}, {"name", "t.bin"}, {"size", 40000}},
  }));
  Use(emu);
  {
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    loader.DownloadDirect("drop", DirectUrl(emu, "drop", "d.bin"), 0, kSeg, 0, 0);
    ASSERT_TRUE(rx.WaitFinished(1));
    // The incomplete third segment is never delivered; the stream reports a partial-file error
    // instead.
    EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "SEG 0 4096", "SEG 1 4096", "ERR", "FINISH"}));
    EXPECT_EQ(rx.events[3].error, qv::CurlErrorText(CURLE_PARTIAL_FILE));
    EXPECT_EQ(rx.segments[1], Source(emu, "drop", "d.bin").substr(4096, 4096));
  }
  {
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    loader.DownloadDirect("stall", DirectUrl(emu, "stall", "s.bin"), 0, kSeg, 0, 0);
    // The stall comes after 4096 bytes, so the stream is silent once segment 0 has arrived.
    ASSERT_TRUE(rx.PumpUntil([&] { return rx.segments.size() == 1; }));
    qv::SetClosing(true);  // closing ends a stream whose server went silent
    ASSERT_TRUE(rx.WaitFinished(1, std::chrono::seconds(10)));
    EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "SEG 0 4096", "FINISH"}));
    // Closing is cleared for the next block, and the stalled emulator connections are released so
    // they can end.
    qv::SetClosing(false);
    emu.releaseStalls();
  }
  {
    Receiver rx;
    // Answering -1 to segment 1 stops the stream after it, with no error report.
    rx.onSegment = [](const qv::TDownloadInfo& d) -> platform::LRESULT { return d.Segment == 1 ? -1 : 0; };
    qv::TFreeBrenmorLoader loader(rx.window());
    loader.DownloadDirect("stop", DirectUrl(emu, "stop", "t.bin"), 0, kSeg, 0, 0);
    ASSERT_TRUE(rx.WaitFinished(1));
    EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "SEG 0 4096", "SEG 1 4096", "FINISH"}));
  }
}

TEST_F(DownloadStreamTest, AStopEndsTheStreamEvenWhileTheServerSendsNothing) {
  // The server goes silent right after the refused segment, as a throttled one does between bursts: the
  // stream must not wait for bytes it would only drop.
  qvtest::Emulator emu(Config({{{"id", "quiet"}, {"name", "q.bin"}, {"size", 40000}, {"stallAfter", 2 * kSeg}}}));
  Use(emu);
  {
    Receiver rx;
    rx.onSegment = [](const qv::TDownloadInfo& d) -> platform::LRESULT { return d.Segment == 1 ? -1 : 0; };
    qv::TFreeBrenmorLoader loader(rx.window());
    loader.DownloadDirect("quiet", DirectUrl(emu, "quiet", "q.bin"), 0, kSeg, 0, 0);
    // The shorter limit checks that the stop does not wait out the stall.
    ASSERT_TRUE(rx.WaitFinished(1, std::chrono::seconds(10)));
    EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "SEG 0 4096", "SEG 1 4096", "FINISH"}));
  }
  // Lets the stalled connection end once the test no longer needs it.
  emu.releaseStalls();
}

TEST_F(DownloadStreamTest, AnswersWithoutUsableLengthAreReported) {
  qvtest::Emulator emu(Config({
      {{"id", "nolen"}, {"name", "n.bin"}, {"size", 9000}, {"noLength", true}},
      {{"id", "gone"}, {"name", "g.bin"}, {"size", 100}, {"transferStatus", 404}},
  }));
  Use(emu);
  for (const char* id : {"nolen", "gone"}) {
    SCOPED_TRACE(id);
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    StartNew(loader, id);
    ASSERT_TRUE(rx.WaitFinished(1));
    const Event* init = rx.First(qv::KEL_INIT_DOWNLOAD_INFO);
    ASSERT_TRUE(init);
    EXPECT_FALSE(init->init->ErrorText.empty());
    // Neither case reserves a file or sends data.
    EXPECT_EQ(init->init->FileHandle.Get(), -1);
    EXPECT_TRUE(rx.segments.empty());
  }
}

// The traces a stream makes while a trace window exists: "Login", "Get link 1", "DOWNLOAD" (marked as
// a download's), with what libcurl saw of the headers, and no secret in anything the window stores.
TEST_F(DownloadStreamTest, TheStreamMakesItsTracesWithSecretsMasked) {
  const std::string secret = "Tr4ce-Secret-9";
  json config = Config({{{"id", "tr1"}, {"name", "t.bin"}, {"size", 9000}}});
  config["accounts"].push_back({{"login", "tracer"}, {"password", secret}, {"tier", "premium"}});
  qvtest::Emulator emu(config);
  Use(emu);
  // One trace as the window collects it. Download stays "0" unless a download flag message
  // arrives.
  struct Trace {
    std::string Id, Title, HeaderIn, HeaderOut, DataIn, Text, Download = "0";
  };
  std::map<qv::TTraceId, Trace> traces;
  std::vector<qv::TTraceId> order;
  const platform::HWND traceWindow =
      platform::CreateWindow([&](platform::UINT m, platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
        // Only the trace message ids from WM_TRACE_NEW to WM_TRACE_DOWNLOAD_FLAG are handled, as
        // one range.
        if (m < qv::WM_TRACE_NEW || m > qv::WM_TRACE_DOWNLOAD_FLAG) return 0;
        // Each trace message owns its argument; the unique_ptr frees it on every path.
        std::unique_ptr<qv::TMessageArg> arg(reinterpret_cast<qv::TMessageArg*>(w));
        // Messages are grouped by trace id, so header and data texts append to their own trace.
        Trace& t = traces[arg->Trace];
        switch (m) {
          case qv::WM_TRACE_NEW:
            order.push_back(arg->Trace);
            t.Id = arg->Text;
            t.Title = arg->Title;
            break;
          case qv::WM_TRACE_HEADER_IN: t.HeaderIn += arg->Text; break;
          case qv::WM_TRACE_HEADER_OUT: t.HeaderOut += arg->Text; break;
          case qv::WM_TRACE_DATA_IN: t.DataIn += arg->Text; break;
          case qv::WM_TRACE_TEXT: t.Text += arg->Text; break;
          case qv::WM_TRACE_DOWNLOAD_FLAG: t.Download = arg->Text; break;
          default: break;
        }
        return 0;
      });
  // Streams make traces only while a trace window is set.
  qv::SetTraceWindow(traceWindow);
  {
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    loader.Download("tr1", "", folder_, "tracer", secret, kSeg, 0, false, true, 0, false);
    ASSERT_TRUE(rx.WaitFinished(1));
    const auto steps = rx.Trace();
    EXPECT_EQ(steps.back(), "FINISH");
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "ERR"), 0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "INIT+FILE"), 1);
  }
  // Unset first, then pump what is queued, so every trace message is handled before its window
  // goes.
  qv::SetTraceWindow(0);
  platform::queue::PumpPending();
  platform::DestroyWindow(traceWindow);
  std::vector<std::string> titles;
  // Titles in the order traces were created: the login, the link page, then the transfer.
  for (auto id : order) titles.push_back(traces[id].Title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Login", "Get link 1", "DOWNLOAD"}));
  for (auto id : order) {
    const Trace& t = traces[id];
    SCOPED_TRACE(t.Title);
    EXPECT_EQ(t.Id, "tr1");
    EXPECT_EQ(t.Download, t.Title == "DOWNLOAD" ? "1" : "0");
    EXPECT_NE(t.HeaderOut.find("Host: "), std::string::npos);
    EXPECT_NE(t.HeaderIn.find("HTTP/1.1 "), std::string::npos);
    // The password appears in no stored text of any trace.
    for (const std::string* text : {&t.HeaderIn, &t.HeaderOut, &t.DataIn, &t.Text})
      EXPECT_EQ(text->find(secret), std::string::npos);
  }
  // The login's session cookie is masked wherever it is shown.
  ASSERT_EQ(order.size(), 3u);
  // The session value set at login is shown as asterisks.
  EXPECT_NE(traces[order[0]].HeaderIn.find("Set-Cookie: qvsession=****"), std::string::npos);
  const Trace& getLink = traces[order[1]];
  const auto cookie = getLink.HeaderOut.find("Cookie: ");
  ASSERT_NE(cookie, std::string::npos);
  // The link page's outgoing Cookie header shows no session value after "Cookie: ".
  EXPECT_EQ(getLink.HeaderOut.find("qvsession=", cookie), std::string::npos) << getLink.HeaderOut;
}

// An empty file is a file: it is reserved and reported like any other, and its stream ends without an
// error; there is no segment to wait for.
TEST_F(DownloadStreamTest, AnEmptyFileStartsWithoutError) {
  qvtest::Emulator emu(Config({{{"id", "zero"}, {"name", "z.bin"}, {"size", 0}}}));
  Use(emu);
  Receiver rx;
  qv::TFreeBrenmorLoader loader(rx.window());
  StartNew(loader, "zero");
  ASSERT_TRUE(rx.WaitFinished(1));
  EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "MALLOC", "INIT+FILE", "FINISH"}));
  // The malloc report carries size 0.
  EXPECT_EQ(rx.First(qv::KEL_MALLOC_DISK_SPACE_INFO)->malloc->FileSize, 0);
}

// A length near the 64-bit maximum (or below 0) is refused as a length, without overflowing the
// segment count (the sanitizer build would abort), and nothing is reserved for it.
TEST_F(DownloadStreamTest, AnImpossibleContentLengthIsRefused) {
  // The 64-bit maximum, a value just below it, and a negative value.
  for (const char* length : {"9223372036854775807", "9223372036854775000", "-5"}) {
    SCOPED_TRACE(length);
    // The server lambda captures host by reference. It is filled in once the port is known, before
    // the loader sends anything.
    std::string host;  // set before the first request
    qvtest::RawHttpServer server([&](const std::string& request) {
      // The link page points at dl1 on this same server. Every other request gets the impossible
      // length with a three-byte body.
      if (request.find(" /files/huge1 ") != std::string::npos)
        return qvtest::HttpAnswer(200, {}, "<a href=\"http://dl1." + host + "/get/huge1/h.bin\">h</a>");
      return "HTTP/1.1 200 OK\r\nContent-Length: " + std::string(length) + "\r\nConnection: close\r\n\r\nabc";
    });
    host = "localhost:" + std::to_string(server.port());
    qv::SetWebHost(host);
    qv::SetDownloadServerPrefixes({"dl1.", "dl2."});
    Receiver rx;
    qv::TFreeBrenmorLoader loader(rx.window());
    // No login, so the walk goes straight to the link page.
    loader.Download("huge1", "", folder_, "", "", kSeg, 0, false, true, 0, false);
    ASSERT_TRUE(rx.WaitFinished(1));
    const auto trace = rx.Trace();
    // Either the start report refuses the length or the transfer reports an error.
    EXPECT_TRUE(std::find(trace.begin(), trace.end(), "INIT!") != trace.end() ||
                std::find(trace.begin(), trace.end(), "ERR") != trace.end());
    // No reservation was announced and no file was created.
    EXPECT_EQ(rx.First(qv::KEL_MALLOC_DISK_SPACE_INFO), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
  }
}

TEST_F(DownloadStreamTest, RedirectedTransferReadsTheLastAnswer) {
  qvtest::Emulator emu(Config({{{"id", "target"}, {"name", "t.bin"}, {"size", 9000}, {"seed", 5}}}));
  // The moved file has size 1, but its transfer redirects to the target's direct address.
  emu.configure({{"files", {{{"id", "moved"}, {"name", "m.bin"}, {"size", 1},
                             {"redirectTo", DirectUrl(emu, "target", "t.bin")}}}}});
  Use(emu);
  Receiver rx;
  qv::TFreeBrenmorLoader loader(rx.window());
  StartNew(loader, "moved");
  ASSERT_TRUE(rx.WaitFinished(1));
  EXPECT_EQ(rx.Trace(), (std::vector<std::string>{"START", "MALLOC", "INIT+FILE", "SEG 0 4096", "SEG 1 4096",
                                                  "SEG 2 808", "FINISH"}));
  // The size comes from the answer the redirect ends at, 9000, not from the moved file's entry.
  EXPECT_EQ(rx.First(qv::KEL_MALLOC_DISK_SPACE_INFO)->malloc->FileSize, 9000);
}

// The page walk's session cookie goes where the credentials' rule allows, also when the download server
// sends the transfer on: libcurl's cookies know no ports, so a redirect to another port of the host would
// carry it there. The file still comes from wherever the server sends it; a redirect within the download
// server's own host and port keeps the session; a scheme other than http(s) is not followed. (The file's
// server prefix is its download server's, so the login's cookie belongs to the host the transfer starts on.)
TEST_F(DownloadStreamTest, TheSessionOnlyFollowsATransferWhereTheRuleAllows) {
  // The bytes served after a redirect, 6000 of them: segments of 4096 and 1904.
  const std::string file = RandomBytes(6000, 11);
  const std::string local = qvtest::MakeTempDir("local") + "/private.txt";
  qvtest::WriteFile(local, "local file, never a download");
  // Any request to the other server gets the file.
  qvtest::RawHttpServer elsewhere([&](const std::string&) { return qvtest::HttpAnswer(200, {}, file); });
  std::string host, target;  // set before the first request
  long status = 0;
  // Routes by request line. Login sets the session cookie, the link page points at dl1, and the
  // transfer answers with the case's redirect.
  qvtest::RawHttpServer service([&](const std::string& request) {
    const std::string line = request.substr(0, request.find("\r\n"));
    if (line.find("/en/login.php") != std::string::npos)
      return qvtest::HttpAnswer(200, {"Set-Cookie: qvsession=Sess-77; Path=/"},
                                "<a id=\"redirect\" href=\"http://" + host + "/\">x</a>");
    if (line.find(" /files/sess1 ") != std::string::npos)
      return qvtest::HttpAnswer(200, {}, "<a href=\"http://dl1." + host + "/get/sess1/s.bin\">s</a>");
    if (line.find(" /get/sess1/s.bin ") != std::string::npos)
      return qvtest::HttpAnswer(static_cast<int>(status), {"Location: " + target}, "moved");
    // Any other path, such as "/same/", serves the file from the service's own host and port.
    return qvtest::HttpAnswer(200, {}, file);  // the server's own other address
  });
  host = "localhost:" + std::to_string(service.port());
  qv::SetWebHost(host);
  qv::SetDownloadServerPrefixes({"dl1.", "dl2."});
  const std::string elsewherePort = std::to_string(elsewhere.port());

  const struct {
    const char* name;
    std::string target;
    // Whether the session cookie is expected in the request that follows the redirect.
    bool sessionGoes;  // the session may arrive where the redirect leads
    bool downloads;
  } cases[] = {
      {"another port of the download server's host", "http://dl1.localhost:" + elsewherePort + "/f/s.bin", false, true},
      {"another host", "http://127.0.0.1:" + elsewherePort + "/f/s.bin", false, true},
      {"the same host and port", "http://dl1." + host + "/same/s.bin", true, true},
      {"a local file", "file://" + local, false, false},
  };
  for (const auto& c : cases) {
    // Each redirect status code, for every case.
    for (const long code : {301L, 302L, 303L, 307L, 308L}) {
      SCOPED_TRACE(std::string(c.name) + ", status " + std::to_string(code));
      target = c.target;
      status = code;
      // Request counts taken before the stream, so only this run's requests are inspected below.
      const std::size_t elsewhereBefore = elsewhere.requests().size();
      const std::size_t serviceBefore = service.requests().size();
      Receiver rx;
      qv::TFreeBrenmorLoader loader(rx.window());
      // A fresh folder per run, so each start reserves a new name.
      loader.Download("dl1.sess1", "", qvtest::MakeTempDir("dl"), "vexa", "vexa", kSeg, 0, false, true, 0, false);
      ASSERT_TRUE(rx.WaitFinished(1)) << "the stream did not finish";
      if (c.downloads) {
        EXPECT_EQ(rx.Trace(),
                  (std::vector<std::string>{"START", "MALLOC", "INIT+FILE", "SEG 0 4096", "SEG 1 1904", "FINISH"}));
        // Both segments together must equal the served file.
        EXPECT_TRUE(rx.segments[0] + rx.segments[1] == file) << "the file's bytes differ";
      } else {
        const auto trace = rx.Trace();
        EXPECT_NE(std::find(trace.begin(), trace.end(), "ERR"), trace.end());
        // A refused local file redirect must leave no byte of the local file in any segment.
        for (const auto& [segment, bytes] : rx.segments) EXPECT_EQ(bytes.find("local file"), std::string::npos);
      }
      const auto atService = service.requests();
      std::string started;  // the transfer's own request carries the session: it is the host's
      // The transfer's first request goes to the service host, and it carries the session.
      for (std::size_t i = serviceBefore; i < atService.size(); ++i)
        if (atService[i].find(" /get/sess1/") != std::string::npos) started += atService[i];
      EXPECT_NE(started.find("qvsession=Sess-77"), std::string::npos) << started;
      // What arrived after the redirect, and where.
      std::string followed;
      // Requests after the redirect: everything at the other server plus "/same/" requests at the
      // service.
      for (std::size_t i = elsewhereBefore; i < elsewhere.requests().size(); ++i) followed += elsewhere.requests()[i];
      for (std::size_t i = serviceBefore; i < atService.size(); ++i)
        if (atService[i].find(" /same/") != std::string::npos) followed += atService[i];
      if (c.downloads) EXPECT_NE(followed.find("GET /"), std::string::npos) << "the redirect was not followed";
      // The session cookie is present after the redirect exactly when the case allows it.
      EXPECT_EQ(followed.find("qvsession=Sess-77") != std::string::npos, c.sessionGoes) << followed;
    }
  }
}

TEST(DownloadStreamHelpers, UniqueNamesAndReservation) {
  qvtest::UseFreshFolders();
  std::string dir = qvtest::MakeTempDir("names");
  auto touch = [](const std::string& p, const std::string& content = "x") { std::ofstream(p) << content; };
  // A name not yet taken is returned as is.
  EXPECT_EQ(qv::UniqueFileName(dir + "/a.rar"), dir + "/a.rar");
  touch(dir + "/a.rar");
  // A taken name gets ".copy-0001" inserted before the extension.
  EXPECT_EQ(qv::UniqueFileName(dir + "/a.rar"), dir + "/a.copy-0001.rar");
  touch(dir + "/a.copy-0001.rar.qv");  // a download in progress holds that name
  // A partial ".qv" file of a candidate also counts as taken, so the next number is chosen.
  EXPECT_EQ(qv::UniqueFileName(dir + "/a.rar"), dir + "/a.copy-0002.rar");
  touch(dir + "/a");
  // Without an extension, the copy number goes at the end.
  EXPECT_EQ(qv::UniqueFileName(dir + "/a"), dir + "/a.copy-0001");
  // ".qv" is appended as is, even after a trailing dot.
  EXPECT_EQ(qv::TempFileNameOf("a."), "a..qv");

  std::string error;
  touch(dir + "/busy.qv", "keep me");
  // An existing file is refused: -1 is returned with an error, and the content is left alone.
  EXPECT_EQ(qv::MakeEmptyFile(dir + "/busy.qv", error, 100000), -1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFile(dir + "/busy.qv"), "keep me");
  for (std::int64_t size : {std::int64_t{10000}, std::int64_t{100000}}) {
    std::string path = dir + "/r" + std::to_string(size) + ".qv";
    // A new file is created with the requested size, checked through fstat on the returned
    // descriptor.
    int fd = qv::MakeEmptyFile(path, error, size);
    ASSERT_GE(fd, 0) << error;
    struct stat st {};
    ::fstat(fd, &st);
    EXPECT_EQ(st.st_size, size);
    ::close(fd);
  }
}

TEST(DownloadStreamHelpers, HeaderReading) {
  const std::string redirected = "HTTP/1.1 200 OK\r\ncontent-length: 9000\r\nContent-Range: bytes 5-8999/9000\r\n\r\n";
  EXPECT_EQ(qv::HeaderStatus(redirected), 200);
  EXPECT_EQ(qv::HeaderStatus("garbage"), -1);
  EXPECT_EQ(qv::HeaderStatus(""), -1);
  std::string error;
  bool is400 = true;
  // The header name is matched in lowercase, and the length is Content-Length, not the range. The
  // call also sets is400 to false.
  EXPECT_EQ(qv::ExtractContentLength(redirected, error, is400), 9000);
  EXPECT_FALSE(is400);
  // A missing length gives -1.
  EXPECT_EQ(qv::ExtractContentLength("HTTP/1.1 200 OK\r\n\r\n", error, is400), -1);
  // A 400 status gives -1, sets is400 and writes the error text.
  EXPECT_EQ(qv::ExtractContentLength("HTTP/1.1 400 Bad\r\nContent-Length: 5\r\n\r\n", error, is400), -1);
  EXPECT_TRUE(is400);
  EXPECT_EQ(error, "Unexpected HTTP code 400");
  // A length that is not a number throws instead of returning.
  EXPECT_THROW(qv::ExtractContentLength("HTTP/1.1 200 OK\r\nContent-Length: 12ab\r\n\r\n", error, is400), std::exception);
  // The value after the name is trimmed on both sides.
  EXPECT_EQ(qv::HeaderValue("Guest-Limit:", "HTTP/1.1 400 x\r\nGuest-Limit:  120 seconds \r\n\r\n"), "120 seconds");
  // A missing header gives an empty string.
  EXPECT_EQ(qv::HeaderValue("Download-Error:", "HTTP/1.1 400 x\r\n\r\n"), "");
}

// A few megabytes through several streams placed into the gaps, written into the partial file that
// TQvFile keeps, byte-identical to the source on disk. The window here does what the download controller
// does: it takes the reserved file, makes the segment map, writes each segment where it belongs and lets
// a stream go on only while the segment after it is still missing and held by no other stream.
TEST_F(DownloadStreamTest, SeveralStreamsWriteTheFileThroughTQvFile) {
  // 3 * 1048576 + 777 bytes gives 768 full segments of 4096 and a 769th segment of 777 bytes.
  const std::size_t size = 3 * 1024 * 1024 + 777;
  const std::string source = qvtest::MakeTempDir("source") + "/original.iso";
  const std::string content = RandomBytes(size, 77);
  std::ofstream(source, std::ios::binary).write(content.data(), static_cast<std::streamsize>(size));
  // Each connection is slowed, so the streams really run side by side.
  qvtest::Emulator emu(Config({{{"id", "big3"}, {"name", "disk.iso"}, {"size", size}, {"source", source},
                                {"rateLimit", 1500000}}}));
  Use(emu);
  constexpr int kStreams = 4;

  qv::TDownloadManager manager;
  manager.Add("big3");
  // The item the window updates. All its state is touched only by the window procedure on the test
  // thread.
  qv::TFileData& item = *manager.FindById("big3");
  // Declared before the window because the procedure uses it, but created after the window, since
  // the loader needs the handle.
  std::unique_ptr<qv::TFreeBrenmorLoader> loader;
  int started = 0, finished = 0;
  std::vector<int> slotsUsed;
  // A segment is free when it is inside the file, not yet done and not the current segment of any
  // slot.
  auto isSegmentFree = [&](std::int32_t n) {
    if (n < 0 || n >= item.SegmentCount() || item.Bits[n]) return false;
    for (const auto& s : item.Slots)
      if (s.Segment == n) return false;
    return true;
  };
  platform::HWND window = platform::CreateWindow([&](platform::UINT msg, platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
    switch (msg) {
      case qv::KEL_THREAD_FINISH: ++finished; return 0;
      case qv::KEL_MALLOC_DISK_SPACE_INFO: {
        std::unique_ptr<qv::TMallocDiskSpaceInfo> info(reinterpret_cast<qv::TMallocDiskSpaceInfo*>(w));
        // The reservation size becomes the item's size before the start report arrives.
        item.FileSize = info->FileSize;
        item.State = qv::fsAllocating;
        return 0;
      }
      case qv::KEL_INIT_DOWNLOAD_INFO: {
        std::unique_ptr<qv::TInitDownloadInfo> info(reinterpret_cast<qv::TInitDownloadInfo*>(w));
        EXPECT_EQ(info->ErrorText, "");
        // A start report without a file carries nothing to set up, so it is ignored.
        if (info->FileHandle.Get() < 0) return 0;
        item.BaseUrl = info->BaseUrl;
        item.TempFileName = info->TempFileName;
        item.FileHandle = info->FileHandle.Release();
        item.SegmentSize = info->SegmentSize;
        // One bit per segment, rounding up: (3146505 + 4095) / 4096 = 769.
        item.Bits.assign(static_cast<std::size_t>((item.FileSize + item.SegmentSize - 1) / item.SegmentSize), false);
        // The segment map trailer is written before any further stream starts writing into the
        // file.
        EXPECT_TRUE(qv::TQvFile::Create(item).WriteTrailer(item.FileHandle));
        item.State = qv::fsDownloading;
        // Counts the first stream, which is still running.
        item.ThreadCount = 1;
        qv::TSlotSet placed;
        // Placement picks up to kStreams slots and the segments where they start, in gaps no
        // stream holds.
        qv::CalculateThreadPositions(item, kStreams, placed);
        for (int i = 0; i < 256; ++i) {
          if (!placed.test(i)) continue;
          // Each placed slot gets a direct stream from its segment, with the slot number as the
          // stream's slot.
          loader->DownloadDirect(item.FileId, item.BaseUrl, item.Slots[i].Segment, item.SegmentSize, 0, i);
          ++started;
          ++item.ThreadCount;
          slotsUsed.push_back(i);
        }
        return 0;
      }
      case qv::KEL_DOWNLOAD: {
        const auto& d = *reinterpret_cast<const qv::TDownloadInfo*>(w);
        // Frees the slot's segment, lowers the thread count and answers -1, so the stream ends.
        auto stop = [&] {
          if (d.Slot >= 0 && static_cast<std::size_t>(d.Slot) < item.Slots.size()) item.Slots[d.Slot].Segment = -1;
          --item.ThreadCount;
          return -1;
        };
        EXPECT_EQ(d.ErrorText, "");
        if (!d.Data) return stop();
        // Segment 768 starts at 768 * 4096 = 3145728 and holds the last 777 bytes.
        const std::int64_t offset = static_cast<std::int64_t>(d.Segment) * item.SegmentSize;
        if (d.Segment >= item.SegmentCount() || offset + d.Length > item.FileSize) {
          ADD_FAILURE() << "segment outside the file: " << d.Segment;
          return stop();
        }
        EXPECT_EQ(::pwrite(item.FileHandle, d.Data, d.Length, offset), d.Length);
        item.MarkSegmentDone(d.Segment);
        // All segments done: the stream is stopped even if it would go on.
        if (item.DoneSegments == item.SegmentCount()) return stop();
        // A stream goes on only when the next segment is free. Setting the slot's segment claims
        // it, so no other stream will take it.
        if (d.Slot < kStreams && isSegmentFree(d.Segment + 1)) {
          item.Slots[d.Slot].Segment = d.Segment + 1;
          return 0;
        }
        return stop();
      }
      default: return 0;
    }
  });
  loader = std::make_unique<qv::TFreeBrenmorLoader>(window);
  // Slot 0 starts at segment 0 for the first stream, the one the page walk starts.
  item.Slots = {{0, {}}};
  loader->Download("big3", "", folder_, "vexa", "vexa", kSeg, 0, false, true, 0, false);
  // The first stream counts as started. The placed streams add to this count.
  started = 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Pumps until every stream started, including those started from inside the window, has
  // finished.
  while (finished < started && std::chrono::steady_clock::now() < deadline)
    platform::queue::PumpOnce(std::chrono::milliseconds(20));
  EXPECT_EQ(finished, started);
  // Placement must have started at least one stream besides slot 0.
  EXPECT_GE(slotsUsed.size(), 2u);  // the file really went through several streams

  ASSERT_EQ(item.DoneSegments, item.SegmentCount());
  // Writes the segment maps before the file is cut and renamed.
  manager.FlushSegmentMaps();
  // Completion as the controller does it: cut the map and trailer off, move to the final name.
  ASSERT_EQ(::ftruncate(item.FileHandle, item.FileSize), 0);
  item.CloseFile();
  // Drops the 3-character ".qv" suffix to get the final name.
  const std::string finalName = item.TempFileName.substr(0, item.TempFileName.size() - 3);
  std::filesystem::rename(item.TempFileName, finalName);
  EXPECT_EQ(finalName, folder_ + "/disk.iso");
  EXPECT_TRUE(ReadFile(finalName) == content);
  // Every stream asked only for its own range.
  EXPECT_EQ(emu.requests("/get/big3/disk.iso").size(), static_cast<std::size_t>(started));
  // The window is destroyed only once every stream has finished and the file has been checked.
  platform::DestroyWindow(window);
}

}  // namespace
