// Named objects and the runtime folder belong to the user alone. Another local user is played by a
// child process switched to "nobody" (the tests run as root); they skip where that is not possible.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "platform/env.h"
#include "platform/guid.h"
#include "platform/mapping.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "support/files.h"
#include "support/other_user.h"
#include "support/test_env.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

constexpr int kNoNamespace = 77;

std::vector<std::string> ObjectFiles() {
  std::vector<std::string> names;
  if (DIR* dir = opendir((qvtest::UseFreshFolders().runtime + "/objects").c_str())) {
    while (const dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
  }
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits for a child of this process; kills it when it has not ended in time. Its exit status, 128 +
// signal when it was killed, -1 when it had to be killed.
int WaitChild(pid_t pid, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "process " << pid << " did not end within " << limit.count() << " ms";
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The peer, opened once by its build path before any child hides that path (a mount over /tmp, where
// a checkout may lie) or drops to a user who may not walk it (a checkout in a home folder of mode 0700):
// children run it from this descriptor. It links nothing of the build tree dynamically, so nothing else
// has to be reached by path.
int PeerProgram() {
  static const int fd = open(QVM_PLATFORM_PEER, O_RDONLY | O_CLOEXEC);
  return fd;
}

// argv and environment for fexecve, built before a fork so that the child only makes system calls.
struct ExecLine {
  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;
  ExecLine(std::vector<std::string> a, std::vector<std::string> e) : args(std::move(a)), env(std::move(e)) {
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
};

// A sanitizer's options with each suppression file named by a descriptor of this process instead of its
// path: the test run names the files in the checkout, which a child may not reach (the mount over /tmp
// hides a checkout there, the other user may not walk a checkout in a private home folder), and the
// sanitizer would end the peer before it starts. The descriptors are opened once, left open across
// fork and exec, and /proc/self/fd/N reaches the file whatever folders lead to it.
std::string SuppressionsByDescriptor(std::string options) {
  static std::map<std::string, int> opened;
  const std::string key = "suppressions=";
  for (std::size_t at = options.find(key); at != std::string::npos; at = options.find(key, at + 1)) {
    const std::size_t begin = at + key.size();
    const bool quoted = begin < options.size() && options[begin] == '"';
    const std::size_t pathBegin = begin + (quoted ? 1 : 0);
    std::size_t pathEnd = options.find_first_of(quoted ? "\"" : ": ", pathBegin);
    if (pathEnd == std::string::npos) pathEnd = options.size();
    const std::size_t stop = quoted && pathEnd < options.size() ? pathEnd + 1 : pathEnd;
    const std::string path = options.substr(pathBegin, pathEnd - pathBegin);
    auto [it, added] = opened.try_emplace(path, -1);
    if (added) it->second = open(path.c_str(), O_RDONLY);  // no O_CLOEXEC: the peer inherits it
    if (it->second < 0) continue;
    options.replace(begin, stop - begin, "/proc/self/fd/" + std::to_string(it->second));
  }
  return options;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& drop, const std::vector<std::string>& add) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool dropped = false;
    for (const auto& name : drop) dropped = dropped || entry.rfind(name + "=", 0) == 0;
    for (const char* name : {"ASAN_OPTIONS=", "LSAN_OPTIONS=", "UBSAN_OPTIONS="})
      if (entry.rfind(name, 0) == 0) entry = name + SuppressionsByDescriptor(entry.substr(std::strlen(name)));
    if (!dropped) env.push_back(entry);
  }
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

// The platform peer run as the other user, in this test's folders.
std::optional<int> PeerAsOtherUser(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {QVM_PLATFORM_PEER};
  argv.insert(argv.end(), args.begin(), args.end());
  ExecLine line(argv, EnvironmentWith({}, {}));
  const int peer = PeerProgram();
  return qvtest::RunAsOtherUser([&line, peer] {
    fexecve(peer, line.argv.data(), line.envp.data());
    return 126;
  });
}

class PrivateObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qvtest::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_GE(PeerProgram(), 0) << "cannot open " << QVM_PLATFORM_PEER;
    folders = qvtest::UseFreshFolders();
  }
  // Lets the other user through to the objects' folder (it may not enter it otherwise).
  void OpenFoldersToOthers() {
    chmod(folders.root.c_str(), 0711);
    chmod(folders.runtime.c_str(), 0711);
    chmod((folders.runtime + "/objects").c_str(), 0733);
  }
  void CloseFolders() {
    chmod((folders.runtime + "/objects").c_str(), 0700);
    chmod(folders.runtime.c_str(), 0700);
    chmod(folders.root.c_str(), 0700);
  }
  qvtest::TestFolders folders;
};

TEST_F(PrivateObjectsTest, AnotherUserCanNeitherTakeNorOpenTheUsersNames) {
  const std::string name = "OnlyOneQV Manager";
  // The other user comes first: it gets nowhere, and the name stays free for the user.
  auto early = PeerAsOtherUser({"object-take", "mutex", name});
  ASSERT_TRUE(early.has_value());
  EXPECT_NE(*early, 0);
  auto mutex = NamedMutex::Create(name);
  ASSERT_NE(mutex, nullptr);
  EXPECT_FALSE(mutex->existed());
  ASSERT_TRUE(mutex->TryLock());

  // Even with the folders opened to it, the objects themselves are the user's alone.
  const std::string event = "qv-manager-event-send-link", mapping = GuidToString(NewGuid());
  auto ev = NamedEvent::Create(event, true, false);
  auto map = FileMapping::Create(mapping, 64);
  OpenFoldersToOthers();
  for (const auto& [kind, object] : std::vector<std::pair<std::string, std::string>>{
           {"mutex", name}, {"event", event}, {"mapping", mapping}}) {
    auto taken = PeerAsOtherUser({"object-take", kind, object});
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, 10) << kind << ": refused, not taken and not made anew";
  }
  CloseFolders();
  EXPECT_TRUE(mutex->owned());
  EXPECT_EQ(ObjectFiles().size(), 3u);
}

TEST_F(PrivateObjectsTest, ANameHeldBySomeoneElseIsRefusedWithTheReason) {
  struct Case {
    const char* kind;
    std::function<std::shared_ptr<void>()> make;
    std::function<void()> open;
  };
  const std::string name = "QVPluginOptionsMutex";
  const Case cases[] = {
      {"mutex", [&] { return std::shared_ptr<void>(NamedMutex::Create(name)); }, [&] { NamedMutex::Open(name); }},
      {"event", [&] { return std::shared_ptr<void>(NamedEvent::Create(name, true, false)); },
       [&] { NamedEvent::Open(name); }},
      {"mapping", [&] { return std::shared_ptr<void>(FileMapping::Create(name, 16)); },
       [&] { FileMapping::Open(name); }},
  };
  for (const auto& c : cases) {
    const std::string squatted = qvtest::SquatNamedObject(c.make);
    ASSERT_FALSE(squatted.empty()) << c.kind;
    try {
      c.make();
      ADD_FAILURE() << c.kind << ": made although someone else holds the name";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("belongs to user " + qvtest::UserText(qvtest::kOtherUid) + ";"),
                std::string::npos)
          << e.what();
    }
    EXPECT_THROW(c.open(), std::runtime_error) << c.kind;
    // Left as it is: neither taken over nor removed.
    struct stat st{};
    ASSERT_EQ(stat(squatted.c_str(), &st), 0) << c.kind;
    EXPECT_EQ(st.st_uid, qvtest::kOtherUid) << c.kind;
    unlink(squatted.c_str());
  }
}

