// Saving and loading the profile: every field, the account, the download list and the upload list come
// back; secrets never appear in the file's bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "engine/core/scrambler.h"
#include "platform/secrets.h"
#include "profile_test_util.h"
#include "support/test_env.h"

namespace {

using namespace qv;
using Outcome = TProfileLoadReport::TOutcome;

class ProfileRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    path_ = qvtest::MakeTempDir("profile") + "/qv-manager.profile";
  }

  void Save(const TLoginInfo& login, const TPreferences& p, const std::string& upload = {}) {
    TDownloadManager manager;
    WriteProfile(path_, login, p, ListPartOf(manager), upload);
  }

  // Loads into fresh defaults, as the start-up does.
  TProfileLoadReport Load(TLoginInfo& login, TPreferences& p, std::string& upload) {
    SetDefaultPreferences(p, login);
    TDownloadManager manager;
    return ReadProfile(path_, login, p, ListPartOf(manager), upload);
  }

  std::string path_;
};

TEST_F(ProfileRoundTrip, DefaultsComeBack) {
  TPreferences saved = qvtest::DefaultPreferences();
  Save(TLoginInfo{}, saved);

  TLoginInfo login;
  TPreferences loaded;
  std::string upload = "stale";
  auto report = Load(login, loaded, upload);
  EXPECT_EQ(report.Outcome, Outcome::Read);
  EXPECT_TRUE(report.Problems.empty());
  EXPECT_EQ(upload, "");

  auto expected = qvtest::FieldsByKey(saved);
  expected["FirstTime"] = "0";        // the first save ends the first start
  expected["Scheduler"] = "";         // stored as it was: empty
  EXPECT_EQ(qvtest::FieldsByKey(loaded), expected);
}

TEST_F(ProfileRoundTrip, EveryFieldAwayFromItsDefaultComesBack) {
  TPreferences saved = qvtest::NonDefaultPreferences();
  const std::string upload(std::string("upload list\0with a NUL and \xff bytes", 34));
  Save(TLoginInfo{}, saved, upload);

  TLoginInfo login;
  TPreferences loaded;
  std::string loadedUpload;
  auto report = Load(login, loaded, loadedUpload);
  EXPECT_EQ(report.Outcome, Outcome::Read);
  EXPECT_EQ(qvtest::FieldsByKey(loaded), qvtest::FieldsByKey(saved));
  EXPECT_EQ(loadedUpload, upload);
}

TEST_F(ProfileRoundTrip, FirstTimeIsStoredAsZeroEvenOnTheFirstSave) {
  TPreferences saved = qvtest::DefaultPreferences();
  ASSERT_TRUE(saved.FirstTime);
  Save(TLoginInfo{}, saved);
  TLoginInfo login;
  TPreferences loaded;
  std::string upload;
  Load(login, loaded, upload);
  EXPECT_FALSE(loaded.FirstTime);
}

TEST_F(ProfileRoundTrip, ProxyDisabledForgetsTheProxyFields) {
  TPreferences saved = qvtest::NonDefaultPreferences();
  saved.Proxy.Enabled = false;
  Save(TLoginInfo{}, saved);
  std::string bytes = qvtest::ReadBytes(path_);
  for (const char* key : {"ProxyNode", "ProxyPort", "ProxyType", "ProxyUser", "ProxyPassword"})
    EXPECT_EQ(bytes.find(key), std::string::npos) << key;

  TLoginInfo login;
  TPreferences loaded;
  std::string upload;
  Load(login, loaded, upload);
  EXPECT_FALSE(loaded.Proxy.Enabled);
  EXPECT_EQ(loaded.Proxy.Host, "");
  EXPECT_EQ(loaded.Proxy.Port, 0);
  EXPECT_EQ(loaded.Proxy.User, "");
  EXPECT_EQ(loaded.Proxy.Password, "");
}

TEST_F(ProfileRoundTrip, ProxyWithoutAuthenticationForgetsUserAndPassword) {
  TPreferences saved = qvtest::NonDefaultPreferences();
  saved.Proxy.UseAuthentication = false;
  Save(TLoginInfo{}, saved);
  TLoginInfo login;
  TPreferences loaded;
  std::string upload;
  Load(login, loaded, upload);
  EXPECT_EQ(loaded.Proxy.Host, saved.Proxy.Host);
  EXPECT_EQ(loaded.Proxy.Port, saved.Proxy.Port);
  EXPECT_FALSE(loaded.Proxy.UseAuthentication);
  EXPECT_EQ(loaded.Proxy.User, "");
  EXPECT_EQ(loaded.Proxy.Password, "");
}

