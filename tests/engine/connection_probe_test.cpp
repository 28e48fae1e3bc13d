#include "engine/service/connection_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/service_settings.h"
#include "platform/window.h"
#include "support/test_env.h"

namespace {

// A loopback listener on an ephemeral port; counts the connections it was offered.
class Listener {
 public:
  explicit Listener(int backlog = 8) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, backlog);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  int Accepted() {
    int n = 0;
    for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(c);
    return n;
  }
  // Stops listening; the port then refuses connections.
  std::string CloseAndKeepAddress() {
    std::string h = Host();
    ::close(fd_);
    fd_ = -1;
    return h;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(ConnectionProbe, HostsAreTriedInOrder) {
  qvtest::UseFreshFolders();
  Listener first, second;
  EXPECT_TRUE(qv::CanReachInternet({first.Host(), second.Host()}));
  EXPECT_EQ(first.Accepted(), 1);
  EXPECT_EQ(second.Accepted(), 0);  // never tried after a success

  Listener closed;
  std::string refused = closed.CloseAndKeepAddress();
  EXPECT_TRUE(qv::CanReachInternet({refused, second.Host()}));
  EXPECT_EQ(second.Accepted(), 1);
}

TEST(ConnectionProbe, FailuresCountAsUnreachable) {
  qvtest::UseFreshFolders();
  Listener a, b;
  std::string ha = a.CloseAndKeepAddress(), hb = b.CloseAndKeepAddress();
  EXPECT_FALSE(qv::CanReachInternet({ha, hb}));
  // A name that cannot be looked up (an IPv6 address, for the IPv4 probe) and a port that is no number.
  EXPECT_FALSE(qv::CanReachInternet({"::1", "127.0.0.1:notaport"}));
  EXPECT_FALSE(qv::CanReachInternet({}));
  EXPECT_FALSE(qv::TryConnect(""));
  EXPECT_FALSE(qv::TryConnect("127.0.0.1:70000"));
}

TEST(ConnectionProbe, HostThatNeverAnswersRunsIntoTheTimeOut) {
  qvtest::UseFreshFolders();
  // A listener whose queue is full drops further connection requests unanswered, as a host behind a
  // silent firewall does.
  Listener full(0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string host = full.Host();
  a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1))));
  const int queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "the connection that fills the queue";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(qv::TryConnect(host, std::chrono::milliseconds(300)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250)) << "the connect was answered";
  ::close(queued);
}

TEST(ConnectionProbe, ThreadPostsTheAnswer) {
  qvtest::UseFreshFolders();
  std::vector<platform::WPARAM> answers;
  platform::HWND window = platform::CreateWindow([&](platform::UINT msg, platform::WPARAM w, platform::LPARAM) {
    if (msg == 5441) answers.push_back(w);
    return platform::LRESULT{0};
  });
  Listener up, down;
  std::string closed = down.CloseAndKeepAddress();
  ASSERT_TRUE(qv::StartCheckConnection(window, 5441, {up.Host()}));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answers.size() < 1 && std::chrono::steady_clock::now() < deadline)
    platform::queue::PumpOnce(std::chrono::milliseconds(20));
  ASSERT_TRUE(qv::StartCheckConnection(window, 5441, {closed, closed}));
  while (answers.size() < 2 && std::chrono::steady_clock::now() < deadline)
    platform::queue::PumpOnce(std::chrono::milliseconds(20));
  EXPECT_EQ(answers, (std::vector<platform::WPARAM>{1, 0}));
  platform::DestroyWindow(window);
}

}  // namespace

TEST(ConnectionProbe, ProbeHostsComeFromTheirSetting) {
  using Hosts = std::array<std::string, 2>;
  const Hosts outside{"www.example.com", "www.wikipedia.org"};
  const std::pair<const char*, Hosts> cases[] = {
      {"", outside},
      {" , ", outside},
      {"127.0.0.1:8080,localhost:81", {"127.0.0.1:8080", "localhost:81"}},
      {" 127.0.0.1:9 ", {"127.0.0.1:9", "127.0.0.1:9"}},  // one host stands for both
      {"a.test,,b.test,c.test", {"a.test", "b.test"}},
  };
  for (const auto& [text, hosts] : cases) EXPECT_EQ(qv::ParseProbeHosts(text), hosts) << '"' << text << '"';
  // The test programs' probe never leaves the machine.
  for (const auto& host : qv::ProbeHosts()) EXPECT_EQ(host.rfind("127.0.0.1:", 0), 0u) << host;
}
