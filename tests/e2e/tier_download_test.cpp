// Downloads against the service emulator seen from the account tier and the one-second timer: losing
// premium while a download starts, the free user's service wait counted down by the timer until the
// item starts and completes with a tray balloon, the timer's segment-map flush that a program
// killed mid-download resumes from, and a service that goes away mid-download and comes back.
#include <QLabel>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "engine/download/archive_check.h"
#include "engine/core/byte_count.h"
#include "engine/service/messages.h"
#include "engine/download/download_manager.h"
#include "engine/service/quarvel.h"
#include "engine/core/texts.h"
#include "engine/log/log.h"
#include "tier_fixture.h"
#include "ui/scheduler/scheduler_side.h"
#include "ui/commands/second_timer.h"
#include "ui/account/vexa_forms.h"
#include "support/files.h"

namespace qv {
namespace {

using qvtest::ReadFile;

class TierDownload : public qvtest::TierForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("e2e_tier_download_test");
    nlohmann::json config = qvtest::Emulator::DefaultConfig();
    config["files"].push_back({{"id", "wait1"}, {"name", "wait1.bin"}, {"size", 9000}, {"seed", 3},
                               {"page", "limit_interval"}, {"intervalSeconds", 3}});
    config["files"].push_back({{"id", "slow5"}, {"name", "slow5.bin"}, {"size", 240000}, {"seed", 5},
                               {"rateLimit", 60000}});
    config["files"].push_back({{"id", "lost6"}, {"name", "lost6.bin"}, {"size", 400000}, {"seed", 6},
                               {"rateLimit", 100000}});
    StartEmulator(config);
    MakeForm();
    // Counts the archive checks of finished files, so that a test ends only after the check's
    // answer arrived (a message still queued for a closed window would be lost with its record).
    form->Messages().Bind(KEL_RAR_TEST_RESULT, [this](platform::WPARAM w, platform::LPARAM) {
      std::unique_ptr<TRarMessageArg> arg(reinterpret_cast<TRarMessageArg*>(w));
      ++archiveChecks;
      return platform::LRESULT{0};
    });
    folder = qvtest::MakeTempDir("downloads");
    Side().Preferences.Folder = folder;
    form->Commands()->AddTrayIcon();
  }
  void LogIn(const std::string& user) {
    AnswerLogin(user, user, true);
    Tier().LoginActionExecute();
    ASSERT_TRUE(RunUntil([&] { return Side().Login.State != asLoggingIn; }));
    if (Tier().NoVexaForm().isVisible()) Tier().NoVexaForm().reject();
  }
  TFileData* Add(const std::string& id) {
    EXPECT_TRUE(Side().AddLink(id));
    Side().Controller().PostCheckInfo();
    return Side().Manager().FindById(id);
  }
  std::string folder;
  int archiveChecks = 0;

  // The service goes away while a premium download runs (its process killed) and comes back on the
  // same port. `probeFirst`: the program's own connection check sees the loss before the stall restart
  // runs; otherwise the stall restart comes first, while the program still counts itself connected.
  void LoseTheServiceMidDownload(bool probeFirst);
};

