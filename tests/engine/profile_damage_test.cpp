// Loading profiles that are missing, foreign, newer, cut short or corrupted: the load never crashes,
// keeps everything before the damage, and keeps a copy of the file aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <unistd.h>

#include "engine/download/download_manager.h"
#include "engine/core/errors.h"
#include "engine/profile/profile_file.h"
#include "platform/secrets.h"
#include "profile_test_util.h"
#include "support/other_user.h"
#include "support/test_env.h"

namespace {

using namespace qv;
using namespace qvtest;
using Outcome = TProfileLoadReport::TOutcome;
namespace fs = std::filesystem;

struct Loaded {
  TProfileLoadReport report;
  TLoginInfo login;
  TPreferences prefs;
  std::string upload;
  std::size_t items = 0;
};

Loaded LoadFrom(const std::string& path) {
  Loaded l;
  SetDefaultPreferences(l.prefs, l.login);
  TDownloadManager manager;
  l.report = ReadProfile(path, l.login, l.prefs, ListPartOf(manager), l.upload);
  l.items = manager.Count();
  return l;
}

class ProfileDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    UseFreshFolders();
    dir_ = MakeTempDir("damage");
    path_ = dir_ + "/qv-manager.profile";
  }
  std::size_t DamagedCopies() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().find(".damaged") != std::string::npos) ++n;
    return n;
  }
  std::string dir_, path_;
};

// Settings only: the list is empty, so the key/value pairs start at byte 84.
std::string Minimal(const std::string& pairs) { return Header() + Field("") + Field("") + Str("") + pairs; }

TEST_F(ProfileDamage, NoFileKeepsDefaultsAndSchedulerStaysEmpty) {
  Loaded l = LoadFrom(path_);
  EXPECT_EQ(l.report.Outcome, Outcome::NoFile);
  EXPECT_EQ(FieldsByKey(l.prefs), FieldsByKey(DefaultPreferences()));
  EXPECT_EQ(l.prefs.Scheduler, "");
  EXPECT_EQ(l.report.Message(path_), "");
}

