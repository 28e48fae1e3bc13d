/*
 * Checks that SetDefaultPreferences overwrites every named preference and the login's SavePassword
 * and State, starting from non-default values, so that nothing set before survives. It also checks
 * the Scheduler and login names it leaves empty. Further tests cover the ProxyTypeIndex mapping
 * from a stored proxy type to a row of the three-entry ProxyTypes table, and that TLanguage keeps
 * its display name and file path.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/profile/preferences.h"
#include "support/test_env.h"
#include "profile_test_util.h"

namespace {

using namespace qv;

TEST(Preferences, DefaultsFillEveryNamedField) {
  qvtest::UseFreshFolders();
  // The default Folder is built from HOME, so with this value it must come out as
  // "/home/tester/Quarvel".
  setenv("HOME", "/home/tester", 1);
  // Starting from non-default values shows that each field checked below is written by the
  // defaults, not left over.
  TPreferences p = qvtest::NonDefaultPreferences();
  TLoginInfo login;
  // Starts false so the later check proves the defaults turn SavePassword on.
  login.SavePassword = false;
  SetDefaultPreferences(p, login);

  auto f = qvtest::FieldsByKey(p);
  const std::map<std::string, std::string> expected{
      {"Folder", "/home/tester/Quarvel"},
      {"ThreadPerFile", "2"},
      {"MaxDownloadFiles", "3"},
      {"SegmentSize", "4096"},
      {"MaxDownloadSpeed", qvtest::Dbl(1e300)},
      {"UseProxy", "0"},
      {"Indicator.Visible", "1"},
      {"Indicator.AlphaBlend", "128"},
      {"Indicator.X", "-48"},
      {"Indicator.Y", "0"},
      {"BigIcon", "1"},
      {"MainForm.X1", "0"},
      {"MainForm.Y1", "0"},
      {"MainForm.X2", "700"},
      {"MainForm.Y2", "500"},
      {"ClipboardMonitor.Behavior", "2"},
      {"ClipboardMonitor.AddOneLink", "1"},
      {"Language", "default.lang"},
      {"UrlListColumns", ""},
      {"FileListColumns", ""},
      {"FirstTime", "1"},
      {"FailCount", "0"},
      {"ExtendedAddMode", "0"},
      {"NoMessageInTray", "0"},
      {"FtpPassword", ""},
      {"FtpThreads", "2"},
      {"FtpForbiddenServers", ""},
      {"FtpRandomServerSelect", "1"},
      {"FtpUseForbidden", "0"},
      {"FtpSpeed", ""},
      {"FtpSafeMode", "1"},
  };
  // at() throws if FieldsByKey lacks a key, so a field missing from the map fails the test instead
  // of being skipped.
  for (const auto& [key, value] : expected) EXPECT_EQ(f.at(key), value) << key;
  EXPECT_TRUE(login.SavePassword);
  EXPECT_EQ(login.State, asNotLoggedIn);
}

// A default-constructed preference set keeps an empty Scheduler, and the defaults put no user name
// or password into the login.
TEST(Preferences, SchedulerHasNoDefault) {
  TPreferences p;
  TLoginInfo login;
  SetDefaultPreferences(p, login);
  EXPECT_EQ(p.Scheduler, "");
  EXPECT_EQ(login.UserName, "");
  EXPECT_EQ(login.Password, "");
}

TEST(Preferences, ProxyTypeIndex) {
  // Each pair is a stored proxy type and its expected table row. 0 maps to row 0 (HTTP), 4 to row
  // 1 (SOCKS 4) and 5 to row 2 (SOCKS 5), while the unknown values 3, -1 and 1000 fall back to row
  // 0.
  const std::pair<std::int32_t, int> cases[] = {{0, 0}, {4, 1}, {5, 2}, {3, 0}, {-1, 0}, {1000, 0}};
  for (auto [value, row] : cases) EXPECT_EQ(ProxyTypeIndex(value), row) << value;
  ASSERT_EQ(ProxyTypes.size(), 3u);
  EXPECT_EQ(ProxyTypes[0].Name, "HTTP");
  EXPECT_EQ(ProxyTypes[1].Name, "SOCKS 4");
  EXPECT_EQ(ProxyTypes[2].Name, "SOCKS 5");
}

TEST(Preferences, LanguageEntryKeepsBothNames) {
  // The display name and the file path are kept apart, so a path that differs from the name is not
  // rebuilt from it.
  TLanguage language("Deutsch", "/opt/qv/lang/german.lang");
  EXPECT_EQ(language.Name, "Deutsch");
  EXPECT_EQ(language.FileName, "/opt/qv/lang/german.lang");
}

}  // namespace
