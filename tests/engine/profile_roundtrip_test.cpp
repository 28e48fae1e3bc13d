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

// Each test gets fresh folders and its own profile path inside a new temporary directory, so files
// from other tests are never read.
class ProfileRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    path_ = qvtest::MakeTempDir("profile") + "/qv-manager.profile";
  }

  // Writes through an empty download manager, so only the login, the preferences and the upload
  // list differ between saves.
  void Save(const TLoginInfo& login, const TPreferences& p, const std::string& upload = {}) {
    TDownloadManager manager;
    WriteProfile(path_, login, p, ListPartOf(manager), upload);
  }

  // Loads into fresh defaults, as the start-up does.
  TProfileLoadReport Load(TLoginInfo& login, TPreferences& p, std::string& upload) {
    // Since defaults are applied first, any key absent from the file keeps its default value after
    // the read.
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
  // Preset to a non-empty value to show that the load replaces it with the stored empty upload
  // list.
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
  // The explicit length keeps the embedded NUL, which a plain C-string constructor would stop at:
  // 11 + 1 + 15 + 1 + 6 = 34 bytes, so the whole literal is taken, including the 0xff byte.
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

// With the proxy off, none of these key names may appear anywhere in the bytes. Searching for
// "ProxyPassword" also rules out "ProxyPasswordProtected", which contains it.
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
  // The forgotten fields come back as defaults: an empty host, user and password, and port 0.
  EXPECT_EQ(loaded.Proxy.Host, "");
  EXPECT_EQ(loaded.Proxy.Port, 0);
  EXPECT_EQ(loaded.Proxy.User, "");
  EXPECT_EQ(loaded.Proxy.Password, "");
}

// With authentication off, the host and port still come back, but the user and password are not
// kept.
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

// One row per login situation: the state and choices to save, then the user, password and
// SavePassword expected after loading.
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
  // Forty bytes is more than the user-name field's 31, and the password is longer than any fixed
  // field.
  const std::string longName(40, 'u');
  const std::string longPassword = "p-" + std::string(40, 'x') + "-end";
  const std::string utf8Name = "пользователь-с-длинным-именем";  // 2 bytes a letter: cut at 31 bytes
  // Only "not logged in" without KeepCredentials drops both name and password. With SavePassword
  // false, only the password is dropped, and SavePassword reads back as false.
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
    // Byte 16 is the user-name field's length byte, and up to 31 name bytes follow from byte 17,
    // filling the 32-byte field.
    auto length = static_cast<unsigned char>(bytes[16]);
    EXPECT_LE(length, 31u);
    // Only the stored prefix is compared here. The load below must still give the whole name, even
    // when it is longer than the field.
    EXPECT_EQ(bytes.substr(17, length), c.loadedUser.substr(0, length));
    // Byte 48 is the password field's length byte. Zero means the field holds no password in any
    // case.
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
  // Both the plain and the scrambled form of each secret are searched for, so the older scrambled
  // storage cannot be passing for protection.
  for (const std::string& secret : {login.Password, saved.Proxy.Password, saved.FtpPassword}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    EXPECT_EQ(bytes.find(ScrambleText(secret)), std::string::npos) << "scrambled " << secret;
  }
  // The profile file must be readable and writable by its owner only, with mode bits exactly 0600.
  struct stat st{};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TLoginInfo back;
  TPreferences loaded;
  std::string upload;
  Load(back, loaded, upload);
  // Protected secrets are recovered on load, even though they appear nowhere in the bytes.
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
  // Hand-built profile in the earlier style: header, user field, the scrambled account password in
  // the password field, then string pairs for the proxy keys with the proxy password scrambled
  // under the plain ProxyPassword key.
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

  // A logged-in state is set before saving, because a not-logged-in login without KeepCredentials
  // would drop the name and password.
  login.State = asFree;
  Save(login, loaded);
  std::string again = ReadBytes(path_);
  // After the save, the scrambled forms are gone from the file, yet the reload below still
  // recovers both passwords.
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
    // WriteProfile is called directly, because Save would write an empty manager's list instead of
    // this one.
    WriteProfile(path_, TLoginInfo{}, saved, ListPartOf(manager), "uploads");
  }
  TDownloadManager manager;
  TLoginInfo login;
  TPreferences loaded;
  std::string upload;
  SetDefaultPreferences(loaded, login);
  auto report = ReadProfile(path_, login, loaded, ListPartOf(manager), upload);
  EXPECT_EQ(report.Outcome, Outcome::Read);
  // Exactly the two saved items come back, with no duplicates and nothing extra.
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