TEST_F(ProfileDamage, HeaderCases) {
  struct Case {
    const char* name;
    std::string bytes;
    Outcome outcome;
    bool keptAside;
  };
  const std::string pairs = Str("ThreadPerFile") + Str("6");
  const Case cases[] = {
      {"version 1", Header(1) + Field("") + Field("") + Str("") + pairs, Outcome::Read, false},
      {"version 0 reads like 1", Header(0) + Field("") + Field("") + Str("") + pairs, Outcome::Read, false},
      {"version 2 is not read", Header(2) + Field("") + Field("") + Str("") + pairs, Outcome::NewerVersion, true},
      {"version -1 is above 1 unsigned", Header(-1) + Field("") + Field("") + Str("") + pairs, Outcome::NewerVersion,
       true},
      {"wrong magic", "QvProg\0\0" + Header().substr(8) + Field("") + Field("") + Str("") + pairs,
       Outcome::NotAProfile, true},
      {"magic without its zero bytes", "QvProfXY" + Header().substr(8) + Field("") + Field("") + Str("") + pairs,
       Outcome::NotAProfile, true},
      {"empty file", "", Outcome::NotAProfile, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteBytes(path_, c.bytes);
    Loaded l = LoadFrom(path_);
    EXPECT_EQ(l.report.Outcome, c.outcome);
    EXPECT_EQ(l.prefs.ThreadPerFile, c.outcome == Outcome::Read ? 6 : 2);
    EXPECT_EQ(l.prefs.Scheduler, c.outcome == Outcome::Read ? "0,0,0" : "");
    EXPECT_EQ(!l.report.KeptAs.empty(), c.keptAside);
    if (c.keptAside) {
      EXPECT_EQ(ReadBytes(l.report.KeptAs), c.bytes);
      EXPECT_NE(l.report.Message(path_), "");
    }
  }
}

TEST_F(ProfileDamage, UnknownKeysDuplicatesAndOrder) {
  WriteBytes(path_, Minimal(Str("FtpThreads") + Str("3") + Str("SomeFutureKey") + Str("text value") +
                            Str("Language") + Str("german.lang") + Str("FtpThreads") + Str("4") +
                            Str("ProxyNode") + Str("host.test")));  // read whatever UseProxy says
  Loaded l = LoadFrom(path_);
  EXPECT_EQ(l.report.Outcome, Outcome::Read);
  EXPECT_EQ(l.prefs.FtpThreads, 4) << "a later occurrence replaces an earlier one";
  EXPECT_EQ(l.prefs.Language, "german.lang");
  EXPECT_EQ(l.prefs.Proxy.Host, "host.test");
  EXPECT_FALSE(l.prefs.Proxy.Enabled);
}

// A string that is not a key is passed over alone and the next string is read as a key: an unknown key
// with a text value is passed over as two strings, one with no value costs the key after it nothing.
TEST_F(ProfileDamage, AStringThatIsNotAKeyIsPassedOverAlone) {
  const struct {
    const char* what;
    std::string pairs;
  } cases[] = {
      {"unknown key with a text value", Str("SomeFutureKey") + Str("text value") + Str("BigIcon") + Str("0")},
      {"unknown key without a value", Str("Stray") + Str("BigIcon") + Str("0")},
      {"three strings that are no keys", Str("a") + Str("b") + Str("c") + Str("BigIcon") + Str("0")},
      {"a key's name in another case", Str("bigicon") + Str("BigIcon") + Str("0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteBytes(path_, Minimal(c.pairs + Str("FtpThreads") + Str("4")));
    Loaded l = LoadFrom(path_);
    EXPECT_EQ(l.report.Outcome, Outcome::Read);
    EXPECT_FALSE(l.prefs.BigIcon);
    EXPECT_EQ(l.prefs.FtpThreads, 4);
  }
}

// The user-name field holds at most 31 bytes of text: a length byte above 31 (a damaged or foreign
// file) counts as 31, and the name never takes bytes of the password field after it.
TEST_F(ProfileDamage, AUserNameLengthAbove31CountsAs31) {
  const std::string text = "abcdefghijklmnopqrstuvwxyz01234";  // the field's 31 bytes of text
  for (const int length : {0, 5, 31, 32, 40, 255}) {
    SCOPED_TRACE(length);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string field = std::string(1, static_cast<char>(length)) + text;
    WriteBytes(path_, Header() + field + Field("pw") + Str("") + Str("FtpThreads") + Str("4"));
    Loaded l = LoadFrom(path_);
    EXPECT_EQ(l.report.Outcome, Outcome::Read);
    EXPECT_EQ(l.login.UserName, text.substr(0, static_cast<std::size_t>(std::min(length, 31))));
    EXPECT_EQ(l.prefs.FtpThreads, 4);
  }
}

// A value that is not valid keeps its default; the keys after it are still read (the upload list
// above all), and the file is kept aside because the next save would drop the refused value.
TEST_F(ProfileDamage, InvalidValuesKeepTheirDefaultAndReadingGoesOn) {
  struct Case {
    std::string key;
    std::string value;
  };
  const Case cases[] = {
      {"ThreadPerFile", "abc"},      {"ThreadPerFile", "0"},          {"ThreadPerFile", "9"},
      {"ThreadPerFile", "3 "},       {"ThreadPerFile", ""},           {"MaxDownloadFiles", "-1"},
      {"SegmentSize", "0"},          {"SegmentSize", "-4096"},        {"SegmentSize", "4294971392"},
      {"ProxyPort", "70000"},        {"ProxyType", "3"},              {"Indicator.AlphaBlend", "256"},
      {"ClipboardMonitor.Behavior", "3"}, {"ClipboardMonitor.Behavior", "-1"}, {"FtpThreads", "6"},
      {"FailCount", "-2"},           {"MainForm.X1", "99999999999"},  {"BigIcon", "yes"},
      {"Language", "../../etc/passwd"}, {"Language", ".."},           {"Folder", ""},
      {"Folder", std::string("a\0b", 3)}, {"UrlListColumns", std::string(70000, 'c')},
  };
  const TPreferences defaults = DefaultPreferences();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.value.substr(0, 20));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteBytes(path_, Minimal(Str("FtpSafeMode") + Str("0") + Str(c.key) + Str(c.value) + Str("UploadManager") +
                              Str("the upload list") + Str("NoMessageInTray") + Str("1")));
    Loaded l = LoadFrom(path_);
    EXPECT_EQ(l.report.Outcome, Outcome::Damaged);
    ASSERT_EQ(l.report.Problems.size(), 1u);
    EXPECT_NE(l.report.Problems[0].find(c.key), std::string::npos) << l.report.Problems[0];
    EXPECT_EQ(FieldsByKey(l.prefs).at(c.key), FieldsByKey(defaults).at(c.key));
    EXPECT_FALSE(l.prefs.FtpSafeMode);
    EXPECT_EQ(l.upload, "the upload list");
    EXPECT_TRUE(l.prefs.NoMessageInTray);
    EXPECT_EQ(l.prefs.Scheduler, "0,0,0");
    EXPECT_EQ(DamagedCopies(), 1u);
  }
}

TEST_F(ProfileDamage, MaxDownloadSpeedMustBeAPositiveNumber) {
  for (double bad : {std::nan(""), -1.0, 0.0}) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteBytes(path_, Minimal(Str("MaxDownloadSpeed") + F64(bad) + Str("FtpThreads") + Str("5")));
    Loaded l = LoadFrom(path_);
    EXPECT_EQ(l.report.Outcome, Outcome::Damaged);
    EXPECT_EQ(l.prefs.MaxDownloadSpeed, 1e300);
    EXPECT_EQ(l.prefs.FtpThreads, 5);
  }
}

