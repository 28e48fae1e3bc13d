// Windows across processes. A titled window is published as a file "<hwnd>" in the runtime folder's
// "windows" folder (creation time and title); every process with published windows listens on a
// Unix-domain socket "ipc/<pid>.sock" for posts. The runtime folder is 0700 and the listener also
// checks the peer's user, so only the user's own processes can post.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "platform/env.h"
#include "queue_internal.h"
#include "runtime_files.h"

namespace platform::detail {
namespace {

#pragma pack(push, 1)
// Fixed 32-byte packed record sent over the socket; the sender sets `reserved` to 0 and the
// listener ignores it.
struct WireMessage {
  std::uint64_t window;
  std::uint32_t msg;
  std::uint32_t reserved;
  std::uint64_t wParam;
  std::int64_t lParam;
};
#pragma pack(pop)
static_assert(sizeof(WireMessage) == 32);

std::string HandleText(HWND window) {
  char buf[17];
  auto end = std::to_chars(buf, buf + 16, window, 16).ptr;
  std::string text(buf, end);
  // Zero-padded to 16 hex digits, e.g. 0x109200000007 becomes "0000109200000007". HandleFromText
  // accepts exactly 16 characters, so names such as "." never parse as handles.
  return std::string(16 - text.size(), '0') + text;
}

std::optional<HWND> HandleFromText(const std::string& text) {
  if (text.size() != 16) return std::nullopt;
  HWND value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

pid_t PidOf(HWND window) { return static_cast<pid_t>(window >> 32); }

std::string SocketPath(pid_t pid) { return RuntimeSubdir("ipc") + "/" + std::to_string(pid) + ".sock"; }

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path plus its terminating NUL must fit in sun_path.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// EPERM means the process exists but may not be signalled by this one.
bool ProcessAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

class Directory {
 public:
  void Publish(HWND window, const std::string& title) {
    EnsureListener();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::string created;
    {
      std::lock_guard lock(mutex_);
      auto it = created_.find(window);
      if (it == created_.end())
        it = created_.emplace(window, std::to_string(now.tv_sec * 1000000000LL + now.tv_nsec)).first;
      created = it->second;
    }
    // File contents are the stamp, a newline, and then the title, which may itself contain
    // newlines.
    ReplaceFile(RuntimeSubdir("windows") + "/" + HandleText(window), created + "\n" + title);
  }

  void Unpublish(HWND window) {
    {
      std::lock_guard lock(mutex_);
      created_.erase(window);
    }
    unlink((RuntimeSubdir("windows") + "/" + HandleText(window)).c_str());
  }

  struct Entry {
    HWND window;
    long long created;
    std::string title;
  };

  std::vector<Entry> List() {
    std::vector<Entry> entries;
    const std::string dir = RuntimeSubdir("windows");
    DIR* d = opendir(dir.c_str());
    if (!d) return entries;
    while (dirent* e = readdir(d)) {
      auto window = HandleFromText(e->d_name);
      if (!window) continue;
      auto contents = ReadWholeFile(dir + "/" + e->d_name);
      if (!contents) continue;
      auto nl = contents->find('\n');
      if (nl == std::string::npos) continue;
      long long created = 0;
      // A stamp that fails to parse stays 0, so such an entry sorts first.
      std::from_chars(contents->data(), contents->data() + nl, created);
      entries.push_back({*window, created, contents->substr(nl + 1)});
    }
    closedir(d);
    return entries;
  }

  // A published window whose process is gone leaves its file behind; such entries are removed.
  bool Alive(HWND window) {
    const pid_t pid = PidOf(window);
    if (pid == getpid()) return FindLocalWindow(window) != nullptr;
    // A remote window counts as alive only if its process exists and its socket accepts a
    // connection.
    if (ProcessAlive(pid) && Connection(pid) >= 0) return true;
    // The file is stale, so it is removed, which also shortens later searches.
    unlink((RuntimeSubdir("windows") + "/" + HandleText(window)).c_str());
    return false;
  }

  HWND Find(const std::string& title) {
    const std::string wanted = FoldCase(title);
    auto entries = List();
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      // Equal stamps are ordered by handle so the choice is deterministic.
      return a.created != b.created ? a.created < b.created : a.window < b.window;
    });
    for (const auto& entry : entries)
      if (FoldCase(entry.title) == wanted && Alive(entry.window)) return entry.window;
    return 0;
  }

  std::optional<std::string> Title(HWND window) {
    auto contents = ReadWholeFile(RuntimeSubdir("windows") + "/" + HandleText(window));
    if (!contents) return std::nullopt;
    auto nl = contents->find('\n');
    // Unlike Alive, this checks only that the process exists, not that its socket answers.
    if (nl == std::string::npos || !ProcessAlive(PidOf(window))) return std::nullopt;
    return contents->substr(nl + 1);
  }

  bool HasWindowOf(pid_t pid) {
    for (const auto& entry : List())
      if (PidOf(entry.window) == pid) return true;
    return false;
  }

  bool Post(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    const pid_t pid = PidOf(window);
    WireMessage wire{window, msg, 0, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};
    // One connection per target process keeps the order of this process's posts.
    std::lock_guard lock(sendMutex_);
    // A cached connection may have died since it was checked, so one failed send drops it and
    // redials once.
    for (int attempt = 0; attempt < 2; ++attempt) {
      int fd = ConnectionLocked(pid);
      if (fd < 0) return false;
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A short send
      // counts as failure.
      if (send(fd, &wire, sizeof wire, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof wire)) return true;
      close(fd);
      connections_.erase(pid);
    }
    return false;
  }

 private:
  int Connection(pid_t pid) {
    std::lock_guard lock(sendMutex_);
    return ConnectionLocked(pid);
  }

