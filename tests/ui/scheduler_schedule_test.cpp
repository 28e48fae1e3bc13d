// The scheduler, the action after downloads and the connection state with a fake clock, fake power
// calls and a fake confirmation: nothing here suspends the machine.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <regex>

#include "engine/core/texts.h"
#include "engine/download/file_data.h"
#include "engine/log/log.h"
#include "support/test_env.h"
#include "ui/scheduler/schedule.h"
#include "ui/scheduler/scheduler.h"

namespace qv {
namespace {

constexpr double Hm(int h, int m) { return (h * 60 + m) / 1440.0; }
enum { Mon, Tue, Wed, Thu, Fri, Sat, Sun };

TEST(Schedule, TextForms) {
  struct Case {
    const char* text;
    TSchedule schedule;
  };
  const Case cases[] = {
      {"127,540,1020", {127, Hm(9, 0), Hm(17, 0)}},
      {"31,1320,360", {31, Hm(22, 0), Hm(6, 0)}},
      {"64,0,0", {64, 0, 0}},
      {"0,0,0", {0, 0, 0}},
      {"", {0, 0, 0}},
      {"1,2,3,4", {0, 0, 0}},              // more than three parts: nothing
      {"255,60,120", {127, Hm(1, 0), Hm(2, 0)}},  // the day mask keeps its low 7 bits
      {"-3,60,120", {0, Hm(1, 0), Hm(2, 0)}},
      {"x,60,120", {0, Hm(1, 0), Hm(2, 0)}},
      {"5,1440,-1", {5, 0, 0}},             // 1440 or more, or negative: midnight
      {"5,abc,", {5, 0, 0}},
      {"5", {5, 0, 0}},
      {"$7F, 60,120", {127, Hm(1, 0), Hm(2, 0)}},
      {"5,60 ,120", {5, 0, Hm(2, 0)}},
      // One sign at most, digits only after it, 64 bits at most.
      {"--127,60,120", {0, Hm(1, 0), Hm(2, 0)}},
      {"+-127,60,120", {0, Hm(1, 0), Hm(2, 0)}},
      {"$-7F,60,120", {0, Hm(1, 0), Hm(2, 0)}},
      {"--9223372036854775808,0,0", {0, 0, 0}},
      {"-9223372036854775808,0,0", {0, 0, 0}},
      {"9223372036854775807,--60,+120", {127, 0, Hm(2, 0)}},
      {"9223372036854775808,60,120", {0, Hm(1, 0), Hm(2, 0)}},
      {"+5,-$0,$78", {5, 0, Hm(2, 0)}},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToSchedule(c.text), c.schedule) << c.text;

  EXPECT_EQ(ScheduleToText({127, Hm(9, 0), Hm(17, 0)}), "127,540,1020");
  EXPECT_EQ(ScheduleToText({0, 0, 0}), "0,0,0");
  // Halves go to the even neighbour.
  EXPECT_EQ(ScheduleToText({1, 0.5 / 1440, 1.5 / 1440}), "1,0,2");
  EXPECT_EQ(MinutesToTime(720), 0.5);
  EXPECT_EQ(MinutesToTime(1440), 0);
  EXPECT_EQ(MinutesToTime(-1), 0);
  EXPECT_EQ(TimeToText(Hm(9, 5)), "9:05");
  EXPECT_EQ(TimeToText(Hm(0, 0)), "0:00");
  EXPECT_EQ(TimeToText(Hm(23, 59)), "23:59");
}

TEST(Schedule, ReadingATimeField) {
  EXPECT_EQ(ParseTimeText("9:05"), Hm(9, 5));
  EXPECT_EQ(ParseTimeText(" 9:05"), Hm(9, 5));
  EXPECT_EQ(ParseTimeText("23:59"), Hm(23, 59));
  EXPECT_EQ(ParseTimeText("0:00"), 0.0);
  for (const char* bad : {"24:00", "12:60", "9", "", ":", "a:10", "9:-1", "1 2:00", "9:5x"})
    EXPECT_FALSE(ParseTimeText(bad).has_value()) << bad;
}

TEST(Schedule, WindowPredicate) {
  struct Case {
    const char* text;
    int day;
    double time;
    bool open;
  };
  const Case cases[] = {
      {"127,540,1020", Wed, Hm(8, 59), false},
      {"127,540,1020", Wed, Hm(9, 0), true},
      {"127,540,1020", Wed, Hm(17, 0), true},
      {"127,540,1020", Wed, Hm(17, 1), false},
      // Across midnight: the day's own bit decides, so Friday night runs on, Saturday morning does not.
      {"31,1320,360", Mon, Hm(23, 0), true},
      {"31,1320,360", Tue, Hm(5, 0), true},
      {"31,1320,360", Tue, Hm(12, 0), false},
      {"31,1320,360", Fri, Hm(23, 30), true},
      {"31,1320,360", Sat, Hm(3, 0), false},
      {"64,0,0", Sun, Hm(0, 0), true},
      {"64,0,0", Sun, Hm(13, 0), true},
      {"64,0,0", Sun, Hm(23, 59), true},
      {"64,0,0", Sat, Hm(13, 0), false},
      {"64,600,600", Sun, Hm(3, 0), true},  // equal times: the whole day
      {"0,0,0", Mon, Hm(12, 0), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsScheduleOpen(TextToSchedule(c.text), c.day, c.time), c.open) << c.text << " " << c.day;
}

class SchedulerTest : public testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    TSchedulerHooks& h = s.Hooks;
    h.ScheduleText = [this] { return schedule; };
    h.Clock = [this] { return clock; };
    h.QueueItems = [this] {
      std::vector<TFileData*> v;
      for (auto& item : items) v.push_back(item.get());
      return v;
    };
    h.PauseItems = [this](const std::vector<TFileData*>& list) {
      for (TFileData* item : list) {
        item->State = fsPaused;
        paused.push_back(item->FileId);
      }
    };
    h.PostCheckJob = [this] { ++checkJobs; };
    h.SetShutdownImage = [this](int image) { images.push_back(image); };
    h.ShowShutdownMode = [this](int mode) { shownMode = mode; };
    // Answered at once, unless the test holds the answer to give it later.
    h.ConfirmShutdown = [this](bool sleep, std::function<void(bool)> reply) {
      asked.push_back(sleep);
      events.push_back("confirm");
      if (holdAnswer)
        pendingAnswer = std::move(reply);
      else
        reply(answer);
    };
    h.WithdrawConfirmation = [this] {
      events.push_back("withdraw");
      pendingAnswer = nullptr;
    };
    h.SaveBeforePowerOff = [this] { events.push_back("save"); };
    h.PowerCall = [this](int mode, std::function<void(const platform::PowerResult&)> done) {
      events.push_back(mode == smSleep ? "suspend" : "poweroff");
      const platform::PowerResult result{powerWorks, powerWorks ? "" : "Call failed: Access denied"};
      if (holdPowerCall)
        pendingPower = [done, result] { done(result); };
      else
        done(result);
    };
    h.ShowWarning = [this](const std::string& text) { warnings.push_back(text); };
    h.ShowError = [this](const std::string& text) { errors.push_back(text); };
    h.StartProbe = [this] {
      ++probes;
      return true;
    };
    h.ConnectedChanged = [this](bool value) { connectedSeen.push_back(value); };
  }