// A secret protected with another user's key (or changed) is not taken as the password itself: it
// stays empty, the user is told, and every other setting loads.
TEST_F(ProfileDamage, SecretFromAnotherKeyFailsCleanly) {
  std::string blob = platform::ProtectData("the-ftp-password");
  blob[blob.size() / 2] ^= 0x5A;
  std::string good = platform::ProtectData("proxy-pw");
  WriteBytes(path_, Minimal(Str("FtpThreads") + Str("4") + Str("FtpPassword") + Str(blob) +
                            Str("ProxyPasswordProtected") + Str(good) + Str("UploadManager") + Str("uploads")));
  Loaded l = LoadFrom(path_);
  EXPECT_EQ(l.report.Outcome, Outcome::Damaged);
  EXPECT_EQ(l.prefs.FtpPassword, "");
  EXPECT_EQ(l.prefs.Proxy.Password, "proxy-pw");
  EXPECT_EQ(l.prefs.FtpThreads, 4);
  EXPECT_EQ(l.upload, "uploads");
  ASSERT_EQ(l.report.Problems.size(), 1u);
  EXPECT_NE(l.report.Problems[0].find("FtpPassword"), std::string::npos);
  EXPECT_EQ(DamagedCopies(), 1u);
}

// The same with a profile saved by another user (another key): the secrets stay empty, the rest loads.
TEST_F(ProfileDamage, ProfileFromAnotherUsersKeyLoadsWithoutItsSecrets) {
  const std::string home = UseFreshFolders().home;
  TPreferences saved = NonDefaultPreferences();
  TLoginInfo login;
  login.State = asFree;
  login.UserName = "alice";
  login.Password = "account-pw";
  login.SavePassword = true;
  TDownloadManager manager;
  WriteProfile(path_, login, saved, ListPartOf(manager), "uploads");

  setenv("QVM_HOME", MakeTempDir("other-user").c_str(), 1);
  Loaded l = LoadFrom(path_);
  setenv("QVM_HOME", home.c_str(), 1);

  EXPECT_EQ(l.report.Outcome, Outcome::Damaged);
  EXPECT_EQ(l.report.Problems.size(), 3u);
  EXPECT_EQ(l.prefs.FtpPassword, "");
  EXPECT_EQ(l.prefs.Proxy.Password, "");
  EXPECT_EQ(l.login.UserName, "alice");
  EXPECT_EQ(l.login.Password, "");
  EXPECT_FALSE(l.login.SavePassword);
  auto fields = FieldsByKey(l.prefs);
  auto expected = FieldsByKey(saved);
  expected["FtpPassword"] = "";
  expected["ProxyPasswordProtected"] = "";
  EXPECT_EQ(fields, expected);
  EXPECT_EQ(l.upload, "uploads");
  EXPECT_EQ(DamagedCopies(), 1u) << "the secrets are not lost: the file is kept for the right key";
}

