/*
 * Decides whether the network works by trying a TCP connection to each probe host in turn on a
 * separate thread, then posting the answer to a window. StartCheckConnection packs the window,
 * message and hosts into a shared request that the thread's lambda keeps alive.
 * CheckConnectionThread runs CanReachInternet, which stops at the first host for which TryConnect
 * succeeds, and posts word parameter 1 or 0. TryConnect splits "host[:port]", resolves IPv4 only
 * and bounds a non-blocking connect with poll.
 */
#include "engine/service/connection_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "engine/core/service_settings.h"
#include "engine/core/text_ops.h"
#include "platform/process.h"

namespace qv {
namespace {

// Owns one descriptor and closes it on every return path of TryConnect; a negative fd from a
// failed socket call is left alone.
struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Deleter so the getaddrinfo list is freed on every return after resolution succeeds.
struct AddrInfoFree {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};

// "host" or "host:port"; false when the port is not a number in range.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  auto colon = text.rfind(':');
  // With no colon, or with more than one (as in "a:b:c", where find gives 1 and rfind gives 3),
  // the whole text is the host and the default port is used.
  if (colon == std::string::npos || text.find(':') != colon) {
    host = text;
    port = std::to_string(kProbeDefaultPort);
    return !host.empty();
  }
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  // "example.org:8080" gives host "example.org" and port "8080"; an empty host, or a port that
  // does not parse or lies outside 1..65535, fails.
  const auto value = ParseInteger<int>(port);
  return !host.empty() && value && *value > 0 && *value < 65536;
}

}  // namespace

bool TryConnect(const std::string& hostText, std::chrono::milliseconds timeout) {
  std::string host, port;
  if (!SplitHostPort(hostText, host, port)) return false;
  // Non-blocking, so connect returns at once and the wait below can be bounded by poll.
  Socket sock{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (sock.fd < 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only the first resolved address is tried.
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return false;
  std::unique_ptr<addrinfo, AddrInfoFree> result(found);
  if (::connect(sock.fd, result->ai_addr, result->ai_addrlen) == 0) return true;
  // A non-blocking connect normally reports EINPROGRESS; any other errno is a definite failure.
  if (errno != EINPROGRESS) return false;
  pollfd p{sock.fd, POLLOUT, 0};
  int n;
  // Retried when a signal interrupts poll; each retry waits the full timeout again.
  do {
    n = ::poll(&p, 1, static_cast<int>(timeout.count()));
  } while (n < 0 && errno == EINTR);
  // Zero means the timeout passed and negative means poll failed; both count as unreachable.
  if (n <= 0) return false;
  int error = 0;
  socklen_t len = sizeof error;
  // Writability only shows the attempt ended; SO_ERROR tells whether it succeeded or was refused.
  return ::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

bool CanReachInternet(const std::vector<std::string>& hosts, std::chrono::milliseconds timeout) {
  for (const auto& host : hosts)
    if (TryConnect(host, timeout)) return true;
  return false;
}

void CheckConnectionThread(const TCheckConnectionRequest& request) {
  bool reachable = CanReachInternet(request.Hosts, request.Timeout);
  platform::PostMessage(request.Window, request.Message, reachable ? 1 : 0, 0);
}

bool StartCheckConnection(platform::HWND window, platform::UINT message, std::vector<std::string> hosts) {
  // Shared so that the request outlives this call; the thread's lambda holds its own reference.
  auto request = std::make_shared<TCheckConnectionRequest>();
  request->Window = window;
  request->Message = message;
  request->Hosts = std::move(hosts);
  return platform::StartThread([request] { CheckConnectionThread(*request); }, kCheckConnectionStackSize);
}

bool StartCheckConnection(platform::HWND window, platform::UINT message) {
  // The settings' hosts are copied into an owned vector because the thread runs after this call
  // returns.
  auto hosts = ProbeHosts();
  return StartCheckConnection(window, message, std::vector<std::string>(hosts.begin(), hosts.end()));
}

}  // namespace qv
