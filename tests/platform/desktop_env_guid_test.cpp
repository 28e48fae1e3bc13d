#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/desktop.h"
#include "platform/env.h"
#include "platform/guid.h"
#include "platform/window.h"
#include "support/test_env.h"
#include "support/wait_limit.h"

using namespace platform;

namespace {

class Recorder : public DesktopBackend {
 public:
  std::vector<std::string> calls;
  bool Open(const std::string& p, TLateFailure) override { return calls.push_back("open " + p), true; }
  bool Reveal(const std::string& p, TLateFailure) override { return calls.push_back("reveal " + p), true; }
  PowerResult Suspend() override { return calls.push_back("suspend"), PowerResult{false, "refused"}; }
  PowerResult PowerOff() override { return calls.push_back("poweroff"), PowerResult{true, ""}; }
};

TEST(DesktopTest, EveryCallGoesThroughTheReplaceableBackend) {
  auto recorder = std::make_shared<Recorder>();
  auto real = SetDesktopBackend(recorder);
  ASSERT_NE(real, nullptr);
  EXPECT_TRUE(DesktopOpen("http://quarvel.test/files/abc"));
  EXPECT_TRUE(DesktopReveal("/home/u/Quarvel/a b.rar"));
  EXPECT_EQ(DesktopSuspend().Reason, "refused");
  EXPECT_TRUE(DesktopPowerOff().Done);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"open http://quarvel.test/files/abc",
                                                       "reveal /home/u/Quarvel/a b.rar", "suspend", "poweroff"}));
  EXPECT_EQ(SetDesktopBackend(nullptr), recorder);  // nullptr brings the real desktop back
  EXPECT_NE(SetDesktopBackend(real), recorder);
}

// Stand-ins for the logind tools in a folder that is the whole PATH, so the real tools never run (the
// tests run as root: a real suspend would reach the machine).
class LogindTools : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = qvtest::MakeTempDir("tools");
    if (const char* path = std::getenv("PATH")) oldPath_ = path;
    setenv("PATH", folder_.c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }
  // A tool that notes its arguments, then runs `body` (shell).
  void Tool(const std::string& name, const std::string& body) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> '" << folder_ << "/" << name << ".ran'\n" << body << "\n";
    chmod(path.c_str(), 0755);
  }
  std::string Ran(const std::string& name) const {
    std::ifstream in(folder_ + "/" + name + ".ran");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string folder_, oldPath_;
};

TEST_F(LogindTools, ToolsAreTriedInTurnAndTheirOwnWordsSayWhyNot) {
  // busctl is refused, dbus-send is not installed, systemctl says two lines: the last one is its reason.
  Tool("busctl", "echo 'Call failed: Access denied' >&2; exit 1");
  Tool("systemctl", "echo 'Warning: something' >&2; echo 'Failed to connect to bus: Host is down' >&2; exit 1");
  PowerResult r = CallLogind("Suspend", std::chrono::seconds(20));
  EXPECT_FALSE(r.Done);
  EXPECT_EQ(r.Reason, "busctl: Call failed: Access denied\nsystemctl: Failed to connect to bus: Host is down");
  EXPECT_EQ(Ran("busctl"),
            "call org.freedesktop.login1 /org/freedesktop/login1 org.freedesktop.login1.Manager Suspend b true\n");
  EXPECT_EQ(Ran("systemctl"), "suspend\n");

  // The first tool that succeeds ends the call.
  Tool("dbus-send", "exit 0");
  r = CallLogind("PowerOff", std::chrono::seconds(20));
  EXPECT_TRUE(r.Done);
  EXPECT_EQ(r.Reason, "");
  EXPECT_EQ(Ran("dbus-send"),
            "--system --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 "
            "org.freedesktop.login1.Manager.PowerOff boolean:true\n");
  EXPECT_EQ(Ran("systemctl"), "suspend\n");  // not asked again

  // A tool that says nothing is reported by its exit code.
  Tool("busctl", "exit 3");
  Tool("dbus-send", "exit 4");
  Tool("systemctl", "exit 5");
  EXPECT_EQ(CallLogind("PowerOff", std::chrono::seconds(20)).Reason,
            "busctl: ended with code 3\ndbus-send: ended with code 4\nsystemctl: ended with code 5");
}

TEST_F(LogindTools, NoToolInstalledIsSaid) {
  const PowerResult r = CallLogind("Suspend", std::chrono::seconds(20));
  EXPECT_FALSE(r.Done);
  EXPECT_EQ(r.Reason, "none of busctl, dbus-send and systemctl is installed");
}

