// Two real processes: this test and platform_peer, started through StartProcess.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/atoms.h"
#include "platform/env.h"
#include "platform/guid.h"
#include "platform/mapping.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "support/test_env.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Each test starts from fresh folders, and peers are always started from the QVM_PLATFORM_PEER
// program.
class CrossProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }

  // Runs the peer to its end; returns its exit code.
  static int RunPeer(const std::vector<std::string>& args) {
    pid_t pid = StartPeer(args);
    return WaitExit(pid);
  }
  // Args are taken by value so the peer program can be put in front of them; a failed start only
  // records a failure and still returns the pid.
  static pid_t StartPeer(std::vector<std::string> args) {
    args.insert(args.begin(), QVM_PLATFORM_PEER);
    pid_t pid = StartProcess(args);
    EXPECT_GT(pid, 0);
    return pid;
  }
  static int WaitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A signal death is reported as 128 plus the signal, as a shell does: SIGKILL (9) gives 137,
    // which the mutex test expects; a failed waitpid gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Each call makes a new temporary folder, so two peer runs never read each other's result file.
  static std::string ResultPath() { return qvtest::MakeTempDir("result") + "/out"; }
  static std::string ReadResult(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string UniqueName(const char* hint) { return std::string(hint) + GuidToString(NewGuid()); }
};

