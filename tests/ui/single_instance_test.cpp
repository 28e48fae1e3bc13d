/*
 * Checks how a start decides whether it is the first instance and what a later start does instead.
 * A start that finds the instance mutex already held forwards each file parameter to the first
 * instance's window, then asks that window to come to the front. Each parameter travels as a
 * global atom named by its expanded full path, carried in an OpenFileMessage. After forwarding,
 * the later start sets the closing flag and switches to the second-instance title. A Receiver
 * window stands in for the first instance, and the fixture resets the folders, identity, closing
 * flag and title so that each test begins with no instance running.
 */
#include "ui/app/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/core/closing_flag.h"
#include "engine/service/identity.h"
#include "engine/service/messages.h"
#include "platform/atoms.h"
#include "platform/window.h"
#include "platform/sync.h"
#include "support/other_user.h"
#include "support/test_env.h"
#include "ui/common/error_display.h"
#include "support/wait_limit.h"

namespace qv {
namespace {

struct Received {
  platform::UINT msg;
  std::string name;  // the atom's name for a file hand-off
};

// A stand-in for the first instance's application window on this thread.
class Receiver {
 public:
  explicit Receiver(const std::string& title) {
    // The window procedure records every message in order. For an open-file message the WPARAM
    // carries the atom: its name is read and the atom is deleted at once, so a name still found in
    // the atom table means the receiver has not handled it yet.
    window_ = platform::CreateWindow(
        [this](platform::UINT msg, platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
          Received r{msg, {}};
          if (msg == OpenFileMessage()) {
            auto atom = static_cast<platform::ATOM>(w);
            // An atom that cannot be read is recorded under a placeholder, so the name checks fail
            // visibly instead of comparing an empty string.
            r.name = platform::GlobalGetAtomName(atom).value_or("<unreadable>");
            platform::GlobalDeleteAtom(atom);
          }
          got.push_back(r);
          return 0;
        },
        title);
  }
  ~Receiver() { platform::DestroyWindow(window_); }
  platform::HWND window() const { return window_; }
  std::vector<Received> got;

 private:
  platform::HWND window_ = 0;
};

// Every test starts from fresh folders, a new identity, no closing flag and the normal title.
// TearDown releases the mutex and restores the flag and title, so one test's claim on the instance
// never leaks into the next.
class SingleInstance : public testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    InitIdentity();
    SetClosing(false);
    SetApplicationTitle(kApplicationTitle);
  }
  void TearDown() override {
    // Without this release the next test's IsFirstInstance would find the mutex still held and
    // take the second-start path.
    ReleaseInstanceMutex();
    SetClosing(false);
    SetApplicationTitle(kApplicationTitle);
  }
};

// A relative parameter is joined to the base folder and normalised: "../c/d.qv" under "/base/x"
// becomes "/base/x/../c/d.qv", then "/base/c/d.qv". An absolute path keeps its own root and only
// loses its "." parts. A switch such as "-minimize" gets no special treatment and is expanded like
// a file name.
TEST_F(SingleInstance, ParametersAreExpandedToFullPaths) {
  struct Case {
    const char* param;
    const char* base;
    const char* full;
  } cases[] = {
      {"a.qv", "/base", "/base/a.qv"},
      {"../c/d.qv", "/base/x", "/base/c/d.qv"},
      {"./sub/./e.csv", "/base", "/base/sub/e.csv"},
      {"/abs/./f.qvlink", "/base", "/abs/f.qvlink"},
      {"-minimize", "/base", "/base/-minimize"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandToFullPath(c.param, c.base), c.full) << c.param;
}

TEST_F(SingleInstance, EachParameterGoesAsOneAtomInOrderAndLongOnesAreSkipped) {
  Receiver first("receiver");
  const std::string base = "/base";
  // "/base/" plus the name: exactly 255 characters is forwarded, 256 is not.
  const std::string fits(255 - base.size() - 1, 'f');
  // fits has 255 - 5 - 1 = 249 characters, so "/base/" plus it is 6 + 249 = 255; tooLong has 250,
  // giving 256.
  const std::string tooLong(256 - base.size() - 1, 'g');
  const std::vector<std::string> params = {"a.qv", tooLong, "sub/../b.csv", fits, "-minimize"};

  // The return value counts the forwarded parameters: five given, minus the 256-character one, is
  // 4. The rest keep their given order.
  EXPECT_EQ(SendParamsToFirstInstance(first.window(), params, base), 4);
  // The hand-offs are posted, not sent, so the receiver sees nothing until this thread's queue is
  // pumped.
  platform::queue::PumpPending();

  std::vector<std::string> names;
  for (const auto& r : first.got) {
    EXPECT_EQ(r.msg, OpenFileMessage());
    names.push_back(r.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"/base/a.qv", "/base/b.csv", "/base/" + fits, "/base/-minimize"}));
  // The skipped path was never turned into an atom, so nothing is left in the table for it.
  EXPECT_EQ(platform::GlobalFindAtom("/base/" + tooLong), 0);
}