TEST_F(PrivateObjectsTest, AnObjectOfOursThatOthersMayUseIsRefusedWithTheReason) {
  // The object's file is ours, but opened to others (a wider umask, a chmod): whoever could reach it could
  // read a payload or hold the lock, so it is not used, whichever way it is asked for.
  struct Case {
    const char* kind;
    std::function<std::shared_ptr<void>(const std::string&)> make;
    std::function<std::shared_ptr<void>(const std::string&)> open;
  };
  const Case cases[] = {
      {"mutex", [](const std::string& n) { return std::shared_ptr<void>(NamedMutex::Create(n)); },
       [](const std::string& n) { return std::shared_ptr<void>(NamedMutex::Create(n)); }},
      {"event", [](const std::string& n) { return std::shared_ptr<void>(NamedEvent::Create(n, true, false)); },
       [](const std::string& n) { return std::shared_ptr<void>(NamedEvent::Open(n)); }},
      {"mapping", [](const std::string& n) { return std::shared_ptr<void>(FileMapping::Create(n, 16)); },
       [](const std::string& n) { return std::shared_ptr<void>(FileMapping::Open(n)); }},
  };
  for (const auto& c : cases) {
    for (const mode_t mode : {0644, 0660, 0606}) {
      SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(mode));
      const std::string name = GuidToString(NewGuid());
      const auto before = ObjectFiles();
      auto held = c.make(name);
      ASSERT_NE(held, nullptr);
      const auto after = ObjectFiles();
      ASSERT_EQ(after.size(), before.size() + 1);
      std::string file;
      for (const auto& entry : after)
        if (std::find(before.begin(), before.end(), entry) == before.end())
          file = folders.runtime + "/objects/" + entry;
      ASSERT_EQ(chmod(file.c_str(), mode), 0);
      try {
        c.open(name);
        ADD_FAILURE() << "used although others may use it";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("is open to other users"), std::string::npos) << e.what();
      }
      struct stat st {};
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      chmod(file.c_str(), 0600);
    }
  }
}

