// The download controller driven without a window or a network: a recording loader stands in for the
// loader's threads, the tests hand the controller the reports and segments a stream would send, and
// the partial files are real files in a temporary folder.
#include "ui/download/download_controller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/core/closing_flag.h"
#include "engine/service/messages.h"
#include "engine/download/qv_file.h"
#include "engine/core/texts.h"
#include "platform/window.h"
#include "support/files.h"
#include "support/test_env.h"
#include "ui/common/message_window.h"
#include "ui/scheduler/scheduler.h"

namespace qv {
namespace {

constexpr std::int32_t kSeg = 4096;

struct TCall {
  std::string Kind;  // "info", "download", "direct"
  std::string FileId;
  std::int32_t First = 0;
  std::int32_t SegmentSize = 0;
  bool Resume = false;
  std::int32_t Slot = 0;
  std::int32_t Delay = 0;
  std::int32_t Generation = 0;
  std::string Login;
  std::int64_t FileSize = -1;  // the size the stream must find on the service
  std::string Url;             // a direct stream's link
  std::string Folder;          // where a new file is to be made
};

class TRecordingLoader final : public ILoader {
 public:
  void QueryFileInfo(const std::string& fileId, const std::string&) override {
    TCall c;
    c.Kind = "info";
    c.FileId = fileId;
    Calls.push_back(c);
  }
  void Download(const std::string& fileId, const std::string&, const std::string& folder, const std::string& login,
                const std::string&, std::int32_t segmentSize, std::int32_t firstSegment, bool resume, bool,
                std::int32_t, bool, std::int32_t generation, std::int64_t fileSize) override {
    Calls.push_back({"download", fileId, firstSegment, segmentSize, resume, 0, 0, generation, login, fileSize, {}, folder});
  }
  void DownloadDirect(const std::string& fileId, const std::string& url, std::int32_t firstSegment,
                      std::int32_t segmentSize, std::int32_t delayMs, std::int32_t slot,
                      std::int32_t generation, std::int64_t fileSize) override {
    Calls.push_back({"direct", fileId, firstSegment, segmentSize, false, slot, delayMs, generation, {}, fileSize, url, {}});
  }
  void CheckLogin(const std::string&, const std::string&) override {}
  void CheckVersion() override {}
  void FreeCheckState(const std::string&, std::uint8_t) override {}
  void GetTrial(const std::string&, const std::string&) override {}
  HWND GetWindow() override { return 0; }
  void SetWindow(HWND) override {}
  void SetProxy(const TProxyInfo&) override {}

  int Count(const std::string& kind) const {
    int n = 0;
    for (const auto& c : Calls) n += c.Kind == kind;
    return n;
  }
  std::vector<TCall> Calls;
};

std::string Pattern(std::int64_t size) {
  std::string s(static_cast<std::size_t>(size), '\0');
  for (std::int64_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  return s;
}

using qvtest::ReadFile;
using qvtest::Exists;

class DownloadControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    SetClosing(false);
    folder_ = qvtest::MakeTempDir("downloads");
    SetDefaultPreferences(prefs_, login_);
    prefs_.Folder = folder_;
    prefs_.SegmentSize = kSeg;
    controller_ = std::make_unique<TDownloadController>(manager_, prefs_, login_, loader_, window_.Handle());
    controller_->Bind(window_);
    // Further streams are placed at once here; the stagger between stream starts has a test of its own.
    controller_->StreamStagger = std::chrono::milliseconds(0);
    auto& h = controller_->Hooks;
    h.ShowFatalError = [this](const std::string& t) { fatal_.push_back(t); };
    h.ShowTrayMessage = [this](const std::string& t) { tray_.push_back(t); };
    h.SaveSettings = [this] { ++saves_; };
    h.MoveToFileList = [this](TFileData& item) { moved_.push_back(item.FileId); };
    h.StartArchiveTest = [this](const std::string& path) { tested_.push_back(path); };
  }
  void TearDown() override {
    platform::queue::PumpPending();
    controller_.reset();
    platform::queue::PumpPending();
  }

  TFileData& Add(const std::string& id, TFileState state = fsWaiting) {
    manager_.Add(id);
    TFileData& item = *manager_.FindById(id);
    item.State = state;
    return item;
  }