// A profile as one earlier version wrote it: its download records carry, after Scheduled, a tagged error
// text and a tagged password mark, which this version neither writes nor reads. Made by that version's
// writer: err1 (in Error, the password mark, scheduled), err2 (in Error), run1 (downloading, the
// password mark), done1 (done); then the settings (Folder "/srv/q", ThreadPerFile 5, FileListColumns
// "0,100,1") and the upload list "up".
const char* const kProfileWithErrorFields =
    "517650726f66000001000000000000000020202020202020202020202020202020202020202020202020202020202020"
    "002020202020202020202020202020202020202020202020202020202020202004000000657272310010000000000000"
    "09060000006320657272311e000000687474703a2f2f6578616d706c652e746573742f66696c65732f65727231000000"
    "0008000000657272312e62696e000000000000000000000000060000002f7372762f7100000000010000003114000000"
    "517650617373776f726452657175697265643a313200000051764572726f72546578743a5468652066696c6520697320"
    "756e6465722070617373776f72642070726f74656374696f6e2e01000000000400000065727232001000000000000009"
    "060000006320657272321e000000687474703a2f2f6578616d706c652e746573742f66696c65732f6572723200000000"
    "08000000657272322e62696e000000000000000000000000060000002f7372762f710000000001000000301c00000051"
    "764572726f72546578743a5365727669636520697320627573792e01000000000400000072756e310010000000000000"
    "0706000000632072756e311e000000687474703a2f2f6578616d706c652e746573742f66696c65732f72756e31000000"
    "000800000072756e312e62696e000000000000000000000000060000002f7372762f7100000000010000003014000000"
    "517650617373776f726452657175697265643a31010000000005000000646f6e653100100000000000000a0700000063"
    "20646f6e65311f000000687474703a2f2f6578616d706c652e746573742f66696c65732f646f6e653100000000090000"
    "00646f6e65312e62696e000000000000000000000000060000002f7372762f710000000001000000301c000000517645"
    "72726f72546578743a616e206f6c646572206661696c75726501000000000000000006000000466f6c64657206000000"
    "2f7372762f710d00000054687265616450657246696c650100000035100000004d6178446f776e6c6f616446696c6573"
    "01000000330b0000005365676d656e7453697a650400000034303936100000004d6178446f776e6c6f61645370656564"
    "9c7500883ce4377e0800000055736550726f787901000000300700000042696749636f6e01000000310b0000004d6169"
    "6e466f726d2e583101000000300b0000004d61696e466f726d2e593101000000300b0000004d61696e466f726d2e5832"
    "030000003730300b0000004d61696e466f726d2e59320300000035303011000000496e64696361746f722e5669736962"
    "6c65010000003114000000496e64696361746f722e416c706861426c656e64030000003132380b000000496e64696361"
    "746f722e58030000002d34380b000000496e64696361746f722e59010000003019000000436c6970626f6172644d6f6e"
    "69746f722e4265686176696f7201000000321b000000436c6970626f6172644d6f6e69746f722e4164644f6e654c696e"
    "6b0100000031080000004c616e67756167650c00000064656661756c742e6c616e670e00000055726c4c697374436f6c"
    "756d6e73000000000f00000046696c654c697374436f6c756d6e7307000000302c3130302c3109000000466972737454"
    "696d650100000030090000004661696c436f756e740100000030090000005363686564756c6572000000000f00000045"
    "7874656e6465644164644d6f646501000000300f0000004e6f4d657373616765496e5472617901000000300b00000046"
    "747050617373776f7264000000000d00000055706c6f61644d616e616765720200000075700a00000046747054687265"
    "616473010000003213000000467470466f7262696464656e53657276657273000000001500000046747052616e646f6d"
    "53657276657253656c65637401000000310f000000467470557365466f7262696464656e010000003008000000467470"
    "5370656564000000000b000000467470536166654d6f64650100000031";

