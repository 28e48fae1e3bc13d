// The desktop's handlers, reached through programs every desktop has: xdg-open, the file manager's
// D-Bus interface, logind. Arguments go to the programs as argv (no shell), so no path is interpreted.
#include "platform/desktop.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/process.h"
#include "platform/window.h"
#include "spawn_child.h"

namespace platform {
namespace {

int RunAndWait(const std::vector<std::string>& argv) {
  pid_t pid = StartProcess(argv);
  if (pid <= 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int rest;
    while (waitpid(pid, &rest, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// How often a watched opener is looked at.
constexpr std::chrono::milliseconds kOpenerWatchTick{100};

// An opener that was still running when its call answered, looked at from the caller's queue through
// the timer of a hidden window of its own: nothing waits for it.
void WatchOpener(pid_t pid, std::chrono::milliseconds watchLimit, TLateFailure lateFailure) {
  struct TWatch {
    pid_t Pid;
    std::chrono::steady_clock::time_point GiveUpAt;
    TLateFailure LateFailure;
    HWND Window = 0;
  };
  auto watch =
      std::make_shared<TWatch>(TWatch{pid, std::chrono::steady_clock::now() + watchLimit, std::move(lateFailure)});
  watch->Window = CreateWindow([watch](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg != WM_TIMER || !watch->Window) return 0;
    int status = 0;
    const pid_t r = waitpid(watch->Pid, &status, WNOHANG);
    if ((r == 0 || (r < 0 && errno == EINTR)) && std::chrono::steady_clock::now() < watch->GiveUpAt) return 0;
    const bool failed = r == watch->Pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (r == 0) ReapInBackground(watch->Pid);
    // The window goes first: the failure's handler may open a box, and no tick may come in under it.
    TLateFailure tell = std::move(watch->LateFailure);
    const HWND window = std::exchange(watch->Window, 0);
    DestroyWindow(window);
    if (failed && tell) tell();
    return 0;
  });
  if (!SetTimer(watch->Window, 1, kOpenerWatchTick)) {
    DestroyWindow(std::exchange(watch->Window, 0));
    ReapInBackground(pid);
  }
}

}  // namespace

// For openers that hand the file to a handler and end: a quick non-zero exit means nothing could open
// it (xdg-open finds no handler). One still running at `answerLimit` may be a handler in the foreground
// or xdg-open still looking for one: it counts as opened for now and is watched on.
bool RunOpener(const std::vector<std::string>& argv, std::chrono::milliseconds answerLimit,
               std::chrono::milliseconds watchLimit, TLateFailure lateFailure) {
  pid_t pid = StartProcess(argv);
  if (pid <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + answerLimit;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      if (lateFailure && watchLimit > answerLimit)
        WatchOpener(pid, watchLimit - answerLimit, std::move(lateFailure));
      else
        ReapInBackground(pid);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

std::string FileUri(const std::string& path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// strerror for a worker thread.
std::string ErrorText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

// One run of a tool whose answer is wanted: its exit, its output (standard output and error) and
// whether it could be run at all or ended in time.
struct TToolRun {
  enum TKind { trNotFound, trExited, trTimedOut, trFailed } Kind = trFailed;
  int ExitCode = -1;
  std::string Output;
};

TToolRun RunTool(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  TToolRun run;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    run.Output = ErrorText(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  pid_t pid = -1;
  const int rc = detail::SpawnChild(argv, actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    run.Kind = rc == ENOENT ? TToolRun::trNotFound : TToolRun::trFailed;
    run.Output = ErrorText(rc);
    return run;
  }

  // The output is read until the tool closes it (it ends) or the time is up.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool open = true;
  while (open) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{pipeFds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[1024];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0 && run.Output.size() < 64 * 1024)
      run.Output.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
      open = false;
  }
  close(pipeFds[0]);
  // A tool that closed its output may still be ending: it gets the rest of the time.
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return run;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      run.Kind = TToolRun::trTimedOut;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.Kind = TToolRun::trExited;
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The last line a tool wrote, which says why it failed; its exit code when it said nothing.
std::string ToolReason(const TToolRun& run) {
  std::string text = run.Output;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  const auto newline = text.find_last_of('\n');
  if (newline != std::string::npos) text = text.substr(newline + 1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  return text.empty() ? "ended with code " + std::to_string(run.ExitCode) : text;
}

}  // namespace

PowerResult CallLogind(const std::string& method, std::chrono::milliseconds limit) {
  const std::vector<std::vector<std::string>> tools = {
      {"busctl", "call", "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", method,
       "b", "true"},
      {"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.login1", "/org/freedesktop/login1",
       "org.freedesktop.login1.Manager." + method, "boolean:true"},
      {"systemctl", method == "Suspend" ? "suspend" : "poweroff"},
  };
  PowerResult result;
  bool ranAny = false;
  for (const auto& argv : tools) {
    const TToolRun run = RunTool(argv, limit);
    if (run.Kind == TToolRun::trNotFound) continue;
    ranAny = true;
    if (run.Kind == TToolRun::trExited && run.ExitCode == 0) {
      result.Done = true;
      result.Reason.clear();
      return result;
    }
    if (!result.Reason.empty()) result.Reason += "\n";
    if (run.Kind == TToolRun::trTimedOut) {
      const long long ms = limit.count();
      result.Reason += argv[0] + ": no answer within " +
                       (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
      return result;
    }
    result.Reason += argv[0] + ": " + (run.Kind == TToolRun::trExited ? ToolReason(run) : run.Output);
  }
  if (!ranAny) result.Reason = "none of busctl, dbus-send and systemctl is installed";
  return result;
}

namespace {

// The window waits this long for an opener's answer (a quick failure is told at once); a slower failure
// is told when it comes. xdg-open gives up within seconds when nothing can open the thing: a program
// still running after the watch is the handler itself.
constexpr std::chrono::seconds kOpenerAnswerLimit{1};
constexpr std::chrono::seconds kOpenerWatchLimit{30};

class SystemDesktop : public DesktopBackend {
 public:
  bool Open(const std::string& pathOrUrl, TLateFailure lateFailure) override {
    if (pathOrUrl.empty()) return false;
    // A leading "-" would read as an option of xdg-open.
    std::string target = pathOrUrl[0] == '-' ? "./" + pathOrUrl : pathOrUrl;
    return RunOpener({"xdg-open", target}, kOpenerAnswerLimit, kOpenerWatchLimit, std::move(lateFailure));
  }
  bool Reveal(const std::string& path, TLateFailure lateFailure) override {
    if (path.empty()) return false;
    if (RunAndWait({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                    "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                    "array:string:" + FileUri(path), "string:"}) == 0)
      return true;
    auto slash = path.find_last_of('/');
    return Open(slash == std::string::npos ? std::string(".")
                : slash == 0               ? std::string("/")
                                           : path.substr(0, slash),
                std::move(lateFailure));
  }
  PowerResult Suspend() override { return CallLogind("Suspend", kPowerToolLimit); }
  PowerResult PowerOff() override { return CallLogind("PowerOff", kPowerToolLimit); }
};

std::mutex& BackendMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<DesktopBackend>& Backend() {
  static auto* backend = new std::shared_ptr<DesktopBackend>(std::make_shared<SystemDesktop>());
  return *backend;
}

std::shared_ptr<DesktopBackend> Current() {
  std::lock_guard lock(BackendMutex());
  return Backend();
}

}  // namespace

std::shared_ptr<DesktopBackend> SetDesktopBackend(std::shared_ptr<DesktopBackend> backend) {
  std::lock_guard lock(BackendMutex());
  auto old = Backend();
  Backend() = backend ? std::move(backend) : std::make_shared<SystemDesktop>();
  return old;
}

bool DesktopOpen(const std::string& pathOrUrl, TLateFailure lateFailure) {
  return Current()->Open(pathOrUrl, std::move(lateFailure));
}
bool DesktopReveal(const std::string& path, TLateFailure lateFailure) {
  return Current()->Reveal(path, std::move(lateFailure));
}
PowerResult DesktopSuspend() { return Current()->Suspend(); }
PowerResult DesktopPowerOff() { return Current()->PowerOff(); }

}  // namespace platform