TEST_F(ProfileDamage, ImpossibleLengthStopsReadingAndKeepsWhatPrecedes) {
  WriteBytes(path_, Minimal(Str("FtpThreads") + Str("4") + I32(0x7FFFFFF0) + "Lang" + Str("x")));
  Loaded l = LoadFrom(path_);
  EXPECT_EQ(l.report.Outcome, Outcome::Damaged);
  EXPECT_EQ(l.prefs.FtpThreads, 4);
  EXPECT_EQ(l.prefs.Language, "default.lang");
}

// A profile with a download list, the account and every setting, cut at every byte: the load never
// fails hard, every key/value pair that lies wholly before the cut is kept and the rest stay defaults.
TEST_F(ProfileDamage, EveryTruncationPointKeepsWhatPrecedesTheCut) {
  const TPreferences saved = NonDefaultPreferences();
  TLoginInfo login;
  login.State = asVexa;
  login.UserName = "alice";
  login.Password = "pw";
  login.SavePassword = true;
  std::size_t listEnd = 0;
  std::string full;
  {
    TDownloadManager manager;
    manager.Add("abc123");
    manager.FindById("abc123")->Comment = "one";
    manager.Add("def456");
    std::ostringstream list;
    manager.SaveList(list);
    listEnd = 80 + list.str().size();
    full = EncodeProfile(login, saved, ListPartOf(manager), "uploads");
  }
  const auto keys = WalkKeys(full, listEnd);
  ASSERT_FALSE(keys.empty());
  ASSERT_EQ(keys.back().end, full.size());
  const auto savedFields = FieldsByKey(saved);
  const auto defaultFields = FieldsByKey(DefaultPreferences());

  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteBytes(path_, full.substr(0, cut));
    Loaded l = LoadFrom(path_);
    // A cut exactly between two pairs leaves a file the layout cannot tell from a complete one.
    bool atPairBoundary = cut == listEnd;
    for (const auto& k : keys) atPairBoundary = atPairBoundary || cut == k.end;
    if (!atPairBoundary) {
      ASSERT_NE(l.report.Outcome, Outcome::Read);
      ASSERT_NE(l.report.KeptAs, "");
      ASSERT_EQ(ReadBytes(l.report.KeptAs), full.substr(0, cut));
      ASSERT_EQ(l.report.Message(path_).empty(), false);
    }

    auto fields = FieldsByKey(l.prefs);
    for (const auto& k : keys) {
      if (!savedFields.count(k.key)) continue;
      if (k.key == "FirstTime" || k.key == "Scheduler") continue;
      const auto& expected = k.end <= cut ? savedFields.at(k.key) : defaultFields.at(k.key);
      ASSERT_EQ(fields.at(k.key), expected) << k.key;
    }
    bool schedulerRead = false, uploadRead = false;
    for (const auto& k : keys) {
      if (k.key == "Scheduler") schedulerRead = k.end <= cut;
      if (k.key == "UploadManager") uploadRead = k.end <= cut;
    }
    // "0,0,0" once the list is read, until the stored value is reached.
    ASSERT_EQ(l.prefs.Scheduler, cut < listEnd ? "" : schedulerRead ? saved.Scheduler : "0,0,0");
    ASSERT_EQ(l.upload, uploadRead ? "uploads" : "");
    // The user name is in the header; the whole name and the password are keys at the very end.
    ASSERT_EQ(l.login.UserName, cut >= 80 ? "alice" : "");
    if (cut >= listEnd) {
      ASSERT_EQ(l.items, 2u);
    }
  }
}

// Every byte inverted in turn: whatever the load makes of it, it never crashes or reads out of bounds.
TEST_F(ProfileDamage, EveryCorruptedByteLoadsWithoutHarm) {
  TDownloadManager manager;
  manager.Add("abc123");
  const std::string full = EncodeProfile(TLoginInfo{}, NonDefaultPreferences(), ListPartOf(manager), "uploads");
  for (std::size_t at = 0; at < full.size(); ++at) {
    std::string bytes = full;
    bytes[at] = static_cast<char>(~bytes[at]);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteBytes(path_, bytes);
    Loaded l = LoadFrom(path_);
    if (l.report.Outcome != Outcome::Read) {
      ASSERT_NE(l.report.KeptAs, "") << at;
    }
  }
}