TEST_F(PrivateObjectsTest, ABlockWhoseSenderWasKilledIsRemovedByTheNextSender) {
  const std::string name = GuidToString(NewGuid()), ready = "ready" + GuidToString(NewGuid());
  auto readyEvent = NamedEvent::Create(ready, true, false);
  const pid_t sender = StartProcess({QVM_PLATFORM_PEER, "mapping-create-hold", name, ready});
  ASSERT_GT(sender, 0);
  const bool signalled = readyEvent->Wait(20s) == WaitResult::Signaled;
  kill(sender, SIGKILL);
  EXPECT_EQ(WaitChild(sender), 128 + SIGKILL);
  ASSERT_TRUE(signalled) << "the sender never made its block";
  EXPECT_EQ(ObjectFiles().size(), 2u);  // the ready event and the dead sender's block

  auto next = FileMapping::Create(GuidToString(NewGuid()), 8);
  EXPECT_EQ(ObjectFiles().size(), 2u);  // the ready event and the new block
  EXPECT_EQ(FileMapping::Open(name), nullptr);
  next.reset();
  readyEvent.reset();
  EXPECT_TRUE(ObjectFiles().empty());
}

TEST_F(PrivateObjectsTest, AReadPayloadsNameIsGoneWhileItsSenderStillHoldsIt) {
  const std::string name = GuidToString(NewGuid());
  auto sender = FileMapping::Create(name, 32);
  std::memcpy(sender->data(), "payload", 7);
  {
    auto receiver = FileMapping::Open(name);
    ASSERT_NE(receiver, nullptr);
    receiver->RemoveName();
    EXPECT_EQ(std::string(static_cast<const char*>(receiver->data()), 7), "payload");
  }
  EXPECT_TRUE(ObjectFiles().empty());
  EXPECT_EQ(FileMapping::Open(name), nullptr);
  // A new object may take the name meanwhile; the old holder's close leaves it alone.
  auto fresh = FileMapping::Create(name, 8);
  sender.reset();
  EXPECT_NE(FileMapping::Open(name), nullptr);
}

// The fallback runtime folder, /tmp/qv-manager-<uid>, in a private mount namespace whose /tmp is a
// folder of this test, so that the real /tmp is never touched.
class FallbackRuntimeFolderTest : public PrivateObjectsTest {
 protected:
  enum class Squat { None, OtherUsersLink, OtherUsersFolder, OtherUsersFile, OwnOpenFolder, OwnPrivateFolder };

  struct Outcome {
    int exitCode = -1;
    std::string said;  // the runtime folder, or why it was refused
  };