// The three names differ only in letter case, and the expected list shows each arriving under its
// own spelling. Here the receiver reads its messages on a separate thread while the sender keeps
// running.
TEST_F(SingleInstance, PathsThatDifferOnlyInCaseEachArriveUnderTheirOwnName) {
  // The first instance reads its hand-offs on a thread of its own, as the running program does.
  std::atomic<platform::HWND> window{0};
  std::atomic<bool> stop{false};
  std::vector<std::string> names;
  // The window is created, pumped and destroyed on this thread, because it belongs to the thread
  // that made it. The loop pumps every 2 ms until stop is set. One last pump then takes anything
  // posted in between, and names is written only here, before the join.
  std::thread first([&] {
    Receiver receiver("receiver");
    window = receiver.window();
    while (!stop) {
      platform::queue::PumpPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    platform::queue::PumpPending();
    for (const auto& r : receiver.got) names.push_back(r.name);
  });
  {
    // The spin until the window exists is bounded, so a receiver thread that never starts fails
    // the test instead of hanging it.
    qvtest::TWaitLimit limit("the receiving thread's window");
    while (!window) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(SendParamsToFirstInstance(window, {"Movie.qv", "movie.qv", "MOVIE.qv"}, "/data"), 3);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The receiver deletes each atom as it reads it, so the lower-case name disappearing means that
  // hand-off was taken. The wait is capped at 10 seconds before the thread is told to stop.
  while (platform::GlobalFindAtom("/data/movie.qv") != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  // Joining is what makes names safe to read on this thread.
  qvtest::JoinWithin(first, "the receiving thread");
  EXPECT_EQ(names, (std::vector<std::string>{"/data/Movie.qv", "/data/movie.qv", "/data/MOVIE.qv"}));
}

// The first call takes the mutex. The second call, with two files, finds it held, so it returns
// false, sets the closing flag and switches to the second-instance title. It reaches the Receiver
// through that window's title, kApplicationTitle. The two paths arrive first, in order, and the
// activate request comes third.
TEST_F(SingleInstance, SecondStartForwardsItsParametersThenAsksForTheFront) {
  ASSERT_TRUE(IsFirstInstance({}));
  EXPECT_FALSE(IsClosing());
  Receiver first(kApplicationTitle);

  EXPECT_FALSE(IsFirstInstance({"/data/x.qv", "/data/y.csv"}));
  EXPECT_TRUE(IsClosing());
  EXPECT_EQ(ApplicationTitle(), kSecondInstanceTitle);

  platform::queue::PumpPending();
  ASSERT_EQ(first.got.size(), 3u);
  EXPECT_EQ(first.got[0].name, "/data/x.qv");
  EXPECT_EQ(first.got[1].name, "/data/y.csv");
  EXPECT_EQ(first.got[2].msg, KEL_ACTIVATE);
}

// With no window carrying the application title, the second start still returns false and closes.
// No atom for its file is left behind.
TEST_F(SingleInstance, SecondStartWithoutAWindowToFindEndsAllTheSame) {
  ASSERT_TRUE(IsFirstInstance({}));
  EXPECT_FALSE(IsFirstInstance({"/data/x.qv"}));
  EXPECT_TRUE(IsClosing());
  EXPECT_EQ(platform::GlobalFindAtom("/data/x.qv"), 0);
}

// Once the mutex is released, the next start counts as first again and does not set the closing
// flag.
TEST_F(SingleInstance, ReleasedMutexLetsTheNextStartBeFirst) {
  ASSERT_TRUE(IsFirstInstance({}));
  ReleaseInstanceMutex();
  EXPECT_TRUE(IsFirstInstance({}));
  EXPECT_FALSE(IsClosing());
}

// Another user holds the mutex name, so this process can neither take the mutex nor treat the
// holder as its first instance. Both starts are refused and set the closing flag. The guard error
// names the owning user, and the error display is called once per start. Nothing is forwarded, and
// the title stays unchanged.
TEST_F(SingleInstance, AMutexNameHeldBySomeoneElseStopsTheStartAndSaysWhy) {
  if (!qvtest::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  const std::string name = std::string("OnlyOne") + kApplicationTitle;
  ASSERT_FALSE(
      qvtest::SquatNamedObject([&] { return std::shared_ptr<void>(platform::NamedMutex::Create(name)); }).empty());
  std::vector<std::string> shown;
  SetErrorDisplay([&](const std::string& message) { shown.push_back(message); });
  // Neither start may take the profile: without the mutex nothing would keep the second one off it.
  for (int start = 0; start < 2; ++start) {
    // The flag is cleared before each start so that the IsClosing check reflects that start alone.
    SetClosing(false);
    EXPECT_FALSE(IsFirstInstance({"/data/x.qv"})) << start;
    EXPECT_TRUE(IsClosing());
    EXPECT_NE(InstanceGuardError().find("belongs to user " + qvtest::UserText(qvtest::kOtherUid) + ";"),
              std::string::npos)
        << InstanceGuardError();
  }
  // The display is cleared before shown goes out of scope, so a later call cannot write into a
  // dead vector.
  SetErrorDisplay({});
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].find("does not start"), std::string::npos) << shown[0];
  EXPECT_EQ(platform::GlobalFindAtom("/data/x.qv"), 0);  // nothing was forwarded anywhere
  EXPECT_EQ(ApplicationTitle(), kApplicationTitle);
}

}  // namespace
}  // namespace qv