TEST_F(LogindTools, AToolThatDoesNotAnswerIsGivenUpAtTheLimit) {
  Tool("busctl", "exec /bin/sleep 60");
  Tool("dbus-send", "exit 0");
  const auto start = std::chrono::steady_clock::now();
  const PowerResult r = CallLogind("Suspend", std::chrono::milliseconds(300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(r.Done);
  EXPECT_EQ(r.Reason, "busctl: no answer within 300 ms");
  // Its request may still reach the system: no other tool asks again.
  EXPECT_EQ(Ran("dbus-send"), "");
}

// An opener (xdg-open) that is still busy when its call answers and gives up later: the caller hears of
// the failure afterwards, on its own thread, and the call never waits for it.
TEST_F(LogindTools, AnOpenersLateFailureIsToldLaterOnTheCallingThread) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    const char* delay;  // seconds before the opener ends
    const char* end;    // how it ends
    bool answer;        // what the call answers
    bool toldLate;      // whether the late failure is told
  };
  const Case cases[] = {
      {"fails at once", "0", "exit 3", false, false},
      {"opens at once", "0", "exit 0", true, false},
      {"gives up late", "0.6", "exit 4", true, true},
      {"opens late", "0.6", "exit 0", true, false},
      {"is killed late", "0.6", "kill -9 $$", true, true},
      {"fails after the watch ended (a handler's own end)", "2", "exit 4", true, false},
  };
  const std::string ended = folder_ + "/opener.ended";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(ended.c_str());
    Tool("opener", std::string("/bin/sleep ") + c.delay + "\n/bin/touch '" + ended + "'\n" + c.end);
    int told = 0;
    std::thread::id toldOn;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunOpener({"opener", "/home/u/Quarvel"}, 200ms, 1500ms,
                        [&] {
                          ++told;
                          toldOn = std::this_thread::get_id();
                        }),
              c.answer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_EQ(told, 0);
    // The opener's end, then a few of the watch's looks after it (it looks every tenth of a second).
    const auto limit = std::chrono::steady_clock::now() + qvtest::kWaitLimit;
    while (access(ended.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < limit) queue::PumpOnce(20ms);
    ASSERT_EQ(access(ended.c_str(), F_OK), 0)
        << "waited " << qvtest::SecondsText(qvtest::kWaitLimit) << " for the opener to end";
    const auto settled = std::chrono::steady_clock::now() + 600ms;
    while (std::chrono::steady_clock::now() < settled) queue::PumpOnce(20ms);
    EXPECT_EQ(told, c.toldLate ? 1 : 0);
    if (told) {
      EXPECT_EQ(toldOn, std::this_thread::get_id());
    }
  }
  std::string expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) expected += "/home/u/Quarvel\n";
  EXPECT_EQ(Ran("opener"), expected);
}

TEST(EnvTest, FoldersFollowTheEnvironment) {
  const auto& f = qvtest::UseFreshFolders();
  EXPECT_EQ(DataDir(), f.home);
  EXPECT_EQ(RuntimeDir(), f.runtime);
  EXPECT_EQ(RegistryFile(), f.registry);

  const std::string base = qvtest::MakeTempDir("env");
  setenv("QVM_HOME", (base + "/new/home").c_str(), 1);
  setenv("QVM_RUNTIME_DIR", (base + "/new/run").c_str(), 1);
  unsetenv("QVM_REGISTRY");
  EXPECT_EQ(DataDir(), base + "/new/home");
  EXPECT_EQ(RegistryFile(), base + "/new/home/registry.db");
  EXPECT_EQ(RuntimeDir(), base + "/new/run");
  struct stat st{};
  ASSERT_EQ(stat((base + "/new/run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  unsetenv("QVM_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", (base + "/xdg").c_str(), 1);
  EXPECT_EQ(RuntimeDir(), base + "/xdg/qv-manager");
  unsetenv("QVM_HOME");
  setenv("HOME", (base + "/user").c_str(), 1);
  EXPECT_EQ(DataDir(), base + "/user/.config/qv-manager");
  // Leave the process as the other tests expect it.
  setenv("QVM_HOME", f.home.c_str(), 1);
  setenv("QVM_RUNTIME_DIR", f.runtime.c_str(), 1);
  setenv("QVM_REGISTRY", f.registry.c_str(), 1);
}

TEST(GuidTest, TextFormRoundTripsAndGuidsDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    GUID g = NewGuid();
    std::string text = GuidToString(g);
    ASSERT_EQ(text.size(), 38u);
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text[15], '4');  // version 4
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(GuidFromString(text), g);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 1000u);
  GUID known{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(GuidToString(known), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(GuidFromString("{01234567-89ab-cdef-0123-456789abcdef}"), known);
  for (const char* bad : {"", "01234567-89AB-CDEF-0123-456789ABCDEF", "{01234567-89AB-CDEF-0123-456789ABCDEG}",
                          "{01234567-89AB-CDEF+0123-456789ABCDEF}", "{01234567-89AB-CDEF-0123-456789ABCDEF}x"})
    EXPECT_FALSE(GuidFromString(bad).has_value()) << bad;
}

}  // namespace