TEST_F(CrossProcessTest, FindWindowByTitleAndPostBothWays) {
  std::vector<std::array<std::uint64_t, 3>> replies;
  // The reply window records every message it gets, so the test can check both their values and
  // their order.
  HWND mine = CreateWindow(
      [&](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        replies.push_back({msg, wp, static_cast<std::uint64_t>(lp)});
        return 0;
      },
      "Test Reply Window");
  pid_t pid = StartPeer({"echo-window", "QV Manager", "Test Reply Window"});
  ASSERT_TRUE(WaitForInputIdle(pid, 20s));
  HWND peer = FindWindow("QV Manager");
  ASSERT_NE(peer, 0u);
  // A window handle carries its owner's process id in its high 32 bits.
  EXPECT_EQ(static_cast<pid_t>(peer >> 32), pid);
  EXPECT_EQ(GetWindowTitle(peer), "QV Manager");
  EXPECT_TRUE(IsWindow(peer));
  // The cross-process parameters keep their full width; posts from one sender keep their order.
  const UINT msg = RegisterWindowMessage("QV-KEL-OPEN-URL");
  // Negative lParams check that the sign survives the crossing, and distinct values per post let
  // the order be checked.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(PostMessage(peer, msg, 0xC000 + i, -1000 - i));
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (replies.size() < 50 && std::chrono::steady_clock::now() < end) queue::PumpOnce(20ms);
  ASSERT_EQ(replies.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    // The peer answers each post with message, wParam and lParam each raised by one: for i = 0
    // that is msg + 1, 0xC001 and -999.
    EXPECT_EQ(replies[i][0], msg + 1);
    EXPECT_EQ(replies[i][1], 0xC000u + i + 1);
    EXPECT_EQ(static_cast<LPARAM>(replies[i][2]), -1000 - i + 1);
  }
  EXPECT_FALSE(SendMessage(peer, msg, 0, 0).has_value());  // no sends across processes
  ASSERT_TRUE(PostMessage(peer, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitExit(pid), 0);
  // The window went with its process.
  EXPECT_EQ(FindWindow("QV Manager"), 0u);
  EXPECT_FALSE(PostMessage(peer, msg, 0, 0));
  DestroyWindow(mine);
}

TEST_F(CrossProcessTest, WaitForInputIdleReportsAProcessThatEndsWithoutAWindow) {
  // The peer exits with 2 on an unknown command without making a window; WaitForInputIdle must
  // notice the exit well before its 20 s limit.
  pid_t pid = StartPeer({"no-such-command"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitForInputIdle(pid, 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(WaitExit(pid), 2);
  // A program that cannot be started gives -1, not a pid.
  EXPECT_EQ(StartProcess({"/nonexistent/program"}), -1);
}

TEST_F(CrossProcessTest, StartProcessRunsInTheGivenFolder) {
  const std::string dir = qvtest::MakeTempDir("work");
  // The shell writes its working folder; it is compared with realpath, because the temporary
  // folder may be reached through a link.
  pid_t pid = StartProcess({"sh", "-c", "pwd > out.txt"}, dir);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitExit(pid), 0);
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.c_str(), real), nullptr);
  EXPECT_EQ(ReadResult(dir + "/out.txt"), std::string(real) + "\n");
}

TEST_F(CrossProcessTest, RegisteredMessagesMatchAcrossProcesses) {
  const UINT first = RegisterWindowMessage("KEL-FTP-UPLOAD-MESSAGE");
  // The second name differs from the first only in case, so the peer's number must match what this
  // process gets for it.
  for (const char* name : {"QV-KEL-OPEN-FILE", "kel-ftp-upload-message"}) {
    auto out = ResultPath();
    ASSERT_EQ(RunPeer({"register-message", name, out}), 0);
    EXPECT_EQ(ReadResult(out), std::to_string(RegisterWindowMessage(name)));
  }
  EXPECT_EQ(RegisterWindowMessage("KEL-FTP-UPLOAD-MESSAGE"), first);
}

TEST_F(CrossProcessTest, AtomsAreSharedAndReferenceCounted) {
  // Receiver role in the other process: it reads the name and deletes the atom.
  const std::string path = "/home/user/Downloads/file name.qv";
  ATOM atom = GlobalAddAtom(path);
  // Global atoms are numbered from 0xC000 up.
  ASSERT_GE(atom, 0xC000);
  auto out = ResultPath();
  // The peer reads the name and deletes the atom, so afterwards its name is gone and a second
  // delete fails.
  ASSERT_EQ(RunPeer({"atom-take", std::to_string(atom), out}), 0);
  EXPECT_EQ(ReadResult(out), "name:" + path);
  EXPECT_FALSE(GlobalGetAtomName(atom).has_value());
  EXPECT_FALSE(GlobalDeleteAtom(atom));

  // Sender role in the other process; names compare without case and add references.
  out = ResultPath();
  ASSERT_EQ(RunPeer({"atom-add", "{ABC-Name}", out}), 0);
  ATOM peerAtom = static_cast<ATOM>(std::stoul(ReadResult(out)));
  EXPECT_EQ(GlobalGetAtomName(peerAtom), "{ABC-Name}");
  // Adding the same name in another case returns the peer's atom and adds a reference, so two
  // deletes are needed: one for the peer's add, one for this one.
  EXPECT_EQ(GlobalAddAtom("{abc-name}"), peerAtom);
  EXPECT_EQ(GlobalFindAtom("{ABC-NAME}"), peerAtom);
  EXPECT_TRUE(GlobalDeleteAtom(peerAtom));
  EXPECT_EQ(GlobalGetAtomName(peerAtom), "{ABC-Name}");  // one reference left
  EXPECT_TRUE(GlobalDeleteAtom(peerAtom));
  EXPECT_FALSE(GlobalGetAtomName(peerAtom).has_value());
  // A 256-character name and an empty name are both refused with 0.
  EXPECT_EQ(GlobalAddAtom(std::string(256, 'x')), 0);
  EXPECT_EQ(GlobalAddAtom(""), 0);
}

TEST_F(CrossProcessTest, AMappingIsReadByTheOtherProcessWithItsRealSize) {
  const std::string name = GuidToString(NewGuid());
  // 4096 + 17 = 4113 bytes; the peer must report that exact size, not one rounded up to a page.
  auto mapping = FileMapping::Create(name, 4096 + 17);
  std::memcpy(mapping->data(), "links payload", 13);
  // Creating a mapping under a name already in use throws.
  EXPECT_THROW(FileMapping::Create(name, 10), std::system_error);
  auto out = ResultPath();
  ASSERT_EQ(RunPeer({"mapping-read", name, out}), 0);
  EXPECT_EQ(ReadResult(out), "4113:links payload");
}

TEST_F(CrossProcessTest, AMappingLivesUntilTheLastHandleInAnyProcessCloses) {
  const std::string name = GuidToString(NewGuid());
  const std::string ready = UniqueName("ready"), release = UniqueName("release");
  auto releaseEvent = NamedEvent::Create(release, true, false);
  auto readyEvent = NamedEvent::Create(ready, true, false);
  auto mapping = FileMapping::Create(name, 64);
  std::memcpy(mapping->data(), "kept", 4);
  pid_t pid = StartPeer({"mapping-hold", name, ready, release});
  // The peer signals ready only once it holds the mapping open.
  ASSERT_EQ(readyEvent->Wait(20s), WaitResult::Signaled);
  mapping.reset();  // the creator lets go; the other process still holds it
  auto again = FileMapping::Open(name);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(again->data()), 4), "kept");
  again.reset();
  // Released, the peer closes its handle and exits, dropping the last reference.
  releaseEvent->Set();
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(FileMapping::Open(name), nullptr);  // the last handle closed with the other process
  // The name is free again.
  EXPECT_NE(FileMapping::Create(name, 8), nullptr);
}