// A file far too large for a profile is not read into memory; it is moved aside whole.
TEST_F(ProfileDamage, OversizedFileIsMovedAsideUnread) {
  WriteBytes(path_, Minimal(Str("FtpThreads") + Str("4")));
  fs::resize_file(path_, std::uintmax_t{300} << 20);  // sparse
  Loaded l = LoadFrom(path_);
  EXPECT_EQ(l.report.Outcome, Outcome::NotAProfile);
  EXPECT_EQ(l.prefs.FtpThreads, 2);
  EXPECT_EQ(l.report.KeptAs, path_ + ".damaged");
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(fs::file_size(path_ + ".damaged"), std::uintmax_t{300} << 20);
  fs::remove(path_ + ".damaged");
}

TEST_F(ProfileDamage, LoadPreferencesRaisesAfterFillingWhatItRead) {
  UseFreshFolders();
  WriteBytes(ProfilePath(), Minimal(Str("FtpThreads") + Str("4") + Str("SegmentSize") + Str("zero") +
                                    Str("UploadManager") + Str("uploads") + Str("Language")));
  TLoginInfo login;
  TPreferences p;
  SetDefaultPreferences(p, login);
  TDownloadManager manager;
  std::string upload;
  try {
    LoadPreferences(login, p, manager, upload);
    FAIL() << "a damaged profile is reported";
  } catch (const EVyqError& e) {
    std::string message = e.what();
    EXPECT_NE(message.find(ProfilePath()), std::string::npos) << message;
    EXPECT_NE(message.find(".damaged"), std::string::npos) << message;
  }
  EXPECT_EQ(p.FtpThreads, 4);
  EXPECT_EQ(p.SegmentSize, 4096);
  EXPECT_EQ(upload, "uploads");
  // The kept copy is never replaced by a later one.
  EXPECT_THROW(LoadPreferences(login, p, manager, upload), EVyqError);
  EXPECT_TRUE(fs::exists(ProfilePath() + ".damaged"));
  EXPECT_TRUE(fs::exists(ProfilePath() + ".damaged-2"));
  fs::remove(ProfilePath());
  fs::remove(ProfilePath() + ".damaged");
  fs::remove(ProfilePath() + ".damaged-2");
}

// A profile that others may write to, or a link, is not the user's own to read: whoever may write it
// chooses the settings and the queue. The load raises (not the damaged-file error the start shows and
// goes on from), reads nothing, and leaves the file where and as it is: no copy, nothing moved aside.
// Its group may write to it only where the group holds the user alone (the user's private group).
TEST_F(ProfileDamage, AProfileOthersMayWriteOrALinkIsRefusedUnreadAndLeftAsItIs) {
  const std::string bytes = Minimal(Str("FtpThreads") + Str("4"));
  const std::string real = dir_ + "/real.profile";
  const auto sharedGroup = SharedGroup();
  const std::string makePrivate = "; it is not used. Make it private with: chmod go-w '" + path_ + "'";
  struct Case {
    const char* what;
    int mode;  // 0: a link to a file of ours
    std::optional<unsigned> group;  // the file's group, when not the one it is made with
    std::string why;
  };
  const Case cases[] = {
      {"writable by a group with another member", 0660, sharedGroup,
       "may be written to by other users (mode 0660, group " + (sharedGroup ? GroupText(*sharedGroup) : "") +
           " is not this user's alone)" + makePrivate},
      {"world-writable", 0646, PrivateGroup(), "may be written to by other users (mode 0646)" + makePrivate},
      {"a link", 0, std::nullopt, "is a link, not a file; it is not used. Put the file itself in place of the link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mode == 0660 && !sharedGroup) {
      std::cout << "skipped: no group with another member that this user may give a file to\n";
      continue;
    }
    if (c.mode != 0) {
      WriteBytes(path_, bytes);
      fs::permissions(path_, fs::perms(c.mode));
      if (c.group) ASSERT_EQ(chown(path_.c_str(), static_cast<uid_t>(-1), *c.group), 0);
    } else {
      WriteBytes(real, bytes);
      fs::create_symlink(real, path_);
    }
    try {
      LoadFrom(path_);
      ADD_FAILURE() << "read although it is not plainly the user's own";
    } catch (const EVyqError& e) {
      ADD_FAILURE() << "reported as damaged: " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "file " + path_ + " " + c.why);
    }
    EXPECT_EQ(DamagedCopies(), 0u);
    EXPECT_TRUE(fs::is_symlink(path_) || ReadBytes(path_) == bytes);
    fs::remove(path_);
  }
}

