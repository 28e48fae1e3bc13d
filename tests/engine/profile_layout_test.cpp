// The file's bytes: header, account fields, the download list at byte 80, then the keys in their order.
#include <gtest/gtest.h>

#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "profile_test_util.h"
#include "support/test_env.h"

namespace {

using namespace qv;
using namespace qvtest;

// Built from the compile-time source directory, so the fixture is found whatever the working
// directory is.
const std::string kFixture = std::string(QVM_SOURCE_DIR) + "/tests/engine/fixtures/profile/defaults.profile";

// Default preferences with Folder pinned to a fixed path, because the default Folder follows the
// HOME variable and would otherwise differ from one machine to the next.
TPreferences FixturePreferences() {
  TPreferences p = DefaultPreferences();
  p.Folder = "/home/user/Quarvel";
  return p;
}

// The fixture was written by hand from the layout, not by this program.
TEST(ProfileLayout, DefaultsMatchTheFixtureByteForByte) {
  // Each test starts from fresh folders before any profile is encoded or read.
  UseFreshFolders();
  TDownloadManager manager;
  const std::string fixture = ReadBytes(kFixture);
  ASSERT_FALSE(fixture.empty());
  // An empty login, the pinned defaults, an empty manager's list and an empty upload list must
  // encode to exactly the fixture's bytes, with no byte added, dropped or reordered.
  EXPECT_EQ(EncodeProfile(TLoginInfo{}, FixturePreferences(), ListPartOf(manager), ""), fixture);

  TLoginInfo login;
  TPreferences p;
  std::string upload;
  // Reading starts from defaults, as start-up does, so a key the fixture lacked would show up as a
  // default value rather than as a missing field.
  SetDefaultPreferences(p, login);
  auto report = ReadProfile(kFixture, login, p, ListPartOf(manager), upload);
  EXPECT_EQ(report.Outcome, TProfileLoadReport::TOutcome::Read);
  auto expected = FieldsByKey(FixturePreferences());
  // The fixture, like every save, stores FirstTime as 0, so the read preferences differ from the
  // pinned defaults only in that field.
  expected["FirstTime"] = "0";
  EXPECT_EQ(FieldsByKey(p), expected);
}

TEST(ProfileLayout, KeysComeInTheirOrder) {
  UseFreshFolders();
  TLoginInfo login;
  login.State = asVexa;
  login.UserName = "alice";
  login.Password = "pw";
  login.SavePassword = true;
  TDownloadManager manager;
  manager.Add("abc123");
  std::ostringstream list;
  manager.SaveList(list);

  // The fixed layout is a 16-byte header at 0, a 32-byte user-name field at 16, a 32-byte password
  // field at 48, and the download list from byte 80.
  const std::string bytes = EncodeProfile(login, NonDefaultPreferences(), ListPartOf(manager), "up");
  EXPECT_EQ(bytes.substr(0, 16), Header());
  EXPECT_EQ(bytes.substr(16, 32), Field("alice"));
  EXPECT_EQ(bytes.substr(48, 32), Field("")) << "the password is stored protected, not in its field";
  EXPECT_EQ(bytes.substr(80, list.str().size()), list.str());

  std::vector<std::string> keys;
  // The key/value section begins right after the list, so the walk starts at 80 plus the list's
  // length, as written by SaveList above.
  for (const auto& k : WalkKeys(bytes, 80 + list.str().size())) keys.push_back(k.key);
  // This is the exact order a save writes. The proxy password goes under ProxyPasswordProtected,
  // and the account name and password come last, after the upload list key.
  const std::vector<std::string> expected{
      "Folder", "ThreadPerFile", "MaxDownloadFiles", "SegmentSize", "MaxDownloadSpeed", "UseProxy", "ProxyNode",
      "ProxyPort", "ProxyType", "ProxyUseAuthentification", "ProxyUser", "ProxyPasswordProtected", "BigIcon",
      "MainForm.X1", "MainForm.Y1", "MainForm.X2", "MainForm.Y2", "Indicator.Visible", "Indicator.AlphaBlend",
      "Indicator.X", "Indicator.Y", "ClipboardMonitor.Behavior", "ClipboardMonitor.AddOneLink", "Language",
      "UrlListColumns", "FileListColumns", "FirstTime", "FailCount", "Scheduler", "ExtendedAddMode",
      "NoMessageInTray", "FtpPassword", "UploadManager", "FtpThreads", "FtpForbiddenServers",
      "FtpRandomServerSelect", "FtpUseForbidden", "FtpSpeed", "FtpSafeMode", "AccountUserName", "AccountPassword"};
  EXPECT_EQ(keys, expected);
}

}  // namespace