TEST_F(CrossProcessTest, AMutexIsReleasedWhenItsHolderIsKilled) {
  const std::string name = UniqueName("mutex"), ready = UniqueName("ready");
  auto readyEvent = NamedEvent::Create(ready, true, false);
  auto mutex = NamedMutex::Create(name);
  // The peer takes the mutex, then signals ready while still holding it.
  pid_t pid = StartPeer({"mutex-hold", name, ready});
  ASSERT_EQ(readyEvent->Wait(20s), WaitResult::Signaled);
  EXPECT_FALSE(mutex->TryLock());
  EXPECT_EQ(mutex->Wait(20ms), WaitResult::Timeout);
  // The holder is killed without releasing, so the next wait reports Abandoned and gives ownership
  // to this process.
  kill(pid, SIGKILL);
  EXPECT_EQ(WaitExit(pid), 128 + SIGKILL);
  EXPECT_EQ(mutex->Wait(20s), WaitResult::Abandoned);
  EXPECT_TRUE(mutex->owned());
  mutex->Release();
  EXPECT_FALSE(mutex->owned());
  // After the release the mutex is no longer abandoned, and an ordinary wait succeeds.
  EXPECT_EQ(mutex->Wait(1s), WaitResult::Signaled);  // consistent again
  mutex->Release();
}

TEST_F(CrossProcessTest, AnEventSetByTheOtherProcessWakesTheWaiter) {
  const std::string name = UniqueName("event");
  auto event = NamedEvent::Create(name, true, false);
  // The name is fresh, so this process made the event.
  EXPECT_FALSE(event->existed());
  EXPECT_EQ(event->Wait(10ms), WaitResult::Timeout);
  pid_t pid = StartPeer({"event-set", name});
  EXPECT_EQ(event->Wait(20s), WaitResult::Signaled);
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(event->Wait(0ms), WaitResult::Signaled);  // manual reset: stays set
  event->Reset();
  EXPECT_EQ(event->Wait(0ms), WaitResult::Timeout);
}

TEST_F(CrossProcessTest, AnotherUsersProcessCannotPost) {
  // The child must switch to another user with setuid, which only root may do.
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::atomic<int> handled{0};
  HWND w = CreateWindow([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; }, "Guarded Window");
  // Open the folders to everyone so that only the peer check stands in the way.
  const auto& folders = qvtest::UseFreshFolders();
  const std::string socketPath = folders.runtime + "/ipc/" + std::to_string(getpid()) + ".sock";
  // The folders and the socket are opened to everyone so file permissions cannot block the
  // connect, leaving the listener's own check on the peer.
  chmod(folders.root.c_str(), 0755);
  chmod(folders.runtime.c_str(), 0755);
  chmod((folders.runtime + "/ipc").c_str(), 0755);
  chmod(socketPath.c_str(), 0777);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  // One post request as the test writes it to the socket: target window, message, a reserved word,
  // wParam and lParam.
  struct Wire {
    std::uint64_t window;
    std::uint32_t msg, reserved;
    std::uint64_t wParam;
    std::int64_t lParam;
  } wire{w, WM_USER, 0, 1, 2};
  pid_t child = fork();
  if (child == 0) {
    // Exit codes tell the failures apart: 3 if the switch to uid 65534 failed, 2 if the connect
    // did.
    if (setuid(65534) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
    send(fd, &wire, sizeof wire, MSG_NOSIGNAL);
    // Success is the listener hanging up, seen as end of stream or a reset; any data received, or
    // the 10 s timeout, gives exit code 1.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    ssize_t n = recv(fd, &c, 1, 0);
    _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1);  // 0: the listener hung up on us
  }
  EXPECT_EQ(WaitExit(child), 0);
  // The folders are closed again as soon as the child is done.
  chmod(folders.runtime.c_str(), 0700);
  chmod(folders.root.c_str(), 0700);
  // A few pumps give any message that got through the chance to reach the window, which must still
  // have handled none.
  for (int i = 0; i < 5; ++i) queue::PumpOnce(5ms);
  EXPECT_EQ(handled.load(), 0);
  DestroyWindow(w);
}

}  // namespace