void TierDownload::LoseTheServiceMidDownload(bool probeFirst) {
  // The streams' lines: which libcurl failures ended them, and whether a transfer lacked its address.
  std::mutex linesLock;
  std::vector<std::string> lines;
  SetLogListener([&](LogCategory, const std::string& line) {
    if (line.find("FAIL: ErrorCode=") == std::string::npos && line.find("No usable link") == std::string::npos)
      return;
    std::lock_guard lock(linesLock);
    lines.push_back(line);
  });
  struct Unlisten {
    ~Unlisten() { SetLogListener({}); }
  } unlisten;
  auto failures = [&](const std::string& what) {
    std::lock_guard lock(linesLock);
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(what) != std::string::npos; });
  };
  // The connection check's quiet spell is counted on this clock, so the test decides when it has passed.
  TScheduler& scheduler = form->Scheduler()->Scheduler();
  double seconds = 1000;
  scheduler.Hooks.Clock = [&seconds] {
    TClockReading reading = LocalClock();
    reading.Seconds = seconds;
    return reading;
  };
  struct RestoreClock {
    TScheduler& scheduler;
    ~RestoreClock() { scheduler.Hooks.Clock = [] { return LocalClock(); }; }
  } restoreClock{scheduler};
  TSecondTimer& timer = form->Commands()->Timer();
  LogIn("vexa");
  ASSERT_EQ(Side().Login.State, asVexa);
  Side().Preferences.ThreadPerFile = 2;
  TFileData* item = Add("lost6");
  std::vector<TFileState> states;
  auto note = [&] {
    if (states.empty() || states.back() != item->State) states.push_back(item->State);
  };
  ASSERT_TRUE(RunUntil([&] {
    note();
    return item->State == fsDownloading && item->DoneSegments * 4 >= item->SegmentCount();
  })) << "the download did not reach a quarter";

  emulator->killProcess();
  ASSERT_TRUE(RunUntil([&] {
    note();
    return item->ThreadCount == 0;
  })) << "the streams did not stop when the service went away";
  EXPECT_EQ(item->State, fsDownloading);
  EXPECT_GT(item->RestCycle, 0);  // it rests before its streams are started again

  if (probeFirst) {
    seconds += 10;
    for (int i = 0; i < TScheduler::kConnectionPeriod; ++i) timer.Tick();
    ASSERT_TRUE(RunUntil([&] { return !form->Connected; })) << "the connection check did not see the loss";
  }
  // The stall restart: a new start that logs in first, and the login gets no answer.
  const std::int32_t before = item->Generation;
  for (int i = 0; i < 60 && item->Generation == before; ++i) timer.Tick();
  ASSERT_NE(item->Generation, before) << "no stall restart within 60 ticks";
  note();
  ASSERT_TRUE(RunUntil([&] {
    note();
    return item->State != fsStarting && !scheduler.ProbeRunning();
  })) << "the restart's login and the connection check did not end";
  note();
  EXPECT_EQ(item->State, fsDownloading) << item->ErrorText;
  EXPECT_FALSE(form->Connected);
  EXPECT_EQ(Side().Controller().ActiveCount(), 1);

  // While the service is away the rest cycle starts streams again; they go to the item's link and find
  // nobody there.
  for (int i = 0; i < 120 && failures("ErrorCode=7") == 0; ++i) {
    timer.Tick();
    RunUntil([&] {
      note();
      return false;
    }, 20);
  }
  EXPECT_TRUE(RunUntil([&] {
    note();
    return failures("ErrorCode=7") > 0;
  })) << "no stream started while the service was away found the server gone";

  emulator->restart();
  // The next restart (by the stall check or the rest cycle) finds the service and the item goes on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (item->State != fsDone && std::chrono::steady_clock::now() < deadline) {
    timer.Tick();
    RunUntil([&] {
      note();
      return item->State == fsDone;
    }, 100);
  }
  note();
  ASSERT_EQ(item->State, fsDone) << "the item did not finish after the service came back";
  EXPECT_EQ(failures("ErrorCode=3"), 0);
  EXPECT_EQ(failures("No usable link"), 0);
  // Downloading throughout, but for the restarts' page walks; never an error.
  EXPECT_EQ(std::count(states.begin(), states.end(), fsError), 0);
  EXPECT_EQ(states.back(), fsDone);
  EXPECT_TRUE(RunUntil([&] { return archiveChecks == 1; }));
  const std::string whole = ReadFile(folder + "/lost6.bin");
  const auto reply = emulator->request("GET", "/get/lost6/lost6.bin", {}, "dl1." + emulator->webHost());
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(whole.size(), 400000u);
  EXPECT_TRUE(reply.body == whole);
}