struct CredentialCase {
  const char* name;
  TAccountState state;
  bool keep;  // KeepCredentials: the last login failed for lack of network
  bool savePassword;
  std::string userName;
  // expected after a load
  std::string loadedUser;
  std::string loadedPassword;
  bool loadedSavePassword;
};

TEST_F(ProfileRoundTrip, CredentialsByStateAndChoice) {
  const std::string longName(40, 'u');
  const std::string longPassword = "p-" + std::string(40, 'x') + "-end";
  const std::string utf8Name = "пользователь-с-длинным-именем";  // 2 bytes a letter: cut at 31 bytes
  const CredentialCase cases[] = {
      {"premium", asVexa, false, true, "alice", "alice", longPassword, true},
      {"free", asFree, false, true, "bob", "bob", longPassword, true},
      {"logging in", asLoggingIn, false, true, "carol", "carol", longPassword, true},
      {"not logged in", asNotLoggedIn, false, true, "dave", "", "", true},
      {"network failure keeps", asNotLoggedIn, true, true, "erin", "erin", longPassword, true},
      {"password not saved", asFree, false, false, "frank", "frank", "", false},
      {"long user name", asVexa, false, true, longName, longName, longPassword, true},
      {"multi-byte user name", asVexa, false, true, utf8Name, utf8Name, longPassword, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLoginInfo saved;
    saved.State = c.state;
    saved.KeepCredentials = c.keep;
    saved.SavePassword = c.savePassword;
    saved.UserName = c.userName;
    saved.Password = longPassword;
    Save(saved, qvtest::DefaultPreferences());

    // The fixed user-name field holds at most 31 bytes, cut on a character boundary.
    std::string bytes = qvtest::ReadBytes(path_);
    auto length = static_cast<unsigned char>(bytes[16]);
    EXPECT_LE(length, 31u);
    EXPECT_EQ(bytes.substr(17, length), c.loadedUser.substr(0, length));
    EXPECT_EQ(static_cast<unsigned char>(bytes[48]), 0u) << "the password field stays empty";

    TLoginInfo login;
    TPreferences loaded;
    std::string upload;
    login.SavePassword = true;
    EXPECT_EQ(Load(login, loaded, upload).Outcome, Outcome::Read);
    EXPECT_EQ(login.UserName, c.loadedUser);
    EXPECT_EQ(login.Password, c.loadedPassword);
    EXPECT_EQ(login.SavePassword, c.loadedSavePassword);
    EXPECT_EQ(login.State, asNotLoggedIn) << "the state is never stored";
  }
}

TEST_F(ProfileRoundTrip, SecretsNeverAppearInTheFileBytes) {
  TPreferences saved = qvtest::NonDefaultPreferences();
  TLoginInfo login;
  login.State = asVexa;
  login.UserName = "alice";
  login.Password = "account-secret-5d1e";
  login.SavePassword = true;
  Save(login, saved);

  std::string bytes = qvtest::ReadBytes(path_);
  for (const std::string& secret : {login.Password, saved.Proxy.Password, saved.FtpPassword}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    EXPECT_EQ(bytes.find(ScrambleText(secret)), std::string::npos) << "scrambled " << secret;
  }
  struct stat st{};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TLoginInfo back;
  TPreferences loaded;
  std::string upload;
  Load(back, loaded, upload);
  EXPECT_EQ(back.Password, login.Password);
  EXPECT_EQ(loaded.Proxy.Password, saved.Proxy.Password);
  EXPECT_EQ(loaded.FtpPassword, saved.FtpPassword);
}

// A profile of the earlier format kept the account and proxy passwords scrambled; they are read, and
// the next save stores them protected instead.
TEST_F(ProfileRoundTrip, OlderScrambledPasswordsAreReadAndReplaced) {
  using namespace qvtest;
  const std::string account = "old-account-pw";
  const std::string proxy = "old-proxy-pw";
  std::string bytes = Header() + Field("olduser") + Field(ScrambleText(account)) + Str("") +
                      Str("UseProxy") + Str("1") + Str("ProxyNode") + Str("10.0.0.1") +
                      Str("ProxyUseAuthentification") + Str("1") + Str("ProxyUser") + Str("pu") +
                      Str("ProxyPassword") + Str(ScrambleText(proxy));
  WriteBytes(path_, bytes);

  TLoginInfo login;
  TPreferences loaded;
  std::string upload;
  EXPECT_EQ(Load(login, loaded, upload).Outcome, Outcome::Read);
  EXPECT_EQ(login.UserName, "olduser");
  EXPECT_EQ(login.Password, account);
  EXPECT_TRUE(login.SavePassword);
  EXPECT_EQ(loaded.Proxy.Password, proxy);

  login.State = asFree;
  Save(login, loaded);
  std::string again = ReadBytes(path_);
  EXPECT_EQ(again.find(ScrambleText(account)), std::string::npos);
  EXPECT_EQ(again.find(ScrambleText(proxy)), std::string::npos);
  TLoginInfo login2;
  TPreferences loaded2;
  Load(login2, loaded2, upload);
  EXPECT_EQ(login2.Password, account);
  EXPECT_EQ(loaded2.Proxy.Password, proxy);
}

TEST_F(ProfileRoundTrip, DownloadListComesBackBetweenHeaderAndSettings) {
  TPreferences saved = qvtest::NonDefaultPreferences();
  {
    TDownloadManager manager;
    ASSERT_TRUE(manager.Add("abc123"));
    ASSERT_TRUE(manager.Add("srv2.def456"));
    TFileData& a = *manager.FindById("abc123");
    a.State = fsPaused;
    a.FileSize = 5000;
    a.Comment = "first";
    a.Url = "http://quarvel.test/abc123";
    a.FileName = "a.zip";
    a.LinkPassword = "filepw";
    TFileData& b = *manager.FindById("srv2.def456");
    b.State = fsDone;
    b.FileName = "b.rar";
    b.Scheduled = true;
    WriteProfile(path_, TLoginInfo{}, saved, ListPartOf(manager), "uploads");
  }
  TDownloadManager manager;
  TLoginInfo login;
  TPreferences loaded;
  std::string upload;
  SetDefaultPreferences(loaded, login);
  auto report = ReadProfile(path_, login, loaded, ListPartOf(manager), upload);
  EXPECT_EQ(report.Outcome, Outcome::Read);
  ASSERT_EQ(manager.Count(), 2u);
  TFileData* a = manager.FindById("abc123");
  TFileData* b = manager.FindById("srv2.def456");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->State, fsPaused);
  EXPECT_EQ(a->FileSize, 5000);
  EXPECT_EQ(a->Comment, "first");
  EXPECT_EQ(a->FileName, "a.zip");
  EXPECT_EQ(a->LinkPassword, "filepw");
  EXPECT_EQ(b->State, fsDone);
  EXPECT_TRUE(b->Scheduled);
  EXPECT_EQ(qvtest::FieldsByKey(loaded), qvtest::FieldsByKey(saved));
  EXPECT_EQ(upload, "uploads");
}

TEST_F(ProfileRoundTrip, ThroughTheDataFolder) {
  TPreferences saved = qvtest::NonDefaultPreferences();
  TLoginInfo login;
  login.State = asFree;
  login.UserName = "zed";
  login.Password = "pw";
  login.SavePassword = true;
  TDownloadManager manager;
  SavePreferences(login, saved, manager, "blob");
  EXPECT_EQ(ProfilePath(), qvtest::UseFreshFolders().home + "/qv-manager.profile");

  TLoginInfo login2;
  TPreferences loaded;
  std::string upload;
  SetDefaultPreferences(loaded, login2);
  TDownloadManager manager2;
  EXPECT_NO_THROW(LoadPreferences(login2, loaded, manager2, upload));
  EXPECT_EQ(qvtest::FieldsByKey(loaded), qvtest::FieldsByKey(saved));
  EXPECT_EQ(login2.UserName, "zed");
  EXPECT_EQ(login2.Password, "pw");
  EXPECT_EQ(upload, "blob");
}

}  // namespace