  int ConnectionLocked(pid_t pid) {
    if (auto it = connections_.find(pid); it != connections_.end()) {
      // A closed peer shows as readable (EOF); drop such a connection and dial again.
      pollfd pfd{it->second, POLLIN, 0};
      // Listeners never write back, so a connection with nothing to read is still open. Anything
      // readable means EOF or an error.
      if (poll(&pfd, 1, 0) == 0) return it->second;
      close(it->second);
      connections_.erase(it);
    }
    sockaddr_un addr{};
    if (!FillAddress(SocketPath(pid), addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return -1;
    }
    connections_[pid] = fd;
    return fd;
  }

  // The listener belongs to the runtime folder it was made in, as the registry connection and the
  // message numbers belong to theirs: a process pointed at another runtime folder listens there too.
  void EnsureListener() {
    std::lock_guard lock(mutex_);
    const std::string path = SocketPath(getpid());
    // This process already listens on the socket for the current runtime folder.
    if (listenerPid_ == getpid() && std::find(socketPaths_.begin(), socketPaths_.end(), path) != socketPaths_.end())
      return;
    // After fork, listenerPid_ still holds the parent's pid and the listener thread was not
    // inherited, so the child starts afresh.
    if (listenerPid_ != getpid()) socketPaths_.clear();  // a forked child: the parent's are not ours
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) throw std::runtime_error("runtime folder path too long for a socket: " + path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    // Removes a socket left by an earlier process that had the same pid, since bind fails on an
    // existing path.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
      close(fd);
      throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(errno));
    }
    listenerPid_ = getpid();
    socketPaths_.push_back(path);
    windowsDir_ = RuntimeSubdir("windows");
    std::thread([fd] { Listen(fd); }).detach();
    static bool registered = false;
    if (!registered) {
      registered = true;
      // The handler is added once per process image, and a forked child inherits it. CleanUpAtExit
      // uses listenerPid_ to act only in the process that listens.
      std::atexit([] { TheDirectory().CleanUpAtExit(); });
    }
  }

  void CleanUpAtExit() {
    std::lock_guard lock(mutex_);
    // A forked child that never listened leaves the parent's socket and window files alone.
    if (listenerPid_ != getpid()) return;
    for (const auto& socketPath : socketPaths_) unlink(socketPath.c_str());
    for (auto& [window, created] : created_) unlink((windowsDir_ + "/" + HandleText(window)).c_str());
  }

  static void Listen(int listenFd) {
    struct Client {
      int fd;
      std::string buffer;
    };
    std::vector<Client> clients;
    for (;;) {
      std::vector<pollfd> fds;
      fds.push_back({listenFd, POLLIN, 0});
      for (auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents & POLLIN) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          ucred cred{};
          socklen_t len = sizeof cred;
          // SO_PEERCRED gives the connecting process's uid, which is compared with this process's
          // real uid.
          if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid())
            clients.push_back({fd, {}});
          else
            close(fd);  // another user's process: not ours to serve
        }
      }
      std::set<int> closed;
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // fds[i] matches clients[i - 1] because both are built in the same order, and a client
        // accepted this round is appended past the end of `fds`.
        auto& client = clients[i - 1];
        char buf[4096];
        ssize_t n = recv(client.fd, buf, sizeof buf, 0);
        if (n <= 0) {
          closed.insert(client.fd);
          continue;
        }
        client.buffer.append(buf, static_cast<std::size_t>(n));
        std::size_t used = 0;
        // A stream may split or join records; whole records are taken and the remainder waits for
        // the next recv. Example: with 40 bytes buffered, one message is posted and 8 bytes are
        // kept.
        while (client.buffer.size() - used >= sizeof(WireMessage)) {
          WireMessage wire;
          std::memcpy(&wire, client.buffer.data() + used, sizeof wire);
          used += sizeof wire;
          // Handles of other pids are dropped, so the listener never forwards a post to another
          // process through PostRemote.
          if (PidOf(wire.window) != getpid()) continue;
          PostMessage(wire.window, wire.msg, static_cast<WPARAM>(wire.wParam), static_cast<LPARAM>(wire.lParam));
        }
        client.buffer.erase(0, used);
      }
      // Sockets are closed only after the scan, keeping the indexes into `fds` and `clients` valid
      // throughout.
      for (int fd : closed) close(fd);
      std::erase_if(clients, [&](const Client& c) { return closed.count(c.fd) != 0; });
    }
  }

 public:
  static Directory& TheDirectory() {
    static auto* directory = new Directory;
    return *directory;
  }

 private:
  std::mutex mutex_;
  pid_t listenerPid_ = 0;
  std::vector<std::string> socketPaths_;
  std::string windowsDir_;
  // Creation stamps of this process's published windows; CleanUpAtExit removes their files.
  std::map<HWND, std::string> created_;
  std::mutex sendMutex_;
  // One cached socket per target pid, guarded by sendMutex_.
  std::map<pid_t, int> connections_;
};

}  // namespace

void PublishWindow(HWND window, const std::string& title) { Directory::TheDirectory().Publish(window, title); }
void UnpublishWindow(HWND window) { Directory::TheDirectory().Unpublish(window); }
HWND FindPublishedWindow(const std::string& title) { return Directory::TheDirectory().Find(title); }
std::optional<std::string> PublishedTitle(HWND window) { return Directory::TheDirectory().Title(window); }
bool PostRemote(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Directory::TheDirectory().Post(window, msg, wParam, lParam);
}
bool ProcessHasPublishedWindow(pid_t pid) { return Directory::TheDirectory().HasWindowOf(pid); }

}  // namespace platform::detail

namespace platform {
HWND FindWindow(const std::string& title) { return detail::FindPublishedWindow(title); }
}  // namespace platform