  // What a new file's stream sends before its data: the size, then the start report with the file.
  void Reserve(TFileData& item, std::int64_t size, std::int32_t segmentSize = kSeg, std::int32_t generation = -1) {
    auto malloc = std::make_unique<TMallocDiskSpaceInfo>();
    malloc->FileId = item.FileId;
    malloc->FileName = item.FileId + ".bin";
    malloc->FileSize = size;
    malloc->Url = "http://dl1.example/get/" + item.FileId;
    controller_->KelMallocDiskSpaceInfo(std::move(malloc));
    auto init = std::make_unique<TInitDownloadInfo>();
    init->FileId = item.FileId;
    init->TempFileName = folder_ + "/" + item.FileId + ".bin.qv";
    init->FileHandle.Reset(::open(init->TempFileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_GE(init->FileHandle.Get(), 0);
    ASSERT_EQ(::ftruncate(init->FileHandle.Get(), size), 0);
    init->SegmentSize = segmentSize;
    init->BaseUrl = "http://dl1.example/get/" + item.FileId;
    init->Generation = generation < 0 ? item.Generation : generation;
    controller_->KelInitDownloadInfo(std::move(init));
  }

  platform::LRESULT Deliver(TFileData& item, std::int32_t slot, std::int32_t segment, const std::string& data,
                  std::int32_t generation = -1, const std::string& error = {}) {
    TDownloadInfo d;
    d.FileId = item.FileId;
    d.Slot = slot;
    d.Segment = segment;
    d.Length = static_cast<std::int32_t>(data.size());
    d.Data = error.empty() ? data.data() : nullptr;
    d.ErrorText = error;
    d.Generation = generation < 0 ? item.Generation : generation;
    return controller_->KelDownload(d);
  }

  std::string SegmentOf(const std::string& content, std::int32_t segment) {
    const std::size_t at = static_cast<std::size_t>(segment) * kSeg;
    return content.substr(at, std::min<std::size_t>(kSeg, content.size() - at));
  }

  std::string folder_;
  TDownloadManager manager_;
  TPreferences prefs_;
  TLoginInfo login_;
  std::shared_ptr<TRecordingLoader> loader_ = std::make_shared<TRecordingLoader>();
  TMessageWindow window_;
  std::unique_ptr<TDownloadController> controller_;
  std::vector<std::string> fatal_, tray_, moved_, tested_;
  int saves_ = 0;
};

TEST_F(DownloadControllerTest, SingleStreamWritesEverySegmentAndFinishes) {
  const std::string content = Pattern(3 * kSeg + 100);
  TFileData& item = Add("one1");
  controller_->StartDownload(item);
  ASSERT_EQ(loader_->Count("download"), 1);
  EXPECT_EQ(loader_->Calls[0].Generation, item.Generation);
  Reserve(item, static_cast<std::int64_t>(content.size()));
  ASSERT_EQ(item.State, fsDownloading);
  EXPECT_EQ(item.SegmentCount(), 4);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(Deliver(item, 0, s, SegmentOf(content, s)), 0) << s;
  EXPECT_EQ(Deliver(item, 0, 3, SegmentOf(content, 3)), -1);  // the last one: the stream ends
  controller_->WaitForFinishing();  // the file is cut, flushed and renamed off this thread
  EXPECT_EQ(item.State, fsDone);
  EXPECT_EQ(ReadFile(folder_ + "/one1.bin"), content);
  EXPECT_FALSE(Exists(folder_ + "/one1.bin.qv"));
  EXPECT_EQ(controller_->ActiveCount(), 0);
  EXPECT_EQ(moved_, std::vector<std::string>{"one1"});
  EXPECT_EQ(tested_, std::vector<std::string>{folder_ + "/one1.bin"});
  ASSERT_EQ(tray_.size(), 1u);
  EXPECT_EQ(tray_[0], "The file one1.bin has been downloaded");
  EXPECT_GE(saves_, 1);
}

// The last segment hands the file to a worker (cut, flush, rename); the handler that wrote it returns
// at once and the item is finished only when the worker's result is applied on this thread.
TEST_F(DownloadControllerTest, ACompletedFileIsFinishedOffTheHandlerAndOnlyThenRecordedAsDone) {
  const std::string content = Pattern(2 * kSeg + 7);
  TFileData& item = Add("fin1");
  controller_->StartDownload(item);
  Reserve(item, static_cast<std::int64_t>(content.size()));
  for (int s = 0; s < 3; ++s) Deliver(item, 0, s, SegmentOf(content, s));
  // Nothing is recorded as finished yet, and nothing restarts or flushes into the file meanwhile.
  EXPECT_EQ(item.State, fsDownloading);
  EXPECT_TRUE(controller_->IsFinishing("fin1"));
  EXPECT_TRUE(moved_.empty());
  const auto calls = loader_->Calls.size();
  controller_->StartDownload(item);
  controller_->StartExtraThreads(item);
  EXPECT_EQ(loader_->Calls.size(), calls);
  manager_.FlushSegmentMaps();
  controller_->WaitForFinishing();
  EXPECT_FALSE(controller_->IsFinishing("fin1"));
  EXPECT_EQ(item.State, fsDone);
  EXPECT_EQ(item.FileHandle, -1);
  EXPECT_EQ(ReadFile(folder_ + "/fin1.bin"), content);  // cut to its size: no map or trailer after a flush
  EXPECT_FALSE(Exists(folder_ + "/fin1.bin.qv"));
  EXPECT_EQ(moved_, std::vector<std::string>{"fin1"});

  // The worker's notice reaches the controller through its window as well.
  TFileData& other = Add("fin2");
  controller_->StartDownload(other);
  Reserve(other, kSeg);
  Deliver(other, 0, 0, SegmentOf(content, 0));
  for (int i = 0; i < 500 && other.State != fsDone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    platform::queue::PumpPending();
  }
  EXPECT_EQ(other.State, fsDone);

  // An item deleted while its file is finished: the finished file stays, nothing is touched later.
  TFileData& gone = Add("fin3");
  controller_->StartDownload(gone);
  Reserve(gone, kSeg);
  Deliver(gone, 0, 0, SegmentOf(content, 0));
  manager_.Delete("fin3");
  controller_->WaitForFinishing();
  EXPECT_EQ(ReadFile(folder_ + "/fin3.bin"), SegmentOf(content, 0));
  EXPECT_EQ(moved_, (std::vector<std::string>{"fin1", "fin2"}));
}

// Every segment a stream may hand over, and what the controller makes of it.
TEST_F(DownloadControllerTest, SegmentAcceptanceTable) {
  const std::int64_t size = 4 * kSeg + 10;  // five segments, the last one 10 bytes
  struct Case {
    const char* name;
    std::int32_t segment;
    std::int32_t length;
    bool expectWritten;
  };
  const Case cases[] = {
      {"full segment at its slot", 0, kSeg, true},
      {"short segment that is not the last", 0, kSeg - 1, false},
      {"last segment, short as it must be", 4, 10, true},
      {"last segment, longer than the file", 4, kSeg, false},
      {"segment beyond the file", 5, kSeg, false},
      {"negative segment", -1, kSeg, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFileData& item = Add(std::string("t") + std::to_string(&c - cases));
    controller_->StartDownload(item);
    Reserve(item, size);
    ASSERT_EQ(item.State, fsDownloading);
    item.Slots[0].Segment = c.segment;  // the stream was placed on this segment
    const std::string data(static_cast<std::size_t>(c.length), 'x');
    const auto answer = Deliver(item, 0, c.segment, data);
    EXPECT_EQ(item.DoneSegments, c.expectWritten ? 1 : 0);
    if (!c.expectWritten) {
      EXPECT_EQ(answer, -1);
      EXPECT_EQ(item.Slots[0].Segment, -1);
    }
    EXPECT_NE(item.State, fsDone);
  }
}

TEST_F(DownloadControllerTest, StreamOfAnEarlierStartIsStoppedAndTouchesNothing) {
  const std::string content = Pattern(4 * kSeg);
  TFileData& item = Add("gen1");
  controller_->StartDownload(item);
  Reserve(item, static_cast<std::int64_t>(content.size()));
  const std::int32_t first = item.Generation;
  EXPECT_EQ(Deliver(item, 0, 0, SegmentOf(content, 0)), 0);

  // A restart (stall, login, mirror change) while the first stream still runs.
  controller_->StartDownload(item);
  ASSERT_EQ(item.Generation, first + 1);
  auto resumed = std::make_unique<TInitDownloadInfo>();
  resumed->FileId = item.FileId;
  resumed->Generation = item.Generation;
  resumed->SegmentSize = kSeg;
  controller_->KelInitDownloadInfo(std::move(resumed));
  ASSERT_EQ(item.State, fsDownloading);
  const auto slots = item.Slots;

  // The old stream goes on with segment 1, and then fails: both are answered stop and change nothing.
  EXPECT_EQ(Deliver(item, 0, 1, SegmentOf(content, 1), first), -1);
  EXPECT_EQ(Deliver(item, 0, 2, {}, first, "connection reset"), -1);
  EXPECT_EQ(item.DoneSegments, 1);
  EXPECT_FALSE(item.Bits[1]);
  EXPECT_EQ(item.State, fsDownloading);
  EXPECT_EQ(item.RenewalCount, 0);
  ASSERT_EQ(item.Slots.size(), slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(item.Slots[i].Segment, slots[i].Segment);

  // The new stream finishes the file from its first missing segment.
  for (int s = 1; s < 4; ++s) Deliver(item, 0, s, SegmentOf(content, s));
  controller_->WaitForFinishing();  // the file is cut, flushed and renamed off this thread
  EXPECT_EQ(item.State, fsDone);
  EXPECT_EQ(ReadFile(folder_ + "/gen1.bin"), content);
}

TEST_F(DownloadControllerTest, SegmentWrittenTwiceCountsOnce) {
  const std::string content = Pattern(3 * kSeg);
  TFileData& item = Add("dup1");
  controller_->StartDownload(item);
  Reserve(item, static_cast<std::int64_t>(content.size()));
  login_.State = asVexa;
  EXPECT_EQ(Deliver(item, 0, 0, SegmentOf(content, 0)), 0);
  // Another stream of the same start placed on segment 0 again (a slot re-placed after a stop).
  item.Slots.resize(2);
  item.Slots[1].Segment = 0;
  Deliver(item, 1, 0, SegmentOf(content, 0));
  EXPECT_EQ(item.DoneSegments, 1);
  Deliver(item, 0, 1, SegmentOf(content, 1));
  EXPECT_EQ(item.DoneSegments, 2);
  EXPECT_NE(item.State, fsDone);  // segment 2 is still missing
}

TEST_F(DownloadControllerTest, PremiumStartPlacesFurtherStreamsIntoTheGaps) {
  login_.State = asVexa;
  prefs_.ThreadPerFile = 4;
  TFileData& item = Add("pre1");
  controller_->StartDownload(item);
  Reserve(item, 100 * kSeg);
  ASSERT_EQ(loader_->Count("direct"), 3);
  std::vector<std::int32_t> firsts, slotsUsed;
  for (const auto& c : loader_->Calls) {
    if (c.Kind != "direct") continue;
    firsts.push_back(c.First);
    slotsUsed.push_back(c.Slot);
    EXPECT_EQ(c.Generation, item.Generation);
    EXPECT_EQ(c.Delay, 0);  // the controller staggers the starts itself
    EXPECT_EQ(c.SegmentSize, kSeg);
    EXPECT_EQ(c.FileSize, 100 * kSeg);  // so the stream refuses a file of another size
  }
  EXPECT_EQ(firsts, (std::vector<std::int32_t>{25, 50, 75}));
  EXPECT_EQ(slotsUsed, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(item.ThreadCount, 4);

  // Stream 0 runs into the segment stream 1 holds and stops there; nobody rests.
  const std::string seg(kSeg, 'a');
  for (int s = 0; s < 24; ++s) ASSERT_EQ(Deliver(item, 0, s, seg), 0) << s;
  EXPECT_EQ(Deliver(item, 0, 24, seg), -1);
  EXPECT_EQ(item.RestCycle, 0);

  // Lowering the streams per file stops the streams in the higher slots after their segment.
  prefs_.ThreadPerFile = 2;
  EXPECT_EQ(Deliver(item, 3, 75, seg), -1);
  EXPECT_EQ(Deliver(item, 1, 25, seg), 0);
}

// The streams per file lowered while a premium file downloads: a stream in a slot at or above the new
// count stops after the segment it delivers, also when it delivers a run of segments; the streams below
// it go on.
TEST_F(DownloadControllerTest, AStreamInASlotAtOrAboveTheStreamsPerFileStops) {
  struct Case {
    const char* name;
    std::int32_t slot;
    std::int32_t run;  // segments delivered at once
    bool goesOn;
  };
  const Case cases[] = {
      {"below the new count", 1, 1, true},
      {"at the new count", 2, 1, false},
      {"above the new count", 3, 1, false},
      {"a run below the new count", 1, 3, true},
      {"a run at the new count", 2, 3, false},
  };
  login_.State = asVexa;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prefs_.ThreadPerFile = 4;
    TFileData& item = Add(std::string("low") + std::to_string(&c - cases));
    controller_->StartDownload(item);
    Reserve(item, 100 * kSeg);
    ASSERT_EQ(item.Slots.size(), 4u);
    const std::int32_t first = item.Slots[c.slot].Segment;
    ASSERT_EQ(first, 25 * c.slot);
    prefs_.ThreadPerFile = 2;

    TDownloadInfo d;
    d.FileId = item.FileId;
    d.Slot = c.slot;
    d.Segment = first;
    d.Count = c.run;
    d.Length = c.run * kSeg;
    const std::string data(static_cast<std::size_t>(d.Length), 's');
    d.Data = data.data();
    d.Generation = item.Generation;
    const auto answer = controller_->KelDownload(d);

    // What it delivered is kept either way; a stopping stream keeps only its current segment.
    const std::int32_t written = c.goesOn ? c.run : 1;
    EXPECT_EQ(item.DoneSegments, written);
    for (std::int32_t s = first; s < first + c.run; ++s) EXPECT_EQ(item.Bits[s], s < first + written) << s;
    EXPECT_EQ(answer, c.goesOn ? 0 : -1);
    EXPECT_EQ(item.Slots[c.slot].Segment, c.goesOn ? first + c.run : -1);
    EXPECT_EQ(item.State, fsDownloading);
  }
}

// Staggered starts: a stream that has not started holds no segment, so the running stream goes on
// through the region it would have taken; each waiting slot is placed into the largest gap when its time
// comes.
TEST_F(DownloadControllerTest, WaitingStreamsReserveNothingAndTakeTheLargestGapWhenTheyWake) {
  login_.State = asVexa;
  prefs_.ThreadPerFile = 3;
  controller_->StreamStagger = std::chrono::milliseconds(150);
  const std::string content = Pattern(100 * kSeg);
  TFileData& item = Add("stag1");
  controller_->StartDownload(item);
  const auto started = std::chrono::steady_clock::now();
  Reserve(item, static_cast<std::int64_t>(content.size()));
  ASSERT_EQ(loader_->Count("direct"), 0);
  ASSERT_EQ(item.Slots.size(), 3u);
  EXPECT_EQ(item.Slots[1].Segment, kSlotWaiting);
  EXPECT_EQ(item.Slots[2].Segment, kSlotWaiting);
  EXPECT_EQ(item.ThreadCount, 3);  // waiting streams count: the item does not rest

  // Stream 0 runs through where the placement at the start would have put streams 1 (33) and 2 (66).
  for (int s = 0; s < 70; ++s) ASSERT_EQ(Deliver(item, 0, s, SegmentOf(content, s)), 0) << s;
  auto pumpUntil = [&](int directCalls) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loader_->Count("direct") < directCalls && std::chrono::steady_clock::now() < deadline)
      platform::queue::PumpOnce(std::chrono::milliseconds(10));
    return loader_->Count("direct") == directCalls;
  };
  ASSERT_TRUE(pumpUntil(1));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
  const TCall first = loader_->Calls.back();
  EXPECT_EQ(first.Slot, 1);
  EXPECT_EQ(first.First, 85);  // the middle of what stream 0 has ahead of it (70..99)
  EXPECT_EQ(first.Delay, 0);
  EXPECT_EQ(first.FileSize, item.FileSize);
  EXPECT_EQ(item.Slots[1].Segment, 85);
  EXPECT_EQ(item.Slots[2].Segment, kSlotWaiting);

  // Stream 1 finishes the end of the file and is placed again at once, into what stream 0 has ahead.
  for (int s = 85; s < 100; ++s) ASSERT_EQ(Deliver(item, 1, s, SegmentOf(content, s)), s < 99 ? 0 : -1) << s;
  ASSERT_EQ(loader_->Count("direct"), 2);
  EXPECT_EQ(loader_->Calls.back().Slot, 1);
  EXPECT_EQ(loader_->Calls.back().First, 77);

  // Stream 2's time comes: the longest stretch left is the one ahead of stream 1 (77..84).
  ASSERT_TRUE(pumpUntil(3));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_EQ(loader_->Calls.back().Slot, 2);
  EXPECT_EQ(loader_->Calls.back().First, 81);
  for (const auto& c : loader_->Calls)
    if (c.Kind == "direct") EXPECT_EQ(c.FileSize, static_cast<std::int64_t>(content.size())) << c.Slot;

  for (int s = 70; s < 77; ++s) ASSERT_EQ(Deliver(item, 0, s, SegmentOf(content, s)), s < 76 ? 0 : -1) << s;
  for (int s = 77; s < 81; ++s) ASSERT_EQ(Deliver(item, 1, s, SegmentOf(content, s)), s < 80 ? 0 : -1) << s;
  for (int s = 81; s < 85; ++s) Deliver(item, 2, s, SegmentOf(content, s));
  controller_->WaitForFinishing();  // the file is cut, flushed and renamed off this thread
  EXPECT_EQ(item.State, fsDone);
  EXPECT_EQ(ReadFile(folder_ + "/stag1.bin"), content);
}

// When the placement finds no place (only the first segments are missing and every stream stopped), one
// stream takes the first missing segment; it too is told the file's size.
TEST_F(DownloadControllerTest, AStreamPlacedAtTheFirstMissingSegmentKnowsTheFileSize) {
  login_.State = asVexa;
  prefs_.ThreadPerFile = 2;
  TFileData& item = Add("gap0");
  controller_->StartDownload(item);
  Reserve(item, 10 * kSeg);
  ASSERT_EQ(item.Slots.size(), 2u);
  ASSERT_EQ(item.Slots[1].Segment, 5);
  const std::string seg(kSeg, 'g');
  for (int s = 5; s < 10; ++s) ASSERT_EQ(Deliver(item, 1, s, seg), s < 9 ? 0 : -1) << s;
  EXPECT_EQ(Deliver(item, 0, 0, {}, -1, "connection reset"), -1);  // stream 0 fails before its first segment
  ASSERT_EQ(item.ThreadCount, 0);
  const std::size_t before = loader_->Calls.size();

  controller_->StartExtraThreads(item);
  ASSERT_EQ(loader_->Calls.size(), before + 1);
  const TCall& restart = loader_->Calls.back();
  EXPECT_EQ(restart.Kind, "direct");
  EXPECT_EQ(restart.First, 0);
  EXPECT_EQ(restart.FileSize, 10 * kSeg);
}

// A stream hands over a run of segments; the continue rule still decides segment by segment.
TEST_F(DownloadControllerTest, RunsOfSegmentsAreTakenUpToWhereTheStreamMayNotGoOn) {
  login_.State = asVexa;
  prefs_.ThreadPerFile = 2;
  const std::string content = std::string(20 * kSeg, 'r');
  TFileData& item = Add("run1");
  controller_->StartDownload(item);
  Reserve(item, static_cast<std::int64_t>(content.size()));
  ASSERT_EQ(item.Slots.size(), 2u);
  ASSERT_EQ(item.Slots[1].Segment, 10);  // the second stream holds segment 10

  auto deliverRun = [&](std::int32_t slot, std::int32_t first, std::int32_t count, std::int32_t length) {
    TDownloadInfo d;
    d.FileId = item.FileId;
    d.Slot = slot;
    d.Segment = first;
    d.Count = count;
    d.Length = length;
    d.Data = content.data();
    d.Generation = item.Generation;
    return controller_->KelDownload(d);
  };
  EXPECT_EQ(deliverRun(0, 0, 4, 4 * kSeg), 0);  // all four taken, the stream goes on at 4
  EXPECT_EQ(item.DoneSegments, 4);
  EXPECT_EQ(item.Slots[0].Segment, 4);
  // A run that reaches into segment 10 (held by the other stream): 4..9 are written, then stop.
  EXPECT_EQ(deliverRun(0, 4, 8, 8 * kSeg), -1);
  EXPECT_EQ(item.DoneSegments, 10);
  EXPECT_FALSE(item.Bits[10]);
  // A run whose length does not match its count is refused whole.
  EXPECT_EQ(deliverRun(1, 10, 2, 2 * kSeg - 1), -1);
  EXPECT_FALSE(item.Bits[10]);
}

TEST_F(DownloadControllerTest, FinishedFileNeverReplacesAnExistingOne) {
  const std::string content = Pattern(kSeg + 5);
  {
    std::ofstream keep(folder_ + "/keep1.bin");
    keep << "the user's own file";
  }
  {
    std::ofstream first(folder_ + "/keep1.copy-0001.bin");
    first << "an earlier copy";
  }
  TFileData& item = Add("keep1");
  controller_->StartDownload(item);
  Reserve(item, static_cast<std::int64_t>(content.size()));
  Deliver(item, 0, 0, SegmentOf(content, 0));
  Deliver(item, 0, 1, SegmentOf(content, 1));
  controller_->WaitForFinishing();  // the file is cut, flushed and renamed off this thread
  ASSERT_EQ(item.State, fsDone);
  EXPECT_EQ(ReadFile(folder_ + "/keep1.bin"), "the user's own file");
  EXPECT_EQ(ReadFile(folder_ + "/keep1.copy-0001.bin"), "an earlier copy");
  EXPECT_EQ(ReadFile(folder_ + "/keep1.copy-0002.bin"), content);
  EXPECT_EQ(item.FileName, "keep1.copy-0002.bin");
  EXPECT_EQ(tested_, std::vector<std::string>{folder_ + "/keep1.copy-0002.bin"});
}

TEST_F(DownloadControllerTest, FailedMoveIsAnErrorTheUserSeesAndTheDataStays) {
  const std::string content = Pattern(2 * kSeg);
  TFileData& item = Add("mv1");
  controller_->StartDownload(item);
  Reserve(item, static_cast<std::int64_t>(content.size()));
  Deliver(item, 0, 0, SegmentOf(content, 0));
  // The partial file's name vanishes under the running download (its handle stays open).
  ASSERT_EQ(::rename(item.TempFileName.c_str(), (folder_ + "/elsewhere.qv").c_str()), 0);
  Deliver(item, 0, 1, SegmentOf(content, 1));
  controller_->WaitForFinishing();  // the file is cut, flushed and renamed off this thread
  EXPECT_EQ(item.State, fsError);
  EXPECT_TRUE(moved_.empty());
  EXPECT_TRUE(tray_.empty());
  EXPECT_TRUE(tested_.empty());
  ASSERT_EQ(fatal_.size(), 1u);
  EXPECT_NE(fatal_[0].find("Fatal error: File i/o error: 2"), std::string::npos) << fatal_[0];
  EXPECT_EQ(controller_->ActiveCount(), 0);
  // The file still holds every byte and a readable trailer with every segment marked.
  const std::string kept = ReadFile(folder_ + "/elsewhere.qv");
  EXPECT_EQ(kept.substr(0, content.size()), content);
  ASSERT_GE(kept.size(), content.size() + TQvFile::kTrailerSize);
  EXPECT_EQ(kept.compare(kept.size() - TQvFile::kTrailerSize, 8, std::string("VYQFILE\0", 8)), 0);
}

TEST_F(DownloadControllerTest, AdmissionByTier) {
  struct Case {
    TAccountState account;
    int maxFiles;
    bool serviceWait;
    int waiting;
    int expectStarted;
  };
  const Case cases[] = {
      {asNotLoggedIn, 3, false, 2, 1}, {asFree, 3, false, 3, 1}, {asVexa, 3, false, 5, 3},
      {asVexa, 1, false, 2, 1},        {asLoggingIn, 3, false, 2, 0}, {asNotLoggedIn, 3, true, 2, 0},
      {asFree, 3, true, 2, 0},         {asVexa, 2, true, 3, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    for (const auto& item : manager_.Items()) item->State = fsDone;  // earlier cases' items are finished
    loader_->Calls.clear();
    login_.State = c.account;
    prefs_.MaxDownloadFiles = c.maxFiles;
    controller_->ServiceWait = c.serviceWait;
    std::vector<TFileData*> items;
    for (int i = 0; i < c.waiting; ++i) items.push_back(&Add("adm" + std::to_string(n) + "x" + std::to_string(i)));
    controller_->KelCheckJob();
    EXPECT_EQ(loader_->Count("download"), c.expectStarted);
    EXPECT_EQ(controller_->ActiveCount(), c.expectStarted);
    // In list order.
    for (int i = 0; i < c.waiting; ++i) EXPECT_EQ(items[i]->State == fsStarting, i < c.expectStarted) << i;
    ++n;
  }
}

// A start that ends in any of the report's ways frees its admission place, so the next item starts.
TEST_F(DownloadControllerTest, EveryFailedStartFreesAdmission) {
  struct Case {
    const char* error;
    bool waitRequired;
    bool stoppedByService;
    std::int32_t waitSeconds;
    TFileState expectState;
    bool expectServiceWait;
    std::int32_t expectWaitSeconds;
  };
  const Case cases[] = {
      {"The dayly limit of vexa traffic has been exceeded.", false, true, 0, fsQuotaExceeded, false, 0},
      {"The file does not exist or was deleted.", false, false, 0, fsError, false, 0},
      {"Please, wait 120 seconds.", true, false, 120, fsWaiting, true, 120},
      {"Your IP is already downloading a file from the system.", true, false, 0, fsWaiting, true, -150},
      {"Please wait.", true, false, 0, fsWaiting, true, -TDownloadController::kDefaultServiceWait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    for (const auto& item : manager_.Items()) item->State = fsDone;
    controller_->ServiceWait = false;
    controller_->ServiceWaitSeconds = 0;
    login_.State = asVexa;  // admission not held by the wait, so the next item may start at once
    prefs_.MaxDownloadFiles = 1;
    TFileData& a = Add(std::string("fa") + std::to_string(&c - cases));
    TFileData& b = Add(std::string("fb") + std::to_string(&c - cases));
    controller_->KelCheckJob();
    ASSERT_EQ(a.State, fsStarting);
    auto report = std::make_unique<TInitDownloadInfo>();
    report->FileId = a.FileId;
    report->Generation = a.Generation;
    report->ErrorText = c.error;
    report->WaitRequired = c.waitRequired;
    report->StoppedByService = c.stoppedByService;
    report->WaitSeconds = c.waitSeconds;
    controller_->KelInitDownloadInfo(std::move(report));
    EXPECT_EQ(a.State, c.expectState);
    EXPECT_EQ(a.ErrorText, c.error);
    EXPECT_EQ(controller_->ServiceWait, c.expectServiceWait);
    EXPECT_EQ(controller_->ServiceWaitSeconds, c.expectWaitSeconds);
    EXPECT_EQ(controller_->ActiveCount(), 0);
    controller_->KelCheckJob();
    EXPECT_EQ(controller_->ActiveCount(), 1);
    EXPECT_TRUE(a.State == fsStarting || b.State == fsStarting);
  }
}

TEST_F(DownloadControllerTest, ServiceWaitCountsDownAndReleasesAdmission) {
  login_.State = asNotLoggedIn;
  TFileData& item = Add("sw1");
  controller_->ServiceWait = true;
  controller_->ServiceWaitSeconds = -3;
  controller_->KelCheckJob();
  EXPECT_EQ(item.State, fsWaiting);
  for (int i = 0; i < 3; ++i) controller_->CountServiceWait();
  EXPECT_FALSE(controller_->ServiceWait);
  controller_->KelCheckJob();
  EXPECT_EQ(item.State, fsStarting);
}

// The countdown goes on only while an item of the queue waits or runs; once the user paused or removed
// every such item the wait ends at the next tick, whatever time was left.
TEST_F(DownloadControllerTest, AServiceWaitEndsAtOnceWhenNoItemWaitsOrRuns) {
  const struct {
    const char* what;
    std::vector<TFileState> queue;
    bool goesOn;
  } cases[] = {
      {"empty queue", {}, false},
      {"stopped items only",
       {fsPaused, fsError, fsQuotaExceeded, fsCheckAndHold, fsCheckAndQueue, fsInvalidUrl},
       false},
      {"a waiting item", {fsPaused, fsWaiting}, true},
      {"an allocating item", {fsAllocating}, true},
      {"a starting item", {fsStarting}, true},
      {"a downloading item", {fsDownloading}, true},
  };
  login_.State = asFree;
  int n = 0;
  for (const auto& c : cases) {
    for (const auto& item : manager_.Items()) item->State = fsDone;  // earlier cases' items are finished
    for (const TFileState state : c.queue) Add("sw" + std::to_string(n++), state);
    for (const std::int32_t seconds : {120, -150}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(seconds));
      controller_->ServiceWait = true;
      controller_->ServiceWaitSeconds = seconds;
      controller_->CountServiceWait();
      EXPECT_EQ(controller_->ServiceWait, c.goesOn);
      EXPECT_EQ(controller_->ServiceWaitSeconds, c.goesOn ? seconds + (seconds > 0 ? -1 : 1) : 0);
    }
  }
}

TEST_F(DownloadControllerTest, LateFileInformationNeverMovesAnItemThatWentOn) {
  const TFileState states[] = {fsStarting, fsDownloading, fsAllocating, fsDone, fsError};
  const std::uint8_t statuses[] = {fiStatusNotFound, fiStatusExists, fiStatusFailed};
  for (auto state : states) {
    for (auto status : statuses) {
      const std::string id = "late" + std::to_string(state) + "x" + std::to_string(status);
      TFileData& item = Add(id, state);
      auto info = std::make_unique<TFileInfo>();
      info->FileId = id;
      info->Status = status;
      info->FileName = "other.bin";
      controller_->KelFileInfo(std::move(info));
      EXPECT_EQ(item.State, state) << id;
    }
  }
  TFileData& fresh = Add("fresh1", fsCheckAndQueue);
  auto info = std::make_unique<TFileInfo>();
  info->FileId = "fresh1";
  info->Status = fiStatusExists;
  info->FileName = "f.bin";
  info->SizeText = "2 kb";
  controller_->KelFileInfo(std::move(info));
  EXPECT_EQ(fresh.State, fsWaiting);
  EXPECT_EQ(fresh.FileName, "f.bin");
}

// The answer about an item still being checked, paused or stopped by the service's daily quota. An item
// whose file exists waits for admission (checked to be queued) or is paused (checked to be held, paused,
// stopped by the quota) and takes the file's name, size and password need; a file not found or a failed
// request ends the check; a paused or quota-stopped item keeps its state then.
TEST_F(DownloadControllerTest, FileInformationMovesItemsByTheirState) {
  struct Case {
    TFileState state;
    std::uint8_t status;
    TFileState expect;
    const char* errorText;  // the item's error text afterwards
  };
  const char* kNotFound = "A file with such id does not exist.";
  const char* kFailed = "Couldn't resolve host name";
  const Case cases[] = {
      {fsCheckAndQueue, fiStatusExists, fsWaiting, ""},
      {fsCheckAndHold, fiStatusExists, fsPaused, ""},
      {fsPaused, fiStatusExists, fsPaused, ""},
      {fsQuotaExceeded, fiStatusExists, fsPaused, ""},
      {fsCheckAndQueue, fiStatusNotFound, fsInvalidUrl, kNotFound},
      {fsCheckAndHold, fiStatusNotFound, fsInvalidUrl, kNotFound},
      {fsPaused, fiStatusNotFound, fsPaused, ""},
      {fsQuotaExceeded, fiStatusNotFound, fsQuotaExceeded, ""},
      {fsCheckAndQueue, fiStatusFailed, fsError, kFailed},
      {fsCheckAndHold, fiStatusFailed, fsError, kFailed},
      {fsPaused, fiStatusFailed, fsPaused, ""},
      {fsQuotaExceeded, fiStatusFailed, fsQuotaExceeded, ""},
  };
  login_.State = asVexa;  // admission is free for every item the answers queue
  prefs_.MaxDownloadFiles = 100;
  for (const auto& c : cases) {
    const std::string id = "ans" + std::to_string(c.state) + "x" + std::to_string(c.status);
    SCOPED_TRACE(id);
    TFileData& item = Add(id, c.state);
    auto info = std::make_unique<TFileInfo>();
    info->FileId = id;
    info->Status = c.status;
    info->FileName = id + ".rar";
    info->SizeText = "2 kb";
    info->PasswordRequired = true;
    info->ErrorText = c.status == fiStatusFailed ? kFailed : "";
    loader_->Calls.clear();
    controller_->KelFileInfo(std::move(info));
    EXPECT_EQ(item.State, c.expect);
    EXPECT_EQ(item.ErrorText, c.errorText);
    const bool exists = c.status == fiStatusExists;
    EXPECT_EQ(item.FileName, exists ? id + ".rar" : "");
    EXPECT_EQ(item.SizeText, exists ? "2 kb" : "");
    EXPECT_EQ(item.PasswordState, exists ? pcsRequired : pcsNone);
    // Only an item that waits now is admitted by the check that follows.
    platform::queue::PumpPending();
    EXPECT_EQ(loader_->Count("download"), c.expect == fsWaiting ? 1 : 0);
  }
}

// A new download is made in the item's own folder when it has one, else in the download folder of the
// settings.
TEST_F(DownloadControllerTest, ANewDownloadGoesToTheItemsOwnFolderElseTheFolderSetting) {
  const std::string own = qvtest::MakeTempDir("own");
  struct Case {
    const char* id;
    std::string itemFolder;
    std::string expect;
  };
  const Case cases[] = {{"fold1", own, own}, {"fold2", "", folder_}};
  login_.State = asVexa;
  prefs_.MaxDownloadFiles = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    TFileData& item = Add(c.id);
    item.Folder = c.itemFolder;
    loader_->Calls.clear();
    controller_->KelCheckJob();
    ASSERT_EQ(loader_->Count("download"), 1);
    EXPECT_EQ(loader_->Calls[0].Folder, c.expect);
    EXPECT_FALSE(loader_->Calls[0].Resume);
  }
}

TEST_F(DownloadControllerTest, ReservedFileOfAGoneItemOrAnEarlierStartIsRemoved) {
  TFileData& item = Add("gone1");
  controller_->StartDownload(item);
  const std::int32_t old = item.Generation;
  controller_->StartDownload(item);
  Reserve(item, 3 * kSeg, kSeg, old);  // the first start's stream reserved a file late
  EXPECT_FALSE(Exists(folder_ + "/gone1.bin.qv"));
  EXPECT_EQ(item.FileHandle, -1);
  EXPECT_EQ(item.State, fsAllocating);  // the size report is taken; the file is not

  auto report = std::make_unique<TInitDownloadInfo>();
  report->FileId = "nobody";
  report->TempFileName = folder_ + "/nobody.bin.qv";
  report->FileHandle.Reset(::open(report->TempFileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  controller_->KelInitDownloadInfo(std::move(report));
  EXPECT_FALSE(Exists(folder_ + "/nobody.bin.qv"));
}

TEST_F(DownloadControllerTest, ScheduledItemsPausedOutsideTheirWindowStartNothingFromLateReports) {
  // One item paused while its stream starts, one while its file is being reserved.
  TFileData& starting = Add("sch1");
  TFileData& allocating = Add("sch2");
  for (TFileData* item : {&starting, &allocating}) {
    item->Scheduled = true;
    controller_->StartDownload(*item);
  }
  auto size = std::make_unique<TMallocDiskSpaceInfo>();
  size->FileId = "sch2";
  size->FileName = "sch2.bin";
  size->FileSize = 3 * kSeg;
  controller_->KelMallocDiskSpaceInfo(std::move(size));
  ASSERT_EQ(starting.State, fsStarting);
  ASSERT_EQ(allocating.State, fsAllocating);

  TScheduler scheduler;
  scheduler.Hooks.ScheduleText = [] { return std::string("0,0,0"); };  // a window that never opens
  scheduler.Hooks.QueueItems = [&] { return std::vector<TFileData*>{&starting, &allocating}; };
  scheduler.Hooks.PauseItems = [this](const std::vector<TFileData*>& items) { controller_->PauseItems(items); };
  scheduler.CheckScheduler();
  EXPECT_EQ(starting.State, fsPaused);
  EXPECT_EQ(allocating.State, fsPaused);
  EXPECT_EQ(controller_->ActiveCount(), 0);

  const std::size_t calls = loader_->Calls.size();
  Reserve(starting, 3 * kSeg);
  Reserve(allocating, 3 * kSeg);
  EXPECT_EQ(starting.State, fsPaused);
  EXPECT_EQ(allocating.State, fsPaused);
  EXPECT_EQ(controller_->ActiveCount(), 0);
  EXPECT_EQ(loader_->Calls.size(), calls);  // no stream was started
  EXPECT_FALSE(Exists(folder_ + "/sch1.bin.qv"));
  EXPECT_FALSE(Exists(folder_ + "/sch2.bin.qv"));
}

TEST_F(DownloadControllerTest, VoucherRestartsAreBounded) {
  TFileData& item = Add("vou1");
  controller_->StartDownload(item);
  for (int i = 0; i <= TDownloadController::kVoucherRetries; ++i) {
    auto report = std::make_unique<TInitDownloadInfo>();
    report->FileId = item.FileId;
    report->Generation = item.Generation;
    report->ErrorText = "No such voucher";
    controller_->KelInitDownloadInfo(std::move(report));
  }
  EXPECT_EQ(loader_->Count("download"), 1 + TDownloadController::kVoucherRetries);
  EXPECT_EQ(item.State, fsError);
  EXPECT_EQ(controller_->ActiveCount(), 0);
}

TEST_F(DownloadControllerTest, StreamsThatKeepFailingRestThenGiveUp) {
  TFileData& item = Add("rest1");
  controller_->StartDownload(item);
  Reserve(item, 10 * kSeg);
  for (int round = 1; round <= 6; ++round) {
    item.Slots.assign(1, TSlot{item.FirstMissingSegment(), {}});
    Deliver(item, 0, item.Slots[0].Segment, {}, -1, "timeout");
    if (round <= 5) {
      EXPECT_EQ(item.State, fsDownloading);
      EXPECT_EQ(item.RestCycle, 2 << round) << round;
    }
  }
  EXPECT_EQ(item.State, fsError);
  EXPECT_EQ(controller_->ActiveCount(), 0);
}

// The stall restart of a premium download whose streams all failed: its login gets no answer, or an
// answer that refuses. A start the service did not answer is judged by the connection as it is found
// after the failure; the item keeps its link, so the streams the rest cycle starts later know where to go.
TEST_F(DownloadControllerTest, AFailedRestartIsJudgedByTheConnectionAndKeepsTheLink) {
  struct Case {
    const char* name;
    bool noAnswer;
    bool connected;      // what the program last knew
    bool probeStarts;    // a look at the connection can start
    int probeAnswer;     // -1 none comes
    int expectAsked;     // looks asked for
    TFileState before;   // after the start report
    TFileState after;    // after the probe's answer
  };
  const Case cases[] = {
      {"no answer, the connection is found lost", true, true, true, 0, 1, fsDownloading, fsDownloading},
      {"no answer, the connection is found working", true, true, true, 1, 1, fsDownloading, fsError},
      {"no answer, known to be offline", true, false, true, -1, 0, fsDownloading, fsDownloading},
      {"no answer, no look possible", true, true, false, -1, 1, fsError, fsError},
      {"an answer that refused", false, true, true, -1, 0, fsError, fsError},
  };
  login_.State = asVexa;
  prefs_.ThreadPerFile = 2;
  bool connected = true, probeStarts = true;
  int asked = 0;
  controller_->Hooks.Connected = [&connected] { return connected; };
  controller_->Hooks.CheckConnectionNow = [&] {
    ++asked;
    return probeStarts;
  };
  struct Unhook {
    TDownloadControllerHooks& hooks;
    ~Unhook() {
      hooks.Connected = {};
      hooks.CheckConnectionNow = {};
    }
  } unhook{controller_->Hooks};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connected = c.connected;
    probeStarts = c.probeStarts;
    asked = 0;
    for (const auto& other : manager_.Items()) other->State = fsDone;
    TFileData& item = Add("lost" + std::to_string(n++));
    controller_->StartDownload(item);
    Reserve(item, 20 * kSeg);
    ASSERT_EQ(item.State, fsDownloading);
    const std::string link = item.BaseUrl;
    ASSERT_FALSE(link.empty());
    // The service goes away: every stream fails.
    for (std::size_t slot = 0; slot < item.Slots.size(); ++slot)
      if (item.Slots[slot].Segment >= 0)
        Deliver(item, static_cast<std::int32_t>(slot), item.Slots[slot].Segment, {}, -1, "Transferred a partial file");
    ASSERT_EQ(item.ThreadCount, 0);
    ASSERT_EQ(item.State, fsDownloading);
    const std::int32_t generation = item.Generation;
    for (int i = 0; i < 60; ++i) controller_->CheckStalledDownloads();
    ASSERT_EQ(item.State, fsStarting);
    ASSERT_NE(item.Generation, generation);

    auto report = std::make_unique<TInitDownloadInfo>();
    report->FileId = item.FileId;
    report->Generation = item.Generation;
    report->ErrorText = "Couldn't connect to server";
    report->WaitSeconds = -1;
    report->NoAnswer = c.noAnswer;
    controller_->KelInitDownloadInfo(std::move(report));
    EXPECT_EQ(item.State, c.before);
    EXPECT_EQ(asked, c.expectAsked);
    EXPECT_EQ(item.BaseUrl, link);
    if (c.probeAnswer >= 0) controller_->ConnectionChecked(c.probeAnswer == 1);
    EXPECT_EQ(item.State, c.after);
    EXPECT_EQ(item.ErrorText, "Couldn't connect to server");
    EXPECT_EQ(controller_->ActiveCount(), c.after == fsError ? 0 : 1);
    if (c.after != fsDownloading) continue;
    // Left for the restarts: when its rest is over, its streams go to the link it had.
    loader_->Calls.clear();
    item.RestCycle = 0;
    controller_->RestCycleTick();
    ASSERT_GT(loader_->Count("direct"), 0);
    for (const auto& call : loader_->Calls) {
      EXPECT_EQ(call.Kind, "direct");
      EXPECT_EQ(call.Url, link);
    }
  }
}

TEST_F(DownloadControllerTest, ResumeStartsAtTheFirstMissingSegmentWithTheFileSegmentSize) {
  const std::string content = Pattern(5 * kSeg);
  TFileData& item = Add("res1");
  controller_->StartDownload(item);
  Reserve(item, static_cast<std::int64_t>(content.size()), 2048);  // a file started with another size
  ASSERT_EQ(item.SegmentSize, 2048);
  prefs_.SegmentSize = 8192;
  Deliver(item, 0, 0, content.substr(0, 2048));
  Deliver(item, 0, 1, content.substr(2048, 2048));
  controller_->PauseItems({&item});
  EXPECT_EQ(item.State, fsPaused);
  controller_->StartItems({&item});
  EXPECT_EQ(item.State, fsWaiting);
  loader_->Calls.clear();
  controller_->KelCheckJob();
  ASSERT_EQ(loader_->Count("download"), 1);
  EXPECT_TRUE(loader_->Calls[0].Resume);
  EXPECT_EQ(loader_->Calls[0].First, 2);
  EXPECT_EQ(loader_->Calls[0].SegmentSize, 2048);
  // The resumed stream takes data only of a file of the item's size.
  EXPECT_EQ(loader_->Calls[0].FileSize, static_cast<std::int64_t>(content.size()));
}

// Pausing writes the segment map into the partial file at once, not at the timer's next flush: a crash
// or a power cut after a pause resumes from every segment written before it.
TEST_F(DownloadControllerTest, PauseWritesTheSegmentMapAtOnce) {
  const std::string content = Pattern(5 * kSeg);
  const auto size = static_cast<std::int64_t>(content.size());
  TFileData& item = Add("map1");
  controller_->StartDownload(item);
  Reserve(item, size);
  ASSERT_EQ(item.State, fsDownloading);
  const std::string path = folder_ + "/map1.bin.qv";
  // The map's first byte follows the data: one bit a segment.
  auto mapByte = [&] { return static_cast<unsigned char>(ReadFile(path).at(static_cast<std::size_t>(size))); };
  ASSERT_EQ(Deliver(item, 0, 0, SegmentOf(content, 0)), 0);
  ASSERT_EQ(Deliver(item, 0, 1, SegmentOf(content, 1)), 0);
  ASSERT_EQ(mapByte(), 0) << "the map was written before the pause";
  controller_->PauseItems({&item});
  EXPECT_EQ(item.State, fsPaused);
  EXPECT_EQ(mapByte(), 0b11);
}

// An empty file has no segment: it is finished as soon as its start report brings it.
TEST_F(DownloadControllerTest, AnEmptyFileCompletesAtOnce) {
  TFileData& item = Add("empty1");
  controller_->StartDownload(item);
  Reserve(item, 0);
  controller_->WaitForFinishing();  // the file is cut, flushed and renamed off this thread
  EXPECT_EQ(item.State, fsDone);
  EXPECT_TRUE(Exists(folder_ + "/empty1.bin"));
  EXPECT_FALSE(Exists(folder_ + "/empty1.bin.qv"));
  EXPECT_EQ(ReadFile(folder_ + "/empty1.bin"), "");
  EXPECT_EQ(moved_, std::vector<std::string>{"empty1"});
  EXPECT_EQ(controller_->ActiveCount(), 0);
  EXPECT_TRUE(fatal_.empty());
}

TEST_F(DownloadControllerTest, FailedLoginForLackOfNetworkKeepsTheStoredAccount) {
  login_.UserName = "vexa";
  login_.Password = "vexa";
  login_.SavePassword = true;
  login_.State = asLoggingIn;
  controller_->KelLoginInfo(-1, "Could not connect");
  EXPECT_EQ(login_.State, asNotLoggedIn);
  EXPECT_TRUE(login_.KeepCredentials);
  controller_->KelLoginInfo(asNotLoggedIn, {});  // a rejected password
  EXPECT_FALSE(login_.KeepCredentials);
}

// Every login result looks at the queue again: waiting items held back during the login start then,
// after a failed request as well. A premium result restarts what was starting or downloading, so that
// it runs under the premium rules; a changed tier refreshes the actions at the next start.
TEST_F(DownloadControllerTest, ALoginResultStartsWaitingItemsAndPremiumRestartsRunningOnes) {
  auto downloadsOf = [this](const std::string& id) {
    return std::count_if(loader_->Calls.begin(), loader_->Calls.end(),
                         [&](const TCall& c) { return c.Kind == "download" && c.FileId == id; });
  };
  login_.State = asLoggingIn;
  TFileData& held = Add("held1");
  controller_->KelCheckJob();
  EXPECT_EQ(downloadsOf("held1"), 0);  // no start while logging in
  controller_->FirstStart = false;
  controller_->KelLoginInfo(asFree, {});
  EXPECT_TRUE(controller_->FirstStart);
  platform::queue::PumpPending();
  EXPECT_EQ(downloadsOf("held1"), 1);

  held.State = fsDone;
  login_.State = asLoggingIn;
  TFileData& next = Add("next1");
  controller_->KelLoginInfo(-1, "Could not connect");
  platform::queue::PumpPending();
  EXPECT_EQ(downloadsOf("next1"), 1);

  next.State = fsDownloading;
  TFileData& starting = Add("start1", fsStarting);
  login_.State = asLoggingIn;
  controller_->KelLoginInfo(asVexa, {});
  EXPECT_EQ(downloadsOf("next1"), 2);
  EXPECT_EQ(downloadsOf("start1"), 1);
  EXPECT_EQ(starting.State, fsStarting);
}

}  // namespace
}  // namespace qv