TEST_F(TierDownload, LosingPremiumWhileADownloadStartsNeverHoldsTheStreamAndShowsOneNotice) {
  LogIn("vexa");
  ASSERT_EQ(Side().Login.State, asVexa);
  // The service takes the account's premium away; its download page now asks a free user to wait.
  emulator->configure({{"accounts", {{{"login", "vexa"}, {"password", "vexa"}, {"tier", "free"}}}},
                       {"files", {{{"id", "abc12"}, {"name", "a.rar"}, {"size", 2048}, {"seed", 12},
                                   {"pageFor", {{"free", "limit_interval"}}}, {"intervalSeconds", 30}}}}});
  TFileState stateWhenNoticeShown = fsInvalidUrl;
  TFileData* item = Add("abc12");
  bool streamWentOn = false;
  answer = [&](const std::string& text, int buttons) {
    if (text == "Vexa lost!") {
      // While the notice is open (a modal box runs the event loop), the stream that reported the loss
      // goes on: its start report arrives and is handled.
      streamWentOn = RunUntil([&] { return Side().Manager().FindById("abc12")->State == fsWaiting; }, 10000);
      stateWhenNoticeShown = Side().Manager().FindById("abc12")->State;
    }
    return (buttons & mbYes) ? mbYes : mbOK;
  };
  ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
  RunUntil([] { return false; }, 300);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Vexa lost!");
  EXPECT_EQ(boxes[0].Icon, TBoxIcon::Warning);
  EXPECT_TRUE(streamWentOn);
  EXPECT_EQ(stateWhenNoticeShown, fsWaiting);
  EXPECT_EQ(item->State, fsWaiting);
  EXPECT_EQ(Side().Login.State, asFree);
  EXPECT_EQ(Title(), "Quarvel Filemanager:free user mode - Release " + AppVersion());
  EXPECT_EQ(Panel(0), "logged as vexa");
  EXPECT_EQ(Side().Controller().ActiveCount(), 0);
}

TEST_F(TierDownload, TheFreeUsersWaitIsCountedDownByTheTimerAndThenTheItemStartsAndCompletes) {
  // The loader's own fixed delay before a guest's download is not what this test is about.
  SetSleepFunction([](std::chrono::milliseconds) {});
  struct Restore {
    ~Restore() { SetSleepFunction({}); }
  } restore;
  TFileData* item = Add("wait1");
  ASSERT_TRUE(RunUntil([&] { return Side().Controller().ServiceWait; }));
  EXPECT_EQ(item->State, fsWaiting);
  EXPECT_EQ(Side().Controller().ServiceWaitSeconds, 3);
  TSecondTimer& timer = form->Commands()->Timer();
  timer.Tick();
  EXPECT_EQ(Panel(2), FormatWaitText(2));
  // The service lets the user download now.
  emulator->configure({{"files", {{{"id", "wait1"}, {"name", "wait1.bin"}, {"size", 9000}, {"seed", 3}}}}});
  timer.Tick();
  EXPECT_EQ(item->State, fsWaiting);  // nothing starts while the wait lasts
  timer.Tick();
  EXPECT_EQ(Side().Controller().ServiceWaitSeconds, 0);
  EXPECT_FALSE(Side().Controller().ServiceWait);
  ASSERT_TRUE(RunUntil([&] { return item->State == fsDone; }));
  EXPECT_EQ(ReadFile(folder + "/wait1.bin").size(), 9000u);
  EXPECT_TRUE(RunUntil([&] { return archiveChecks == 1; }));
  const auto& balloons = form->Commands()->Tray().Balloons();
  ASSERT_FALSE(balloons.empty());
  EXPECT_EQ(balloons.back().Text, TextFmt("STrayFileDownloadComplete", {"wait1.bin"}));
  EXPECT_EQ(balloons.back().Title, "Quarvel");
  if (!TTrayIcon::Available()) {
    // No tray on this desktop: the balloon shows inside the main window.
    auto* shown = form->findChild<QLabel*>("TrayBalloon");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().contains("wait1.bin"));
  }
}