// Turns each pair of hex digits into one byte, for example "0a" into 10. A trailing odd digit is
// dropped by the i + 1 bound, and std::stoi throws on a pair that is not hex.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

TEST_F(ProfileRoundTrip, AProfileWithTheEarlierErrorFieldsLoadsCompletely) {
  TLoginInfo login;
  TPreferences p;
  SetDefaultPreferences(p, login);
  TDownloadManager manager;
  std::vector<std::string> shown;
  // Records the id of each item as it is added, so the order of the list in the file can be
  // checked.
  manager.AddListNode = [&](TFileData& item) { shown.push_back(item.FileId); };
  std::string upload;
  // Decodes the bytes in memory, without writing a file first.
  const auto report = DecodeProfile(FromHex(kProfileWithErrorFields), login, p, ListPartOf(manager), upload);
  EXPECT_EQ(report.Outcome, Outcome::Read);
  EXPECT_TRUE(report.Problems.empty());
  EXPECT_EQ(shown, (std::vector<std::string>{"err1", "err2", "run1", "done1"}));
  struct Expected {
    const char* id;
    TFileState state;
    bool scheduled;
  };
  for (const Expected& e : {Expected{"err1", fsPaused, true}, Expected{"err2", fsPaused, false},
                            Expected{"run1", fsWaiting, false}, Expected{"done1", fsDone, false}}) {
    SCOPED_TRACE(e.id);
    const TFileData* item = manager.FindById(e.id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->State, e.state);
    EXPECT_EQ(item->Scheduled, e.scheduled);
    EXPECT_EQ(item->PasswordState, pcsNone);  // no password given: the mark is not read
    EXPECT_TRUE(item->ErrorText.empty());
    // The fields before the skipped tagged fields still line up: the comment, file name, folder
    // and size are read correctly.
    EXPECT_EQ(item->Comment, std::string("c ") + e.id);
    EXPECT_EQ(item->FileName, std::string(e.id) + ".bin");
    EXPECT_EQ(item->Folder, "/srv/q");
    EXPECT_EQ(item->FileSize, 4096);
  }
  // The settings after the list were reached.
  EXPECT_EQ(p.Folder, "/srv/q");
  EXPECT_EQ(p.ThreadPerFile, 5);
  EXPECT_EQ(p.FileListColumns, "0,100,1");
  EXPECT_EQ(upload, "up");
}

// Goes through SavePreferences and LoadPreferences, which take the manager itself and place the
// file at ProfilePath in the data folder.
TEST_F(ProfileRoundTrip, ThroughTheDataFolder) {
  TPreferences saved = qvtest::NonDefaultPreferences();
  TLoginInfo login;
  login.State = asFree;
  login.UserName = "zed";
  login.Password = "pw";
  login.SavePassword = true;
  TDownloadManager manager;
  SavePreferences(login, saved, manager, "blob");
  // The profile lives as qv-manager.profile directly in the home folder given by the test
  // environment.
  EXPECT_EQ(ProfilePath(), qvtest::UseFreshFolders().home + "/qv-manager.profile");

  TLoginInfo login2;
  TPreferences loaded;
  std::string upload;
  SetDefaultPreferences(loaded, login2);
  TDownloadManager manager2;
  // Loading the file just saved must not throw, and must give back every preference, the account
  // and the upload list.
  EXPECT_NO_THROW(LoadPreferences(login2, loaded, manager2, upload));
  EXPECT_EQ(qvtest::FieldsByKey(loaded), qvtest::FieldsByKey(saved));
  EXPECT_EQ(login2.UserName, "zed");
  EXPECT_EQ(login2.Password, "pw");
  EXPECT_EQ(upload, "blob");
}

}  // namespace
