#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sys/stat.h>

#include "platform/desktop.h"
#include "platform/env.h"
#include "platform/guid.h"
#include "support/test_env.h"

using namespace platform;

namespace {

class Recorder : public DesktopBackend {
 public:
  std::vector<std::string> calls;
  bool Open(const std::string& p) override { return calls.push_back("open " + p), true; }
  bool Reveal(const std::string& p) override { return calls.push_back("reveal " + p), true; }
  bool Suspend() override { return calls.push_back("suspend"), false; }
  bool PowerOff() override { return calls.push_back("poweroff"), true; }
};

TEST(DesktopTest, EveryCallGoesThroughTheReplaceableBackend) {
  auto recorder = std::make_shared<Recorder>();
  auto real = SetDesktopBackend(recorder);
  ASSERT_NE(real, nullptr);
  EXPECT_TRUE(DesktopOpen("http://quarvel.test/files/abc"));
  EXPECT_TRUE(DesktopReveal("/home/u/Quarvel/a b.rar"));
  EXPECT_FALSE(DesktopSuspend());
  EXPECT_TRUE(DesktopPowerOff());
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"open http://quarvel.test/files/abc",
                                                       "reveal /home/u/Quarvel/a b.rar", "suspend", "poweroff"}));
  EXPECT_EQ(SetDesktopBackend(nullptr), recorder);  // nullptr brings the real desktop back
  EXPECT_NE(SetDesktopBackend(real), recorder);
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
