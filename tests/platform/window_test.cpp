/*
 * Tests for the message-window layer, each on fresh folders. A window belongs to the thread that
 * creates it, and its handler runs when that thread pumps. A send from the owner thread is a
 * direct call. A send from another thread blocks until the owner handles it and yields the
 * handler's result, or yields no answer once the window is destroyed or the queue shuts down. The
 * tests also cover per-sender ordering of mixed posts and sends, record ownership, coalesced
 * timers, nested pumping, quit codes, registered message numbers and title lookup. PumpUntil
 * bounds every wait, so a hang fails instead of blocking.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/test_env.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
};

// Pumps the calling thread until `done` holds or a generous limit passes (a hang fails, never blocks).
template <class Pred>
bool PumpUntil(Pred done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    queue::PumpOnce(10ms);
  }
  return true;
}

TEST_F(WindowTest, CrossThreadSendReturnsHandlerResultOnlyAfterHandling) {
  std::atomic<bool> returned{false};
  // Starts true so that the later EXPECT_FALSE proves the handler actually ran and ran before the
  // worker's send returned.
  bool returnedSeenByHandler = true;
  HWND w = CreateWindow([&](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    returnedSeenByHandler = returned.load();
    // Encodes all three arguments: msg 1, wp 2, lp 3 give 1 + 20 + 300 = 321, so a swapped or
    // dropped argument changes the answer.
    return static_cast<LRESULT>(msg + wp * 10 + static_cast<WPARAM>(lp) * 100);
  });
  std::optional<LRESULT> answer;
  std::thread worker([&] {
    answer = SendMessage(w, 1, 2, 3);
    returned = true;
  });
  std::this_thread::sleep_for(20ms);  // the worker must still be blocked: nobody pumped yet
  EXPECT_FALSE(returned.load());
  // Only this thread owns the window, so pumping here is what serves the worker's blocked send.
  EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_FALSE(returnedSeenByHandler);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, 321);
  DestroyWindow(w);
}

TEST_F(WindowTest, SendOnOwnerThreadIsADirectCall) {
  int calls = 0;
  // The first call gives ++calls = 1, plus wp 40, so the answer is 41, and calls stays 1 because
  // no message was queued.
  HWND w = CreateWindow([&](UINT, WPARAM wp, LPARAM) -> LRESULT { return ++calls + static_cast<LRESULT>(wp); });
  EXPECT_EQ(SendMessage(w, WM_USER, 40, 0), 41);
  EXPECT_EQ(calls, 1);
  DestroyWindow(w);
}

TEST_F(WindowTest, MessagesFromEachSenderKeepTheirOrder) {
  // With i % 7 == 0 as the send case, each sender makes 286 sends (i = 0, 7, ..., 1995) and 1714
  // posts.
  constexpr int kSenders = 4, kPerSender = 2000;
  std::vector<std::vector<int>> seen(kSenders);
  HWND w = CreateWindow([&](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    // The message number tells which sender it came from; the test relies on handlers running only
    // on this pumping thread, so the vectors take no lock.
    seen[msg - WM_USER].push_back(static_cast<int>(wp));
    // Sends get lp (5) back as their answer; posts pass 0 and their result is not used.
    return lp;
  });
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int s = 0; s < kSenders; ++s) {
    workers.emplace_back([&, s] {
      for (int i = 0; i < kPerSender; ++i) {
        // Posts and sends mixed: a send must not overtake the posts queued before it.
        if (i % 7 == 0)
          EXPECT_EQ(SendMessage(w, WM_USER + s, i, 5), 5);
        else
          EXPECT_TRUE(PostMessage(w, WM_USER + s, i, 0));
      }
      ++finished;
    });
  }
  // Waits for both conditions, because a worker can finish its loop while its last posts are still
  // queued.
  EXPECT_TRUE(PumpUntil([&] {
    if (finished < kSenders) return false;
    for (auto& s : seen)
      if (s.size() < kPerSender) return false;
    return true;
  }));
  for (auto& t : workers) t.join();
  for (auto& s : seen) {
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kPerSender));
    // Each sender's list must read 0..1999 in order, so no send overtook an earlier post and
    // nothing was lost or doubled.
    for (int i = 0; i < kPerSender; ++i) ASSERT_EQ(s[i], i);
  }
  DestroyWindow(w);
}

TEST_F(WindowTest, SendToAGoneWindowReturnsNoAnswerAtOnce) {
  HWND w = CreateWindow([](UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
  DestroyWindow(w);
  EXPECT_FALSE(IsWindow(w));
  // Starts with a value so that has_value() false shows the send really stored an empty answer.
  std::optional<LRESULT> answer = 7;
  // Sent from another thread so the cross-thread path is tested, not the direct owner call.
  std::thread([&] { answer = SendMessage(w, WM_USER, 0, 0); }).join();
  EXPECT_FALSE(answer.has_value());
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  // A zero handle is refused the same way as a destroyed one.
  EXPECT_FALSE(SendMessage(0, WM_USER, 0, 0).has_value());
}

// Nobody pumps here, so only DestroyWindow can release the worker's send.
TEST_F(WindowTest, WindowDestroyedWhileSenderWaitsReleasesTheSender) {
  HWND w = CreateWindow([](UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
  std::atomic<bool> started{false};
  std::optional<LRESULT> answer = 7;
  std::thread worker([&] {
    started = true;
    answer = SendMessage(w, WM_USER, 0, 0);
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(10ms);  // let the send reach the queue
  DestroyWindow(w);
  worker.join();
  EXPECT_FALSE(answer.has_value());
}

// The owner thread never pumps, so the early send can only end through BeginShutdown. The owner
// keeps the window alive until the late send has returned, which proves the late refusal comes
// from shutdown and not from destruction.
TEST_F(WindowTest, ShutdownReleasesWaitingSendersAndRefusesNewOnes) {
  std::optional<LRESULT> early = 7, late = 7;
  std::atomic<bool> ownerReady{false}, shutDown{false}, earlyQueued{false};
  HWND w = 0;
  std::thread owner([&] {
    w = CreateWindow([](UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
    ownerReady = true;
    while (!earlyQueued) std::this_thread::yield();
    std::this_thread::sleep_for(10ms);
    queue::BeginShutdown();
    shutDown = true;
    while (late == 7) std::this_thread::sleep_for(1ms);
    DestroyWindow(w);
  });
  while (!ownerReady) std::this_thread::yield();
  std::thread sender([&] {
    earlyQueued = true;
    early = SendMessage(w, WM_USER, 0, 0);
  });
  // Returns only once shutdown has released the early sender.
  sender.join();
  while (!shutDown) std::this_thread::yield();
  late = SendMessage(w, WM_USER, 0, 0);
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  owner.join();
  EXPECT_FALSE(early.has_value());
  EXPECT_FALSE(late.has_value());
}

TEST_F(WindowTest, SendRacingDestructionGetsAnAnswerOrNoAnswerNeverAHang) {
  // 300 rounds vary the timing: 0 to 4 pending passes before destruction (round % 5) and a yield
  // on every third round.
  for (int round = 0; round < 300; ++round) {
    HWND w = CreateWindow([](UINT, WPARAM wp, LPARAM) -> LRESULT { return static_cast<LRESULT>(wp) + 1; });
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, refused{0};
    std::thread worker([&] {
      for (WPARAM i = 0; !stop; ++i) {
        auto r = SendMessage(w, WM_USER, i, 0);
        if (r) {
          // Each answer must match the wp it was sent with, so no answer belongs to another send.
          EXPECT_EQ(*r, static_cast<LRESULT>(i) + 1);
          ++answered;
        } else {
          ++refused;
          break;  // the window is gone for good
        }
      }
    });
    // Serves whatever sends are waiting at that moment, so some rounds answer several sends before
    // destruction and some none.
    for (int i = 0; i < round % 5; ++i) queue::PumpPending();
    if (round % 3 == 0) std::this_thread::yield();
    DestroyWindow(w);
    stop = true;
    worker.join();
    EXPECT_FALSE(IsWindow(w));
  }
}

// Record counts its live instances, so the test sees whether each posted record is destroyed
// exactly once, whether or not a handler ran.
TEST_F(WindowTest, DroppedRecordsAreFreed) {
  struct Record {
    std::atomic<int>* alive;
    explicit Record(std::atomic<int>* a) : alive(a) { ++*alive; }
    ~Record() { --*alive; }
  };
  std::atomic<int> alive{0};
  HWND w = CreateWindow([](UINT, WPARAM wp, LPARAM) -> LRESULT {
    // The handler takes ownership of the pointer carried in wp and deletes it on return.
    std::unique_ptr<Record> adopted(reinterpret_cast<Record*>(wp));
    return 0;
  });
  std::thread([&] {
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(PostRecord(w, WM_USER, std::make_unique<Record>(&alive)));
  }).join();
  EXPECT_EQ(alive.load(), 10);
  // PumpPending returns how many messages it handled: all 10 records, each freed by the handler.
  EXPECT_EQ(queue::PumpPending(), 10u);
  EXPECT_EQ(alive.load(), 0);
  // Posted on the owner thread and never pumped, so only destruction can free these five.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(PostRecord(w, WM_USER, std::make_unique<Record>(&alive)));
  DestroyWindow(w);  // never handled: the queue frees them
  EXPECT_EQ(alive.load(), 0);
  // A post to a destroyed window is refused, and the record handed over is still freed, as alive
  // staying 0 shows.
  EXPECT_FALSE(PostRecord(w, WM_USER, std::make_unique<Record>(&alive)));
  EXPECT_EQ(alive.load(), 0);
}

TEST_F(WindowTest, TimersDeliverThroughTheOwnersQueueWithoutPilingUp) {
  int ticks = 0;
  std::thread::id handlerThread;
  HWND w = CreateWindow([&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg == WM_TIMER && wp == 7) {
      ++ticks;
      handlerThread = std::this_thread::get_id();
    }
    return 0;
  });
  // Timer id 7 every 2 ms; the handler counts only WM_TIMER with that id.
  ASSERT_TRUE(SetTimer(w, 7, 2ms));
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 1; }));
  // Timer messages are handled on the thread that pumps, not on a timer thread.
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  const int beforeIdle = ticks;
  std::this_thread::sleep_for(40ms);  // many intervals pass while nobody pumps
  queue::PumpPending();
  EXPECT_LE(ticks - beforeIdle, 1);  // at most one WM_TIMER was waiting, however many intervals passed
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 4; }));
  EXPECT_TRUE(KillTimer(w, 7));
  // The second kill fails because the timer is already gone.
  EXPECT_FALSE(KillTimer(w, 7));
  const int atKill = ticks;
  // About 25 ms of pumping after the kill must add no ticks, so no WM_TIMER stayed queued.
  for (int i = 0; i < 5; ++i) queue::PumpOnce(5ms);
  EXPECT_EQ(ticks, atKill);
  DestroyWindow(w);
  // A gone window cannot get a timer.
  EXPECT_FALSE(SetTimer(w, 1, 1ms));
}

// The posted WM_USER starts a handler that pumps itself; the worker's WM_USER+1 send must be
// served by that inner pump while the outer handler is still running.
TEST_F(WindowTest, NestedPumpInsideAHandlerServesSends) {
  bool nestedDone = false;
  std::atomic<bool> sendServed{false};
  HWND w = CreateWindow([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) {  // a "modal dialog": pumps until the worker's send has been served
      EXPECT_TRUE(PumpUntil([&] { return sendServed.load(); }));
      nestedDone = true;
    } else if (msg == WM_USER + 1) {
      sendServed = true;
      return 42;
    }
    return 0;
  });
  PostMessage(w, WM_USER, 0, 0);
  std::optional<LRESULT> answer;
  std::thread worker([&] { answer = SendMessage(w, WM_USER + 1, 0, 0); });
  // A single outer pump handles the post; everything else happens inside its handler.
  queue::PumpOnce(1s);
  worker.join();
  EXPECT_TRUE(nestedDone);
  EXPECT_EQ(answer, 42);
  DestroyWindow(w);
}

// The test thread owns a and sends to b on another thread, and b's handler sends back to a. Both
// answers depend on the blocked sender serving sends to its own windows while it waits.
TEST_F(WindowTest, ASenderThatOwnsWindowsServesSendsWhileItWaits) {
  // A sends to B's window, whose handler sends back to A's window: no deadlock.
  HWND a = CreateWindow([](UINT, WPARAM wp, LPARAM) -> LRESULT { return static_cast<LRESULT>(wp) * 2; });
  std::atomic<HWND> b{0};
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    // For wp 20, a answers 40 and b adds 1, so the test expects 41; -1 + 1 = 0 would mean a
    // refused.
    b = CreateWindow([&](UINT, WPARAM wp, LPARAM) -> LRESULT { return SendMessage(a, WM_USER, wp, 0).value_or(-1) + 1; });
    while (!stop) queue::PumpOnce(5ms);
    DestroyWindow(b);
  });
  while (!b) std::this_thread::yield();
  EXPECT_EQ(SendMessage(b, WM_USER, 20, 0), 41);
  stop = true;
  owner.join();
  DestroyWindow(a);
}

TEST_F(WindowTest, QuitEndsTheLoopWithItsCode) {
  HWND w = CreateWindow([](UINT msg, WPARAM, LPARAM) -> LRESULT {
    // The handler asks the loop to end with code 3.
    if (msg == WM_CLOSE) queue::PostQuitMessage(3);
    return 0;
  });
  // Posted from another thread and joined, so the message is queued before Run starts.
  std::thread([&] { PostMessage(w, WM_CLOSE, 0, 0); }).join();
  // Run handles the queued WM_CLOSE and returns the quit code.
  EXPECT_EQ(queue::Run(), 3);
  DestroyWindow(w);
}

TEST_F(WindowTest, RegisteredMessagesAreStableAndCaseBlind) {
  UINT a = RegisterWindowMessage("QV-KEL-OPEN-URL");
  UINT b = RegisterWindowMessage("QV-KEL-UPLOAD-FILES");
  // Registered numbers must fall in 0xC000..0xFFFF.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_NE(a, b);
  // Names match whatever their case, and the same name gives the same number again.
  EXPECT_EQ(RegisterWindowMessage("qv-kel-open-url"), a);
  EXPECT_EQ(RegisterWindowMessage("QV-KEL-UPLOAD-FILES"), b);
  // An empty name gets no number.
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST_F(WindowTest, TitledWindowsAreFoundByTitle) {
  HWND w = CreateWindow([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; }, "QV Manager");
  EXPECT_EQ(FindWindow("QV Manager"), w);
  // Title lookup ignores case.
  EXPECT_EQ(FindWindow("qv manager"), w);
  EXPECT_EQ(GetWindowTitle(w), "QV Manager");
  SetWindowTitle(w, "Please kill me");
  // After a title change the old title no longer finds the window.
  EXPECT_EQ(FindWindow("QV Manager"), 0u);
  EXPECT_EQ(FindWindow("Please kill me"), w);
  DestroyWindow(w);
  EXPECT_EQ(FindWindow("Please kill me"), 0u);
}

}  // namespace