  TFileData& Add(const std::string& id, TFileState state, bool scheduled) {
    items.push_back(std::make_unique<TFileData>(nullptr, id));
    items.back()->State = state;
    items.back()->Scheduled = scheduled;
    return *items.back();
  }
  void Ticks(int n, void (TScheduler::*check)()) {
    for (int i = 0; i < n; ++i) (s.*check)();
  }

  TScheduler s;
  std::string schedule = "127,540,1020";
  TClockReading clock{Wed, Hm(12, 0), 1000};
  std::vector<std::unique_ptr<TFileData>> items;
  std::vector<std::string> paused, warnings, errors, events;
  std::vector<int> images;
  std::vector<bool> asked, connectedSeen;
  int checkJobs = 0, shownMode = -1, probes = 0;
  bool answer = true, powerWorks = true;
  bool holdAnswer = false, holdPowerCall = false;
  std::function<void(bool)> pendingAnswer;
  std::function<void()> pendingPower;
};

TEST_F(SchedulerTest, StartedOutsideTheWindowHoldsScheduledItemsAtOnce) {
  clock.TimeOfDay = Hm(20, 0);
  TFileData& scheduled = Add("a", fsWaiting, true);
  TFileData& other = Add("b", fsWaiting, false);
  s.CheckScheduler();  // the first call acts at once
  EXPECT_EQ(s.InSchedulerWindow(), false);
  EXPECT_EQ(scheduled.State, fsPaused);
  EXPECT_EQ(other.State, fsWaiting);
  EXPECT_EQ(checkJobs, 1);
}

TEST_F(SchedulerTest, ActsOnlyWhenTheWindowOpensOrClosesEverySixtyTicks) {
  clock.TimeOfDay = Hm(8, 58);
  TFileData& item = Add("a", fsWaiting, true);
  s.CheckScheduler();
  EXPECT_EQ(item.State, fsPaused);
  clock.TimeOfDay = Hm(9, 0);
  Ticks(59, &TScheduler::CheckScheduler);
  EXPECT_EQ(item.State, fsPaused);  // not yet the 60th tick
  s.CheckScheduler();
  EXPECT_EQ(item.State, fsWaiting);
  EXPECT_EQ(s.InSchedulerWindow(), true);
  EXPECT_EQ(checkJobs, 2);  // one for the hold, one for the release

  // Marked while the window is open: runs on, and is paused only when the window closes. One the user
  // paused stays paused while the window stays open.
  TFileData& late = Add("b", fsDownloading, true);
  TFileData& held = Add("h", fsPaused, true);
  Ticks(60, &TScheduler::CheckScheduler);
  EXPECT_EQ(late.State, fsDownloading);
  EXPECT_EQ(held.State, fsPaused);
  clock.TimeOfDay = Hm(17, 1);
  Ticks(60, &TScheduler::CheckScheduler);
  EXPECT_EQ(late.State, fsPaused);
  EXPECT_EQ(item.State, fsPaused);

  // Marked while the window is closed: runs on until the window closes again.
  TFileData& closedMark = Add("c", fsDownloading, true);
  Ticks(60, &TScheduler::CheckScheduler);
  EXPECT_EQ(closedMark.State, fsDownloading);
}

TEST_F(SchedulerTest, SuspendPausesEveryActiveStateThroughThePauseOfTheQueue) {
  clock.TimeOfDay = Hm(10, 0);
  s.CheckScheduler();
  TFileData& waiting = Add("w", fsWaiting, true);
  TFileData& allocating = Add("al", fsAllocating, true);
  TFileData& starting = Add("st", fsStarting, true);
  TFileData& downloading = Add("dl", fsDownloading, true);
  TFileData& checking = Add("ck", fsCheckAndQueue, true);
  TFileData& error = Add("er", fsError, true);
  s.SuspendScheduled();
  EXPECT_EQ(paused, (std::vector<std::string>{"w", "al", "st", "dl"}));
  for (TFileData* item : {&waiting, &allocating, &starting, &downloading}) EXPECT_EQ(item->State, fsPaused);
  EXPECT_EQ(checking.State, fsCheckAndQueue);
  EXPECT_EQ(error.State, fsError);

  // Resume lets only scheduled paused items go.
  TFileData& manual = Add("m", fsPaused, false);
  s.ResumeScheduled();
  EXPECT_EQ(waiting.State, fsWaiting);
  EXPECT_EQ(downloading.State, fsWaiting);
  EXPECT_EQ(manual.State, fsPaused);
}

TEST_F(SchedulerTest, SchedulerCommandMarksItems) {
  TFileData& a = Add("a", fsWaiting, false);
  TFileData& b = Add("b", fsPaused, false);
  s.SetScheduled({&a, &b}, true);
  EXPECT_TRUE(a.Scheduled && b.Scheduled);
  s.SetScheduled({&a}, false);
  EXPECT_FALSE(a.Scheduled);
}

TEST_F(SchedulerTest, SleepIsRefusedWhenNothingIsActive) {
  Add("a", fsPaused, false);
  Add("b", fsCheckAndHold, false);
  s.ShutdownSleepActionExecute();
  s.ShutdownOffActionExecute();
  EXPECT_EQ(warnings, (std::vector<std::string>{Text("SCanNotSwitchSleep"), Text("SCanNotSwitchShutdown")}));
  EXPECT_EQ(s.ShutdownMode(), smNone);

  // An item still being checked before it queues counts as a download to come.
  Add("c", fsCheckAndQueue, false);
  s.ShutdownSleepActionExecute();
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_EQ(s.ShutdownMode(), smSleep);
}

TEST_F(SchedulerTest, SleepIsOfferedAtTheThirtySecondTestAfterTheLastItemAndSavesFirst) {
  TFileData& item = Add("a", fsDownloading, false);
  s.ShutdownSleepActionExecute();
  EXPECT_EQ(s.ShutdownMode(), smSleep);
  EXPECT_EQ(shownMode, smSleep);
  EXPECT_TRUE(asked.empty());  // still downloading
  item.State = fsDone;
  Ticks(29, &TScheduler::CheckShutdown);
  EXPECT_TRUE(asked.empty());
  s.CheckShutdown();
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_EQ(events, (std::vector<std::string>{"confirm", "save", "suspend"}));
  EXPECT_EQ(s.ShutdownMode(), smNone);
  EXPECT_EQ(shownMode, smNone);
  // The panel animates 24..26 while a mode is set and shows 27 without one.
  EXPECT_EQ(images.back(), 27);
  EXPECT_EQ(images[0], 24);
  EXPECT_EQ(images[1], 25);
  EXPECT_EQ(images[2], 26);
  EXPECT_EQ(images[3], 24);
}

TEST_F(SchedulerTest, CancelSwitchesTheModeOffAndIsNotAskedAgain) {
  Add("a", fsDownloading, false);
  s.ShutdownOffActionExecute();
  items[0]->State = fsError;
  answer = false;
  Ticks(30, &TScheduler::CheckShutdown);
  EXPECT_EQ(asked, std::vector<bool>{false});
  EXPECT_EQ(s.ShutdownMode(), smNone);
  Ticks(120, &TScheduler::CheckShutdown);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(events, std::vector<std::string>{"confirm"});
}

TEST_F(SchedulerTest, ARefusedPowerCallShowsTheSystemsReasonAndResetsTheMode) {
  Add("a", fsDownloading, false);
  s.ShutdownOffActionExecute();
  items[0]->State = fsDone;
  powerWorks = false;
  Ticks(30, &TScheduler::CheckShutdown);
  EXPECT_EQ(events, (std::vector<std::string>{"confirm", "save", "poweroff"}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Call failed: Access denied"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("shut down"), std::string::npos) << errors[0];
  EXPECT_EQ(s.ShutdownMode(), smNone);
}

TEST_F(SchedulerTest, TheTicksGoOnWhileTheQuestionIsOpenAndTheQueueIsLookedAtAgainBeforeTheCall) {
  TFileData& item = Add("a", fsDownloading, false);
  s.ShutdownSleepActionExecute();
  item.State = fsDone;
  holdAnswer = true;
  Ticks(30, &TScheduler::CheckShutdown);
  ASSERT_TRUE(s.Confirming());
  // The countdown runs beside the tick: further checks return at once, asking nothing twice, and the
  // panel's image keeps moving.
  const std::size_t imagesBefore = images.size();
  Ticks(40, &TScheduler::CheckShutdown);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(images.size(), imagesBefore + 40);

  // A download started during the countdown: the end of the countdown does not cut it off.
  TFileData& late = Add("b", fsDownloading, false);
  pendingAnswer(true);
  EXPECT_FALSE(s.Confirming());
  EXPECT_EQ(events, std::vector<std::string>{"confirm"});
  EXPECT_EQ(s.ShutdownMode(), smSleep);

  // Once it has finished, the next test asks again and the computer sleeps.
  holdAnswer = false;
  Ticks(30, &TScheduler::CheckShutdown);
  EXPECT_EQ(asked.size(), 1u);  // still downloading
  late.State = fsDone;
  Ticks(30, &TScheduler::CheckShutdown);
  EXPECT_EQ(events, (std::vector<std::string>{"confirm", "confirm", "save", "suspend"}));
  EXPECT_EQ(s.ShutdownMode(), smNone);
}

TEST_F(SchedulerTest, ThePowerCallAnswersLaterAndNothingAsksMeanwhile) {
  Add("a", fsDownloading, false);
  s.ShutdownSleepActionExecute();
  items[0]->State = fsDone;
  holdPowerCall = true;
  Ticks(30, &TScheduler::CheckShutdown);
  ASSERT_TRUE(s.PowerCallRunning());
  EXPECT_EQ(s.ShutdownMode(), smSleep);
  Ticks(60, &TScheduler::CheckShutdown);
  EXPECT_EQ(asked.size(), 1u);
  pendingPower();
  EXPECT_FALSE(s.PowerCallRunning());
  EXPECT_EQ(s.ShutdownMode(), smNone);
  EXPECT_TRUE(errors.empty());
}

TEST_F(SchedulerTest, ChangingTheModeWithdrawsTheOpenQuestion) {
  Add("a", fsDownloading, false);
  s.ShutdownSleepActionExecute();
  items[0]->State = fsDone;
  holdAnswer = true;
  Ticks(30, &TScheduler::CheckShutdown);
  auto late = pendingAnswer;
  s.ShutdownNoneActionExecute();
  EXPECT_EQ(events, (std::vector<std::string>{"confirm", "withdraw"}));
  EXPECT_FALSE(s.Confirming());
  // An answer that still arrives changes nothing, also once the mode is set again and asked anew.
  late(true);
  EXPECT_EQ(events, (std::vector<std::string>{"confirm", "withdraw"}));
  EXPECT_EQ(s.ShutdownMode(), smNone);
  Add("b", fsDownloading, false);
  s.ShutdownSleepActionExecute();
  items[1]->State = fsDone;
  Ticks(30, &TScheduler::CheckShutdown);
  ASSERT_TRUE(s.Confirming());
  late(true);
  EXPECT_TRUE(s.Confirming());
  EXPECT_EQ(events, (std::vector<std::string>{"confirm", "withdraw", "confirm"}));
  pendingAnswer(false);
  EXPECT_EQ(s.ShutdownMode(), smNone);
}

TEST_F(SchedulerTest, ModeSetAfterTheQueueEmptiedAsksAtOnceOnlyIfSomethingWasActive) {
  // Switching on tests at once: with the last item just finished, the question comes right away.
  TFileData& item = Add("a", fsWaiting, false);
  s.ShutdownSleepActionExecute();
  EXPECT_TRUE(asked.empty());
  item.State = fsDone;
  answer = false;
  s.SetShutdownMode(smSleep);
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(SchedulerTest, ConnectionProbeAfterQuietSpellOneAtATime) {
  // The first check, 15 ticks after start, probes: nothing was heard yet.
  Ticks(14, &TScheduler::CheckConnection);
  EXPECT_EQ(probes, 0);
  s.CheckConnection();
  EXPECT_EQ(probes, 1);
  // Still running: no second probe.
  clock.Seconds += 15;
  Ticks(15, &TScheduler::CheckConnection);
  EXPECT_EQ(probes, 1);
  s.KelConnectionLost(0);
  EXPECT_FALSE(s.Connected());
  EXPECT_EQ(connectedSeen, std::vector<bool>{false});
  // Any loader message marks the connection present again and starts a quiet spell.
  s.NoteActivity();
  EXPECT_TRUE(s.Connected());
  clock.Seconds += 3;
  Ticks(15, &TScheduler::CheckConnection);
  EXPECT_EQ(probes, 1);
  clock.Seconds += 5;
  Ticks(15, &TScheduler::CheckConnection);
  EXPECT_EQ(probes, 2);
  s.KelConnectionLost(1);
  EXPECT_TRUE(s.Connected());
  // A loader message while connected starts a quiet spell of its own, which lasts 5 seconds.
  s.NoteActivity();
  clock.Seconds += 4.5;
  Ticks(15, &TScheduler::CheckConnection);
  EXPECT_EQ(probes, 2);
  clock.Seconds += 0.5;
  Ticks(15, &TScheduler::CheckConnection);
  EXPECT_EQ(probes, 3);
  // A probe that finds the network again starts one too.
  s.KelConnectionLost(0);
  clock.Seconds += 10;
  s.KelConnectionLost(1);
  clock.Seconds += 3;
  Ticks(15, &TScheduler::CheckConnection);
  EXPECT_EQ(probes, 3);
}

// A request that got no answer asks for a look at once, neither waiting for the 15-tick rhythm nor for
// a quiet spell, but never beside a probe already on its way; every answer is passed on, also one that
// changes nothing.
TEST_F(SchedulerTest, ALookAtTheConnectionNowStartsOneProbeAndPassesEveryAnswerOn) {
  std::vector<bool> answers;
  s.Hooks.ProbeAnswered = [&](bool reachable) { answers.push_back(reachable); };
  s.NoteActivity();  // just heard from the service
  EXPECT_TRUE(s.CheckConnectionNow());
  EXPECT_EQ(probes, 1);
  EXPECT_TRUE(s.CheckConnectionNow());
  Ticks(15, &TScheduler::CheckConnection);
  EXPECT_EQ(probes, 1);
  s.KelConnectionLost(1);
  EXPECT_TRUE(s.Connected());
  EXPECT_TRUE(s.CheckConnectionNow());
  EXPECT_EQ(probes, 2);
  s.KelConnectionLost(0);
  EXPECT_FALSE(s.Connected());
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
  // No probe could start: nothing is on its way.
  s.Hooks.StartProbe = [] { return false; };
  EXPECT_FALSE(s.CheckConnectionNow());
}

// The connection state's own lines, under TESTCONN: off in the program, turned on here to read them.
TEST_F(SchedulerTest, TheConnectionStateLogsItsChangesTheLossReportsAndEachProbe) {
  std::mutex lock;
  std::vector<std::string> lines;
  SetLogEnabled(LOG_TESTCONN, true);
  SetLogListener([&](LogCategory category, const std::string& line) {
    if (category != LOG_TESTCONN) return;
    const std::string head = "Type = TESTCONN: ";
    std::lock_guard guard(lock);
    lines.push_back(line.substr(line.find(head) + head.size()));
  });
  Ticks(15, &TScheduler::CheckConnection);  // nothing heard yet: a probe
  s.KelConnectionLost(1);                   // reachable, and connected already: no change
  s.KelConnectionLost(0);
  s.KelConnectionLost(0);
  s.NoteActivity();
  s.NoteActivity();
  SetLogListener({});
  SetLogEnabled(LOG_TESTCONN, false);

  ASSERT_EQ(lines.size(), 7u);
  const std::vector<std::string> head(lines.begin(), lines.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::string>{"Run check connect thread\r\n", "KEL_CONNECTION_LOST event 1\r\n",
                                            "KEL_CONNECTION_LOST event 0\r\n", "SetConnected(False)\r\n",
                                            "KEL_CONNECTION_LOST event 0\r\n", "SetConnected(True)\r\n"}));
  EXPECT_TRUE(std::regex_match(lines[6], std::regex("LastReconnect = \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\r\n"))) << lines[6];
}

TEST_F(SchedulerTest, AProbeThatNeverAnswersDoesNotBlockForEver) {
  Ticks(15, &TScheduler::CheckConnection);
  EXPECT_EQ(probes, 1);
  clock.Seconds += TScheduler::kProbeGiveUpSeconds + 1;
  Ticks(15, &TScheduler::CheckConnection);
  EXPECT_EQ(probes, 2);
}

}  // namespace
}  // namespace qv
