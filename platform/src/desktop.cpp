// The desktop's handlers, reached through programs every desktop has: xdg-open, the file manager's
// D-Bus interface, logind. Arguments go to the programs as argv (no shell), so no path is interpreted.
#include "platform/desktop.h"

#include <cctype>
#include <cerrno>
#include <mutex>
#include <sys/wait.h>
#include <chrono>
#include <thread>

#include "platform/process.h"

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

// For openers that hand the file to a handler and end: a quick non-zero exit means nothing could open
// it (xdg-open finds no handler); a program still running after `limit` is a handler in the foreground
// and counts as opened (it is reaped in the background).
bool RunOpener(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  pid_t pid = StartProcess(argv);
  if (pid <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      std::thread([pid] {
        int rest;
        while (waitpid(pid, &rest, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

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

bool Logind(const char* method) {
  if (RunAndWait({"busctl", "call", "org.freedesktop.login1", "/org/freedesktop/login1",
                  "org.freedesktop.login1.Manager", method, "b", "true"}) == 0)
    return true;
  if (RunAndWait({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                  std::string("org.freedesktop.login1.Manager.") + method, "boolean:true"}) == 0)
    return true;
  return RunAndWait({"systemctl", std::string(method) == "Suspend" ? "suspend" : "poweroff"}) == 0;
}

class SystemDesktop : public DesktopBackend {
 public:
  bool Open(const std::string& pathOrUrl) override {
    if (pathOrUrl.empty()) return false;
    // A leading "-" would read as an option of xdg-open.
    std::string target = pathOrUrl[0] == '-' ? "./" + pathOrUrl : pathOrUrl;
    return RunOpener({"xdg-open", target}, std::chrono::seconds(3));
  }
  bool Reveal(const std::string& path) override {
    if (path.empty()) return false;
    if (RunAndWait({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                    "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                    "array:string:" + FileUri(path), "string:"}) == 0)
      return true;
    auto slash = path.find_last_of('/');
    return Open(slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash));
  }
  bool Suspend() override { return Logind("Suspend"); }
  bool PowerOff() override { return Logind("PowerOff"); }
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

bool DesktopOpen(const std::string& pathOrUrl) { return Current()->Open(pathOrUrl); }
bool DesktopReveal(const std::string& path) { return Current()->Reveal(path); }
bool DesktopSuspend() { return Current()->Suspend(); }
bool DesktopPowerOff() { return Current()->PowerOff(); }

}  // namespace platform
