#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/env.h"
#include "queue_internal.h"
#include "spawn_child.h"

extern char** environ;

namespace platform {

namespace detail {

namespace {

// The program a name without a slash stands for: the first executable of that name in PATH's folders
// (absolute ones; an empty or relative entry would depend on the current folder). PATH may come from
// another user (su -m and sudo -E keep it): a program that someone besides this user and root may
// change is passed over, which is said once on stderr. Empty when there is none.
std::string ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path && *path ? path : "/bin:/usr/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty() || folder.front() != '/') continue;
    const std::string program = folder + "/" + name;
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(program.c_str(), X_OK) != 0) continue;
    if (const auto refused = TrustedFileRefusal(program, "take that folder out of PATH")) {
      ReportRefusalOnce("PATH", *refused);
      continue;
    }
    return program;
  }
  return {};
}

}  // namespace

int SpawnChild(const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions, pid_t& pid) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid = -1;
  const std::string program = argv[0].find('/') == std::string::npos ? ProgramOnPath(argv[0]) : argv[0];
  const int rc = program.empty() ? ENOENT : posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace detail

pid_t StartProcess(const std::vector<std::string>& argv, const std::string& workDir) {
  if (argv.empty() || argv[0].empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  pid_t pid = -1;
  const int rc = detail::SpawnChild(argv, actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

namespace {

bool Exited(pid_t pid) {
  siginfo_t info{};
  // Our own child: look without reaping it, so its exit status stays for the caller.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
  return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

bool WaitForInputIdle(pid_t pid, std::chrono::milliseconds timeout) {
  if (pid <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (detail::ProcessHasPublishedWindow(pid)) return true;
    if (Exited(pid) || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool StartThread(std::function<void()> body, std::size_t stackSize) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize) pthread_attr_setstacksize(&attr, std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN));
  auto heldBody = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        std::unique_ptr<std::function<void()>> own(static_cast<std::function<void()>*>(arg));
        (*own)();
        return nullptr;
      },
      heldBody.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  heldBody.release();  // the new thread owns it now
  return true;
}

int CurrentThreadId() { return static_cast<int>(gettid()); }

}  // namespace platform
