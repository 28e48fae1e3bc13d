// Test programs never reach beyond loopback. They take the C library's place for name lookups and
// connections: a lookup of anything but "localhost" or a loopback address, or a connection to an
// address off loopback, fails as an unreachable network would and fails the running test, naming the
// host. The code under test (libcurl, the connection probe) looks names up and connects through these.
//
// The connection probe's outside hosts are settings: the test programs point them at a loopback port
// that refuses, as a machine without a network would answer.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsLoopbackV4(const in_addr& a) { return (ntohl(a.s_addr) >> 24) == 127 || a.s_addr == htonl(INADDR_ANY); }

bool IsLoopbackV6(const in6_addr& a) {
  if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
  if (!IN6_IS_ADDR_V4MAPPED(&a)) return false;
  in_addr v4{};
  std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
  return IsLoopbackV4(v4);
}

// Only names the machine answers itself: "localhost" (the hosts file) and loopback addresses. Other
// names, "*.localhost" too, would be asked of the network's name server.
bool IsLoopbackName(const char* node) {
  std::string name(node);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return IsLoopbackV4(v4);
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) return IsLoopbackV6(v6);
  return false;
}

bool IsLoopbackAddress(const sockaddr* address, socklen_t length, std::string& text) {
  char buffer[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto& a = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    text = inet_ntop(AF_INET, &a, buffer, sizeof buffer) ? buffer : "?";
    return IsLoopbackV4(a);
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    const auto& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    text = inet_ntop(AF_INET6, &a, buffer, sizeof buffer) ? buffer : "?";
    return IsLoopbackV6(a);
  }
  return true;  // local sockets (Unix domain, netlink)
}

void Refused(const std::string& what) {
  std::fprintf(stderr, "loopback guard: refused %s\n", what.c_str());
  ADD_FAILURE() << "the test reached beyond loopback: " << what;
}

// A loopback port that refuses every connection: bound, never listening, held until the process ends.
std::string RefusingLoopbackHost() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return "127.0.0.1:1";
  return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Before main, so the settings read it on their first use; programs the tests start inherit it.
const bool probeHostsSet = [] {
  const std::string host = RefusingLoopbackHost();
  ::setenv("QVM_PROBE_HOSTS", (host + "," + host).c_str(), 0);
  return true;
}();

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  using TReal = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto real = reinterpret_cast<TReal>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (node && !IsLoopbackName(node)) {
    Refused(std::string("a name lookup of \"") + node + "\"");
    return EAI_NONAME;
  }
  return real(node, service, hints, result);
}

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  using TReal = int (*)(int, const sockaddr*, socklen_t);
  static const auto real = reinterpret_cast<TReal>(dlsym(RTLD_NEXT, "connect"));
  std::string text;
  if (address && !IsLoopbackAddress(address, length, text)) {
    Refused("a connection to " + text);
    errno = ENETUNREACH;
    return -1;
  }
  return real(fd, address, length);
}