  // Prepares /tmp/qv-manager-<uid> as `squat` says and asks the peer for the runtime folder with neither
  // QVM_RUNTIME_DIR nor XDG_RUNTIME_DIR set.
  Outcome Run(Squat squat) {
    tmp = qvtest::MakeTempDir("tmp");
    chmod(tmp.c_str(), 01777);
    victim = qvtest::MakeTempDir("victim");
    chmod(victim.c_str(), 0755);
    const std::string fallback = "/tmp/qv-manager-" + std::to_string(geteuid());
    const std::string victimPath = victim, tmpPath = tmp;
    ExecLine line({QVM_PLATFORM_PEER, "runtime-dir", "/tmp/result"},
                  EnvironmentWith({"QVM_RUNTIME_DIR", "XDG_RUNTIME_DIR"}, {}));
    const char* target = fallback.c_str();
    const char* linkTo = victimPath.c_str();
    const int peer = PeerProgram();

    const pid_t child = fork();
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(tmpPath.c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0)
        _exit(kNoNamespace);
      int made = 0;
      switch (squat) {
        case Squat::None: break;
        case Squat::OwnOpenFolder: made = mkdir(target, 0700) | chmod(target, 0755); break;
        case Squat::OwnPrivateFolder: made = mkdir(target, 0700); break;
        default: {
          const pid_t other = fork();
          if (other == 0) {
            if (setgroups(0, nullptr) != 0 || setresgid(qvtest::kOtherGid, qvtest::kOtherGid, qvtest::kOtherGid) != 0 ||
                setresuid(qvtest::kOtherUid, qvtest::kOtherUid, qvtest::kOtherUid) != 0)
              _exit(1);
            int r = 0;
            if (squat == Squat::OtherUsersLink) r = symlink(linkTo, target);
            if (squat == Squat::OtherUsersFolder) r = mkdir(target, 0700) | chmod(target, 0777);
            if (squat == Squat::OtherUsersFile) r = close(open(target, O_CREAT | O_EXCL | O_WRONLY, 0644));
            _exit(r == 0 ? 0 : 1);
          }
          int status = 0;
          made = waitpid(other, &status, 0) == other && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
        }
      }
      if (made != 0) _exit(kNoNamespace + 1);
      fexecve(peer, line.argv.data(), line.envp.data());
      _exit(126);
    }
    Outcome outcome;
    outcome.exitCode = WaitChild(child);
    outcome.said = ReadFile(tmp + "/result");
    return outcome;
  }
  std::string tmp, victim;
};