TEST_F(TierDownload, TheTimerFlushesTheSegmentMapSoAKilledProgramResumesFromIt) {
  LogIn("vexa");
  Side().Preferences.ThreadPerFile = 2;
  TFileData* item = Add("slow5");
  ASSERT_TRUE(RunUntil([&] { return item->State == fsDownloading && item->DoneSegments >= 8; }));
  TSecondTimer& timer = form->Commands()->Timer();
  for (int i = 0; i < 25; ++i) timer.Tick();
  EXPECT_EQ(Panel(1).rfind("D: ", 0), 0u);
  EXPECT_NE(Panel(1).rfind("D: n/a", 0), 0u);
  // Let more data arrive without a flush, then flush on the 26th tick and keep what a kill would leave:
  // the file as it is at that moment (no message is handled in between).
  ASSERT_TRUE(RunUntil([&] { return item->DoneSegments >= 20 || item->State != fsDownloading; }));
  ASSERT_EQ(item->State, fsDownloading);
  timer.Tick();
  const std::vector<bool> flushed = item->Bits;
  const std::string killed = qvtest::MakeTempDir("killed") + "/slow5.bin.qv";
  std::filesystem::copy_file(item->TempFileName, killed);
  const auto flushedCount = std::count(flushed.begin(), flushed.end(), true);
  ASSERT_GT(flushedCount, 0);
  ASSERT_LT(flushedCount, static_cast<long>(flushed.size()));

  ASSERT_TRUE(RunUntil([&] { return item->State == fsDone; }, 30000));
  const std::string whole = ReadFile(folder + "/slow5.bin");
  ASSERT_EQ(whole.size(), 240000u);
  EXPECT_TRUE(RunUntil([&] { return archiveChecks == 1; }));

  // The next start opens the partial file: its map is the flushed one, and every segment it marks
  // holds the file's bytes.
  TDownloadManager restarted;
  TFileData& resumed = restarted.OpenQvFile(killed);
  EXPECT_EQ(resumed.Bits, flushed);
  const std::string partial = ReadFile(killed);
  for (std::size_t i = 0; i < flushed.size(); ++i) {
    if (!flushed[i]) continue;
    const std::size_t offset = i * static_cast<std::size_t>(resumed.SegmentSize);
    const std::size_t length = std::min<std::size_t>(resumed.SegmentSize, whole.size() - offset);
    ASSERT_EQ(partial.compare(offset, length, whole, offset, length), 0) << "segment " << i;
  }
}

TEST_F(TierDownload, PauseAndStartFromTheCommandsResumeTheDownloadToTheSameBytes) {
  LogIn("vexa");
  Side().Preferences.ThreadPerFile = 2;
  TFileData* item = Add("slow5");
  ASSERT_TRUE(RunUntil([&] { return item->State == fsDownloading && item->DoneSegments >= 6; }));
  Select(form->UrlList(), {0});
  form->RefreshActions();
  ASSERT_TRUE(form->Action("PauseAction")->isEnabled());
  form->Action("PauseAction")->trigger();
  EXPECT_EQ(item->State, fsPaused);
  // The streams stop at their next segment; nothing more is written while paused.
  RunUntil([] { return false; }, 600);
  const int written = item->DoneSegments;
  RunUntil([] { return false; }, 600);
  EXPECT_EQ(item->DoneSegments, written);
  EXPECT_EQ(item->State, fsPaused);
  EXPECT_EQ(Side().Controller().ActiveCount(), 0);

  form->RefreshActions();
  ASSERT_TRUE(form->Action("StartAction")->isEnabled());
  form->Action("StartAction")->trigger();
  ASSERT_TRUE(RunUntil([&] { return item->State == fsDone; }, 30000));
  EXPECT_TRUE(RunUntil([&] { return archiveChecks == 1; }));
  const std::string whole = ReadFile(folder + "/slow5.bin");
  ASSERT_EQ(whole.size(), 240000u);
  // The same bytes the service serves (a fresh copy through the emulator's plain HTTP client).
  const auto reply = emulator->request("GET", "/get/slow5/slow5.bin", {}, "dl1." + emulator->webHost());
  ASSERT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body == whole);
}

// The same loss gives the same outcome whichever comes first: the program's own look at its
// connection, or the stall restart whose login gets no answer.
TEST_F(TierDownload, AServiceThatGoesAwayMidDownloadLeavesTheItemDownloadingUntilItComesBack) {
  LoseTheServiceMidDownload(true);
}

TEST_F(TierDownload, AStallRestartBeforeTheConnectionCheckGivesTheSameOutcome) { LoseTheServiceMidDownload(false); }

}  // namespace
}  // namespace qv
