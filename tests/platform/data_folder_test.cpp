// The data folder and the registry are taken only when they are plainly the user's: HOME and QVM_HOME
// may come from another user (su -m and sudo -E keep them), and whoever may write the registry chooses
// the libraries the programs load. Another local user is played by a child process switched to
// "nobody" (the tests run as root), planting what that user could; those cases skip elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/registry.h"
#include "support/files.h"
#include "support/other_user.h"
#include "support/test_env.h"

using namespace platform;

namespace {

constexpr char kPlanted[] = "planted by someone else";
// What a refusal of a folder that another user's environment named says to do.
constexpr char kLoginFix[] = "Use a login shell (su - or sudo -H), or set QVM_HOME to a folder of your own";

// The other user and this one, as the refusals name them.
std::string Other() { return qvtest::UserText(qvtest::kOtherUid); }
std::string Me() { return qvtest::UserText(geteuid()); }

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// What a case leaves: the variables, what is asked for, what the reason must say, a path whose mode
// (and, for a file, content) must stay as it is, and a path that must not be made.
struct TPlanted {
  std::string home, qvmHome, registry;
  bool askRegistry;  // else the data folder
  std::string why;
  std::string kept;
  mode_t keptMode;
  std::string absent;
};

struct TCase {
  const char* what;
  std::function<TPlanted(const std::string& dir)> plant;
};

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_ = qvtest::UseFreshFolders();
    for (const char* name : {"HOME", "QVM_HOME", "QVM_REGISTRY", "QVM_RUNTIME_DIR"})
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
  }
  void TearDown() override {
    for (const char* name : {"HOME", "QVM_HOME", "QVM_REGISTRY", "QVM_RUNTIME_DIR"}) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  // A fresh case folder, and in it "shared": sticky and open to everyone, like /tmp.
  static std::string CaseFolder() {
    const std::string dir = qvtest::MakeTempDir("data");
    qvtest::MakeFolder(dir + "/shared", 01777);
    return dir;
  }
  // Runs `plant` as the other user, with the way to the case folders opened meanwhile.
  void AsOtherUser(const std::function<int()>& plant) {
    chmod(folders_.root.c_str(), 0711);
    const auto made = qvtest::RunAsOtherUser(plant);
    chmod(folders_.root.c_str(), 0700);
    ASSERT_TRUE(made.has_value());
    ASSERT_EQ(*made, 0) << "the other user could not plant what it meant to";
  }
  // The three variables (an empty one is unset).
  static void Use(const std::string& home, const std::string& qvmHome, const std::string& registry) {
    for (const auto& [name, value] :
         {std::pair{"HOME", home}, std::pair{"QVM_HOME", qvmHome}, std::pair{"QVM_REGISTRY", registry}}) {
      if (value.empty())
        unsetenv(name);
      else
        setenv(name, value.c_str(), 1);
    }
  }
  // What the call answered: true and its result, or false and why it refused.
  static std::pair<bool, std::string> Ask(const std::function<std::string()>& call) {
    try {
      return {true, call()};
    } catch (const std::runtime_error& e) {
      return {false, e.what()};
    }
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  // Checks that the case is refused with its reason and what to do (the end of the message), that a
  // refused registry is neither read nor written, and that nothing of what was there changed.
  void ExpectRefused(const TPlanted& planted) {
    const std::string keptBytes = qvtest::ReadFile(planted.kept);
    const auto [used, said] = Ask([&] { return planted.askRegistry ? RegistryFile() : DataDir(); });
    EXPECT_FALSE(used) << said;
    EXPECT_TRUE(said.ends_with(planted.why)) << said << "\ndoes not end with\n" << planted.why;
    EXPECT_NE(said.find("it is not used"), std::string::npos) << said;
    EXPECT_EQ(RegistryRefusal().value_or(""), planted.askRegistry || planted.registry.empty() ? said : "");
    if (planted.askRegistry || planted.registry.empty()) {
      EXPECT_FALSE(RegSetString(Hive::LocalMachine, "Software\\Case", "Library", "/their/library.so"));
      EXPECT_FALSE(RegQueryValue(Hive::LocalMachine, "Software\\Case", "Library"));
    }
    EXPECT_EQ(ModeOf(planted.kept), planted.keptMode) << planted.kept;
    EXPECT_EQ(qvtest::ReadFile(planted.kept), keptBytes) << planted.kept;
    if (!planted.absent.empty()) {
      EXPECT_FALSE(qvtest::Exists(planted.absent)) << planted.absent;
    }
  }

  qvtest::TestFolders folders_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(DataFolderTest, AnotherUsersFolderLinkOrFileIsRefusedAndLeftAsItIs) {
  if (!qvtest::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  const TCase cases[] = {
      {"HOME is a folder of the other user, with a registry that user wrote (sudo -E, su -m)",
       [this](const std::string& dir) {
         const std::string home = dir + "/shared/home", config = home + "/.config", data = config + "/qv-manager",
                           registry = data + "/registry.db";
         const char *h = home.c_str(), *c = config.c_str(), *d = data.c_str(), *r = registry.c_str();
         AsOtherUser([=] {
           if (mkdir(h, 0755) != 0 || mkdir(c, 0755) != 0 || mkdir(d, 0755) != 0) return 1;
           const int fd = open(r, O_WRONLY | O_CREAT | O_EXCL, 0644);
           const bool written = fd >= 0 && fchmod(fd, 0666) == 0 &&
                                write(fd, kPlanted, sizeof kPlanted - 1) == static_cast<ssize_t>(sizeof kPlanted - 1);
           return fd >= 0 && close(fd) == 0 && written ? 0 : 1;
         });
         return TPlanted{
             home,     "",   "", true, home + ", which belongs to user " + Other() + "; it is not used. " + kLoginFix,
             registry, 0666, ""};
       }},
      {"HOME is a sticky folder where the other user made .config a link to a folder of root's",
       [this](const std::string& dir) {
         const std::string home = dir + "/shared", link = home + "/.config", victim = dir + "/victim";
         qvtest::MakeFolder(victim, 0755);
         const char *l = link.c_str(), *v = victim.c_str();
         AsOtherUser([=] { return symlink(v, l); });
         return TPlanted{home,
                         "",
                         "",
                         false,
                         "the link " + link + ", which belongs to user " + Other() + "; it is not used. " + kLoginFix,
                         victim,
                         0755,
                         victim + "/qv-manager"};
       }},
      {"the data folder itself is the other user's link to a folder of root's",
       [this](const std::string& dir) {
         const std::string data = dir + "/shared/qv", victim = dir + "/victim";
         qvtest::MakeFolder(victim, 0755);
         const char *l = data.c_str(), *v = victim.c_str();
         AsOtherUser([=] { return symlink(v, l); });
         return TPlanted{"",
                         data,
                         "",
                         true,
                         "is a link or a file, not a folder; it is not used. Use a real folder there, or set QVM_HOME "
                         "to a folder of your own",
                         victim,
                         0755,
                         victim + "/registry.db"};
       }},
      {"the data folder was made by the other user",
       [this](const std::string& dir) {
         const std::string data = dir + "/shared/qv";
         const char* d = data.c_str();
         AsOtherUser([=] { return mkdir(d, 0700) | chmod(d, 0755); });
         return TPlanted{"",
                         data,
                         "",
                         false,
                         "folder " + data + " belongs to user " + Other() + ", not to this user (" + Me() +
                             "); it is not used. " + kLoginFix,
                         data,
                         0755,
                         data + "/registry.db"};
       }},
      {"a registry file of the other user, made while our folder was open",
       [this](const std::string& dir) {
         const std::string own = dir + "/own", registry = own + "/registry.db";
         qvtest::MakeFolder(own, 0777);
         const char* r = registry.c_str();
         AsOtherUser([=] {
           const int fd = open(r, O_WRONLY | O_CREAT | O_EXCL, 0644);
           const bool written = fd >= 0 && write(fd, kPlanted, sizeof kPlanted - 1) > 0;
           return fd >= 0 && close(fd) == 0 && written ? 0 : 1;
         });
         chmod(own.c_str(), 0700);
         return TPlanted{"",
                         "",
                         registry,
                         true,
                         "file " + registry + " belongs to user " + Other() + ", not to this user (" + Me() +
                             "); it is not used. Remove it, or give it to this user as root: chown " + Me() + " '" +
                             registry + "'",
                         registry,
                         0644,
                         ""};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TPlanted planted = c.plant(CaseFolder());
    if (HasFatalFailure()) return;
    Use(planted.home, planted.qvmHome, planted.registry);
    ExpectRefused(planted);
  }
}

TEST_F(DataFolderTest, OneOthersMayWriteToIsRefusedAndLeftAsItIs) {
  const TCase cases[] = {
      {"a registry of ours that everybody may write to",
       [](const std::string& dir) {
         const std::string registry = dir + "/registry.db";
         qvtest::WriteFile(registry, kPlanted, 0666);
         return TPlanted{
             "",
             "",
             registry,
             true,
             "file " + registry +
                 " may be written to by other users (mode 0666); it is not used. Make it private with: chmod go-w '" +
                 registry + "'",
             registry,
             0666,
             ""};
       }},
      {"the registry file a link, even one of ours",
       [](const std::string& dir) {
         const std::string registry = dir + "/registry.db", real = dir + "/real.db";
         qvtest::WriteFile(real, kPlanted, 0600);
         symlink(real.c_str(), registry.c_str());
         return TPlanted{
             "",
             "",
             registry,
             true,
             "file " + registry + " is a link, not a file; it is not used. Put the file itself in place of the link",
             real,
             0600,
             ""};
       }},
      {"the registry in a sticky folder open to all, as /tmp/registry.db",
       [](const std::string& dir) {
         const std::string registry = dir + "/shared/registry.db";
         return TPlanted{"",
                         "",
                         registry,
                         true,
                         "folder " + dir +
                             "/shared may be written to by other users (mode 1777); it is not used. It is shared with "
                             "other users: set QVM_REGISTRY to a file in a folder of your own",
                         dir + "/shared",
                         01777,
                         registry};
       }},
      {"the data folder a sticky folder open to all",
       [](const std::string& dir) {
         const std::string data = dir + "/shared";
         return TPlanted{
             "",
             data,
             "",
             true,
             "(mode 1777); it is not used. It is shared with other users: set QVM_HOME to a folder of your own",
             data,
             01777,
             data + "/registry.db"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TPlanted planted = c.plant(CaseFolder());
    Use(folders_.home, planted.qvmHome.empty() ? folders_.home : planted.qvmHome, planted.registry);
    ExpectRefused(planted);
  }
}

// Write access through a group is the user's own when the group holds the user alone: the private group
// that many systems give each user, whose umask 002 makes a shell's ~/.config 0775. A group with another
// member, everyone's write access and another owner are refused wherever they stand (on the way to the
// data or runtime folder, the folder itself, the registry file, a file of the data folder such as the
// profile), each refusal saying what to do, and the refused folder or file is left as it is.
TEST_F(DataFolderTest, GroupWriteIsTheUsersOwnOnlyThroughAGroupThatHoldsTheUserAlone) {
  const auto privateGroup = qvtest::PrivateGroup();
  if (!privateGroup) GTEST_SKIP() << "the user database holds no group of this user alone";
  const auto sharedGroup = qvtest::SharedGroup();
  enum class TWriters { PrivateGroup, SharedGroup, Everyone, OtherOwner };
  enum class TAsk { DataFolder, RuntimeFolder, Registry, DataFile };
  struct TPlace {
    const char* what;
    std::string made;  // the folder or file under test, in the case folder
    bool onTheWay;     // a folder on the way to `asked`
    bool isFile;
    mode_t groupMode, everyoneMode;
    std::string asked;  // what is asked for, in the case folder
    TAsk ask;
  };
  const std::string home = "set QVM_HOME to a folder of your own";
  const std::string runtime = "set QVM_RUNTIME_DIR to a folder of your own";
  const TPlace places[] = {
      {"a folder on the way to the data folder", "way", true, false, 0775, 0777, "way/qv", TAsk::DataFolder},
      {"the data folder", "data", false, false, 0770, 0777, "data", TAsk::DataFolder},
      {"the registry file", "own/registry.db", false, true, 0660, 0666, "own/registry.db", TAsk::Registry},
      {"the profile", "own/qv-manager.profile", false, true, 0660, 0666, "own/qv-manager.profile", TAsk::DataFile},
      {"a folder on the way to the runtime folder", "way", true, false, 0775, 0777, "way/run", TAsk::RuntimeFolder},
      {"the runtime folder", "run", false, false, 0770, 0777, "run", TAsk::RuntimeFolder},
  };
  const std::pair<TWriters, const char*> writers[] = {{TWriters::PrivateGroup, "the user's private group"},
                                                      {TWriters::SharedGroup, "a group with another member"},
                                                      {TWriters::Everyone, "everyone"},
                                                      {TWriters::OtherOwner, "another owner"}};
  for (const TPlace& place : places) {
    for (const auto& [who, whoText] : writers) {
      SCOPED_TRACE(std::string(place.what) + ", written by " + whoText);
      if (who == TWriters::SharedGroup && !sharedGroup) {
        std::cout << "skipped: no group with another member that this user may give a file to\n";
        continue;
      }
      if (who == TWriters::OtherOwner && !qvtest::CanActAsOtherUser()) {
        std::cout << "skipped: needs root to give a folder to another user\n";
        continue;
      }
      const std::string dir = CaseFolder();
      qvtest::MakeFolder(dir + "/own", 0700);
      const std::string made = dir + "/" + place.made, asked = dir + "/" + place.asked;
      mode_t mode = who == TWriters::Everyone ? place.everyoneMode : place.groupMode;
      if (who == TWriters::OtherOwner) mode = place.isFile ? 0644 : 0755;
      // An empty file is an empty database.
      ASSERT_TRUE(place.isFile ? qvtest::WriteFile(made, "", mode) : qvtest::MakeFolder(made, mode));
      const unsigned gid = who == TWriters::SharedGroup ? *sharedGroup : *privateGroup;
      const unsigned uid = who == TWriters::OtherOwner ? qvtest::kOtherUid : geteuid();
      ASSERT_EQ(chown(made.c_str(), uid, gid), 0);
      ASSERT_EQ(ModeOf(made), mode);
      Use(folders_.home, place.ask == TAsk::DataFolder ? asked : folders_.home,
          place.ask == TAsk::Registry ? asked : "");
      setenv("QVM_RUNTIME_DIR", place.ask == TAsk::RuntimeFolder ? asked.c_str() : folders_.runtime.c_str(), 1);
      const auto [used, said] = Ask([&]() -> std::string {
        switch (place.ask) {
          case TAsk::DataFolder: return DataDir();
          case TAsk::RuntimeFolder: return RuntimeDir();
          case TAsk::Registry: return RegistryFile();
          case TAsk::DataFile: break;
        }
        const int fd = OpenOwnFile(asked, O_RDONLY);
        if (fd < 0) return "cannot open: " + std::to_string(errno);
        close(fd);
        return asked;
      });
      struct stat st {};
      ASSERT_EQ(lstat(made.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, uid);
      EXPECT_EQ(st.st_gid, gid);
      if (who == TWriters::PrivateGroup) {
        EXPECT_TRUE(used) << said;
        EXPECT_EQ(said, asked);
        // The runtime folder is closed to others as the program makes its own; nothing else is changed.
        EXPECT_EQ(st.st_mode & 07777, place.ask == TAsk::RuntimeFolder && !place.onTheWay ? 0700u : mode);
        if (place.ask == TAsk::Registry) {
          EXPECT_TRUE(RegSetString(Hive::LocalMachine, "Software\\Case", "Library", "/our/library.so"));
          const auto value = RegQueryValue(Hive::LocalMachine, "Software\\Case", "Library");
          EXPECT_EQ(value ? value->text : "", "/our/library.so");
        }
        continue;
      }
      EXPECT_FALSE(used) << said;
      EXPECT_EQ(st.st_mode & 07777, mode) << "a refused folder or file was changed";
      if (place.onTheWay) {
        EXPECT_FALSE(qvtest::Exists(asked)) << "made behind a refused folder";
      }
      if (place.ask == TAsk::Registry) {
        EXPECT_EQ(qvtest::ReadFile(made), "");
      }
      const std::string subject = place.onTheWay ? "folder " + asked + " is reached through " + made + ", which "
                                                 : (place.isFile ? "file " : "folder ") + made + " ";
      std::string why, fix;
      switch (who) {
        case TWriters::SharedGroup:
        case TWriters::Everyone:
          why =
              "may be written to by other users (mode " + ModeText(mode) +
              (who == TWriters::SharedGroup ? ", group " + qvtest::GroupText(gid) + " is not this user's alone" : "") +
              ")";
          fix = "Make it private with: chmod go-w '" + made + "'";
          break;
        case TWriters::OtherOwner:
          why = "belongs to user " + Other() + (place.onTheWay ? "" : ", not to this user (" + Me() + ")");
          fix = place.isFile
                    ? "Remove it, or give it to this user as root: chown " + Me() + " '" + made + "'"
                    : "Use a login shell (su - or sudo -H), or " + (place.ask == TAsk::RuntimeFolder ? runtime : home);
          break;
        case TWriters::PrivateGroup: break;
      }
      EXPECT_EQ(said, subject + why + "; it is not used. " + fix);
    }
  }
}

TEST_F(DataFolderTest, WhatIsPlainlyOursIsTakenMadePrivateWhenMissingAndNeverChanged) {
  const std::string dir = CaseFolder();
  // As a test script makes it: a fresh folder under a sticky folder of root's, like mktemp -d in /tmp.
  const std::string tmp = dir + "/shared/tmp.x1";
  mkdir(tmp.c_str(), 0700);
  Use(folders_.home, tmp + "/qv", "");
  EXPECT_EQ(DataDir(), tmp + "/qv");
  EXPECT_EQ(ModeOf(tmp + "/qv"), 0700u);
  EXPECT_EQ(RegistryFile(), tmp + "/qv/registry.db");

  // A home of ours without .config: both folders are made, private.
  const std::string home = dir + "/home";
  qvtest::MakeFolder(home, 0755);
  Use(home, "", "");
  EXPECT_EQ(DataDir(), home + "/.config/qv-manager");
  EXPECT_EQ(ModeOf(home + "/.config"), 0700u);
  EXPECT_EQ(ModeOf(home + "/.config/qv-manager"), 0700u);
  EXPECT_EQ(RegistryRefusal().value_or(""), "");
  ASSERT_TRUE(RegSetString(Hive::LocalMachine, "Software\\Case", "Library", "/our/library.so"));
  EXPECT_EQ(RegQueryValue(Hive::LocalMachine, "Software\\Case", "Library")->text, "/our/library.so");
  EXPECT_EQ(ModeOf(home + "/.config/qv-manager/registry.db") & 022, 0u);

  // A data folder and a registry of ours that others may read: taken as they are.
  const std::string readable = dir + "/readable", registry = readable + "/registry.db";
  qvtest::MakeFolder(readable, 0755);
  qvtest::WriteFile(registry, "", 0644);
  Use(home, readable, registry);
  EXPECT_EQ(DataDir(), readable);
  EXPECT_EQ(RegistryFile(), registry);
  ASSERT_TRUE(RegSetString(Hive::LocalMachine, "Software\\Case", "Library", "/our/library.so"));
  EXPECT_EQ(ModeOf(readable), 0755u);
  EXPECT_EQ(ModeOf(registry), 0644u);
}

}  // namespace