// With umask 002 and a private group per user, a program saving the profile by hand, or a copy, leaves it
// 0664: only the user may write to it through that group, so it is read as the user's own.
TEST_F(ProfileDamage, AProfileOnlyTheUsersPrivateGroupMayWriteToIsRead) {
  const auto privateGroup = PrivateGroup();
  if (!privateGroup) GTEST_SKIP() << "the user database holds no group of this user alone";
  WriteBytes(path_, Minimal(Str("FtpThreads") + Str("4")));
  fs::permissions(path_, fs::perms(0664));
  ASSERT_EQ(chown(path_.c_str(), static_cast<uid_t>(-1), *privateGroup), 0);
  const Loaded l = LoadFrom(path_);
  EXPECT_EQ(l.report.Outcome, Outcome::Read);
  EXPECT_EQ(l.prefs.FtpThreads, 4);
  EXPECT_EQ(DamagedCopies(), 0u);
}

// A value refused on load takes its default, and what is saved next loads cleanly: one damaged start
// never becomes a damaged profile at every start.
TEST_F(ProfileDamage, ARefusedValueIsSavedAsItsDefaultAndLoadsCleanly) {
  struct Case {
    const char* name;
    std::string pairs;
  };
  const std::string proxyOn = Str("UseProxy") + Str("1") + Str("ProxyNode") + Str("proxy.test");
  const Case cases[] = {
      {"proxy port out of range", proxyOn + Str("ProxyPort") + Str("70000")},
      {"proxy port no number", proxyOn + Str("ProxyPort") + Str("80x")},
      {"proxy port cut", proxyOn + Str("ProxyPort") + I32(5) + "80"},
      {"segment size of one byte", Str("SegmentSize") + Str("1")},
      {"segment size above 16 MiB", Str("SegmentSize") + Str("2147483647")},
      {"thread count", Str("ThreadPerFile") + Str("99")},
      {"proxy type", proxyOn + Str("ProxyType") + Str("3")},
      {"language path", Str("Language") + Str("../../x")},
      {"empty folder", Str("Folder") + Str("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    WriteBytes(path_, Minimal(c.pairs));
    Loaded first = LoadFrom(path_);
    EXPECT_EQ(first.report.Outcome, Outcome::Damaged);
    TDownloadManager manager;
    WriteProfile(path_, first.login, first.prefs, ListPartOf(manager), first.upload);
    Loaded second = LoadFrom(path_);
    EXPECT_EQ(second.report.Outcome, Outcome::Read) << second.report.Message(path_);
    first.prefs.FirstTime = false;  // every save ends the first start
    EXPECT_EQ(FieldsByKey(second.prefs), FieldsByKey(first.prefs));
  }
  // The proxy on without any port: nothing to refuse, and the round trip stays clean.
  fs::remove(path_);
  WriteBytes(path_, Minimal(proxyOn));
  Loaded noPort = LoadFrom(path_);
  EXPECT_EQ(noPort.report.Outcome, Outcome::Read);
  TDownloadManager manager;
  WriteProfile(path_, noPort.login, noPort.prefs, ListPartOf(manager), noPort.upload);
  EXPECT_EQ(LoadFrom(path_).report.Outcome, Outcome::Read);
}

TEST_F(ProfileDamage, SegmentSizesWithinTheirBoundsLoad) {
  for (std::int32_t size : {MinSegmentSize, 65536, MaxSegmentSize}) {
    fs::remove(path_);
    WriteBytes(path_, Minimal(Str("SegmentSize") + Str(std::to_string(size))));
    Loaded l = LoadFrom(path_);
    EXPECT_EQ(l.report.Outcome, Outcome::Read);
    EXPECT_EQ(l.prefs.SegmentSize, size);
  }
}

}  // namespace