TEST_F(FallbackRuntimeFolderTest, IsMadePrivateWhenMissingAndTakenWhenItIsOurOwn) {
  for (Squat squat : {Squat::None, Squat::OwnPrivateFolder}) {
    const Outcome outcome = Run(squat);
    if (outcome.exitCode == kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
    ASSERT_EQ(outcome.exitCode, 0) << outcome.said;
    EXPECT_EQ(outcome.said, "/tmp/qv-manager-" + std::to_string(geteuid()));
    struct stat st{};
    ASSERT_EQ(lstat((tmp + "/qv-manager-" + std::to_string(geteuid())).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
  }
}

TEST_F(FallbackRuntimeFolderTest, IsRefusedWhenItIsALinkSomeoneElsesOrOpen) {
  struct Case {
    Squat squat;
    std::string why;
  } cases[] = {
      {Squat::OtherUsersLink, "is a link or a file"},
      {Squat::OtherUsersFolder, "belongs to user " + qvtest::UserText(qvtest::kOtherUid) + ", not to this user (" +
                                    qvtest::UserText(geteuid()) +
                                    "); it is not used. Use a login shell (su - or sudo -H), or set QVM_RUNTIME_DIR "
                                    "to a folder of your own"},
      {Squat::OtherUsersFile, "is a link or a file"},
      {Squat::OwnOpenFolder, "has mode 0755 instead of 0700; it is not used. Make it private with: chmod 0700 '"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run(c.squat);
    if (outcome.exitCode == kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(outcome.exitCode, 10) << c.why << ": " << outcome.said;
    EXPECT_NE(outcome.said.find(c.why), std::string::npos) << outcome.said;
    // The link's target was neither changed nor used.
    struct stat st{};
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << c.why;
    EXPECT_EQ(ReadFile(victim + "/result"), "");
  }
}

// A runtime folder named by QVM_RUNTIME_DIR or XDG_RUNTIME_DIR (su keeps the caller's XDG_RUNTIME_DIR,
// so root may be handed another user's). The other user plants what it can in a sticky folder of this
// test, as it could in /tmp.
class ChosenRuntimeFolderTest : public PrivateObjectsTest {
 protected:
  void SetUp() override {
    PrivateObjectsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* name : {"QVM_RUNTIME_DIR", "XDG_RUNTIME_DIR"})
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  // A fresh case folder, and in it "shared": sticky and open to everyone, like /tmp.
  std::string CaseFolder() {
    const std::string dir = qvtest::MakeTempDir("chosen");
    mkdir((dir + "/shared").c_str(), 0700);
    chmod((dir + "/shared").c_str(), 01777);
    return dir;
  }
  // Runs `plant` as the other user, with the way to the case folders opened meanwhile.
  void AsOtherUser(const std::function<int()>& plant) {
    chmod(folders.root.c_str(), 0711);
    const auto made = qvtest::RunAsOtherUser(plant);
    chmod(folders.root.c_str(), 0700);
    ASSERT_TRUE(made.has_value());
    ASSERT_EQ(*made, 0) << "the other user could not plant its folders";
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // The runtime folder for QVM_RUNTIME_DIR = `chosen` (or, when empty, XDG_RUNTIME_DIR = `xdg`), or the
  // reason it was refused.
  static std::pair<bool, std::string> Ask(const std::string& chosen, const std::string& xdg = {}) {
    if (chosen.empty()) {
      unsetenv("QVM_RUNTIME_DIR");
      setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    } else {
      setenv("QVM_RUNTIME_DIR", chosen.c_str(), 1);
      unsetenv("XDG_RUNTIME_DIR");
    }
    try {
      return {true, RuntimeDir()};
    } catch (const std::runtime_error& e) {
      return {false, e.what()};
    }
  }
  // What the refusals say to do.
  static constexpr char kLoginFix[] =
      "; it is not used. Use a login shell (su - or sudo -H), or set QVM_RUNTIME_DIR to a folder of your own";
  static std::string MakePrivate(const std::string& path) {
    return "; it is not used. Make it private with: chmod go-w '" + path + "'";
  }
  static std::string Other() { return qvtest::UserText(qvtest::kOtherUid); }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(ChosenRuntimeFolderTest, IsTakenOnlyWhenPlainlyOursAndLeftAsItIsOtherwise) {
  // What a case leaves: the variables to ask with (one of the two empty), what the reason must say, a
  // folder whose mode must stay as it is, and a path that must not be made.
  struct Planted {
    std::string chosen, xdg, why, kept;
    mode_t keptMode;
    std::string absent;
  };
  struct Case {
    const char* what;
    std::function<Planted(const std::string& dir)> plant;
  };
  const Case cases[] = {
      {"the other user's XDG_RUNTIME_DIR holds qv-manager as a link to a folder open to all (/tmp, say): "
       "following it would close that folder, and re-pointing it would give two runtime folders",
       [this](const std::string& dir) {
         const std::string xdg = dir + "/shared/xdg", link = xdg + "/qv-manager", victim = dir + "/victim";
         mkdir(victim.c_str(), 0700);
         chmod(victim.c_str(), 01777);
         const char *xdgPath = xdg.c_str(), *linkPath = link.c_str(), *victimPath = victim.c_str();
         AsOtherUser([=] { return mkdir(xdgPath, 0700) | symlink(victimPath, linkPath); });
         return Planted{"",     xdg,   xdg + ", which belongs to user " + Other() + kLoginFix,
                        victim, 01777, victim + "/objects"};
       }},
      {"the other user's empty XDG_RUNTIME_DIR: nothing is made in it",
       [this](const std::string& dir) {
         const std::string xdg = dir + "/shared/xdg";
         const char* xdgPath = xdg.c_str();
         AsOtherUser([=] { return mkdir(xdgPath, 0755); });
         return Planted{"",  xdg,  xdg + ", which belongs to user " + Other() + kLoginFix,
                        xdg, 0755, xdg + "/qv-manager"};
       }},
      {"a link of the other user on the way to a folder of ours",
       [this](const std::string& dir) {
         const std::string link = dir + "/shared/run-link", own = dir + "/own";
         mkdir(own.c_str(), 0755);
         const char *linkPath = link.c_str(), *ownPath = own.c_str();
         AsOtherUser([=] { return symlink(ownPath, linkPath); });
         return Planted{link + "/run", "",   "the link " + link + ", which belongs to user " + Other() + kLoginFix,
                        own,           0755, own + "/run"};
       }},
      {"a folder of ours inside one that everybody may write to and that is not sticky: anyone could put "
       "another in its place",
       [](const std::string& dir) {
         const std::string open = dir + "/open", run = open + "/run";
         mkdir(open.c_str(), 0700);
         chmod(open.c_str(), 0777);
         mkdir(run.c_str(), 0700);
         chmod(run.c_str(), 0755);
         return Planted{run, "",   open + ", which may be written to by other users (mode 0777)" + MakePrivate(open),
                        run, 0755, ""};
       }},
      {"a sticky folder open to all named as the runtime folder itself (QVM_RUNTIME_DIR=/tmp): it is "
       "everybody's place, and closing it would take it from them",
       [](const std::string& dir) {
         const std::string shared = dir + "/shared";
         return Planted{shared,
                        "",
                        shared +
                            " may be written to by other users (mode 1777); it is not used. It is shared with other "
                            "users: set QVM_RUNTIME_DIR to a folder of your own",
                        shared,
                        01777,
                        ""};
       }},
      {"a folder of ours that everybody may write to, named as the runtime folder itself",
       [](const std::string& dir) {
         const std::string run = dir + "/run";
         mkdir(run.c_str(), 0700);
         chmod(run.c_str(), 0777);
         return Planted{run, "",   run + " may be written to by other users (mode 0777)" + MakePrivate(run),
                        run, 0777, ""};
       }},
      {"the runtime folder itself a link, even one of ours",
       [](const std::string& dir) {
         const std::string real = dir + "/real", run = dir + "/run";
         mkdir(real.c_str(), 0700);
         chmod(real.c_str(), 0755);
         symlink(real.c_str(), run.c_str());
         return Planted{run,
                        "",
                        "is a link or a file, not a folder; it is not used. Use a real folder there, or set "
                        "QVM_RUNTIME_DIR to a folder of your own",
                        real,
                        0755,
                        ""};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Planted planted = c.plant(CaseFolder());
    if (HasFatalFailure()) return;
    const auto [used, said] = Ask(planted.chosen, planted.xdg);
    EXPECT_FALSE(used) << said;
    // The reason and what to do end the message.
    EXPECT_TRUE(said.ends_with(planted.why)) << said << "\ndoes not end with\n" << planted.why;
    EXPECT_NE(said.find("it is not used"), std::string::npos) << said;
    EXPECT_EQ(ModeOf(planted.kept), planted.keptMode);
    if (!planted.absent.empty()) {
      EXPECT_FALSE(qvtest::Exists(planted.absent));
    }
  }

  // What is plainly ours is taken, and closed to others where it was open.
  const std::string dir = CaseFolder();
  // As the test scripts make it: a fresh folder under a sticky folder of root's, like mktemp -d in /tmp.
  const std::string made = dir + "/shared/tmp.x1/run";
  mkdir((dir + "/shared/tmp.x1").c_str(), 0700);
  // A folder of ours that others may enter, in one of ours: closed again.
  const std::string wide = dir + "/wide";
  mkdir(wide.c_str(), 0700);
  chmod(wide.c_str(), 0755);
  // Reached through a link of ours, and with folders on the way still to be made.
  const std::string target = dir + "/target", link = dir + "/link";
  mkdir(target.c_str(), 0755);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // An XDG_RUNTIME_DIR of ours.
  const std::string xdg = dir + "/xdg";
  mkdir(xdg.c_str(), 0700);

  for (const auto& [chosen, viaXdg, expected] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{made, "", made},
                                                                      {wide, "", wide},
                                                                      {link + "/new/run", "", link + "/new/run"},
                                                                      {"", xdg, xdg + "/qv-manager"}}) {
    const auto [used, said] = Ask(chosen, viaXdg);
    ASSERT_TRUE(used) << said;
    EXPECT_EQ(said, expected);
    struct stat st {};
    ASSERT_EQ(stat(expected.c_str(), &st), 0) << expected;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << expected;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << expected;
    EXPECT_EQ(st.st_uid, geteuid()) << expected;
  }
  EXPECT_TRUE(qvtest::Exists(target + "/new/run"));
}

}  // namespace
