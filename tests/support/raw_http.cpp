#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/wait_limit.h"

namespace qvtest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kConnectionLimit = std::chrono::seconds(30);

int ListenOnLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value of a header of a raw request head, case-insensitive; empty when absent.
std::string HeaderOf(const std::string& head, const std::string& name) {
  const std::string lower = Lower(head);
  const std::string key = "\r\n" + Lower(name) + ":";
  auto at = lower.find(key);
  if (at == std::string::npos) return {};
  auto begin = at + key.size();
  auto end = head.find("\r\n", begin);
  std::string value = head.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
  return value;
}

// Accepts connections on its own thread and runs `serve` for each on a thread of its own; stops and
// joins everything when destroyed, cutting connections that are still open.
class Listener {
 public:
  using Serve = std::function<void(int fd, const std::atomic<bool>& stop)>;
  explicit Listener(Serve serve) : serve_(std::move(serve)) {
    fd_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { AcceptLoop(); });
  }
  ~Listener() {
    TWaitLimit limit("the loopback test server's threads to end");
    stop_ = true;
    thread_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard guard(lock_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard guard(lock_);
      open_.push_back(client);
      workers_.emplace_back([this, client] {
        serve_(client, stop_);
        std::lock_guard inner(lock_);
        std::erase(open_, client);
        ::close(client);
      });
    }
  }

  Serve serve_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
};

}  // namespace

std::string HttpAnswer(int status, const std::vector<std::string>& headers, const std::string& body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Answer\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return out;
}

std::vector<std::string> SplitHttpRequests(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    auto headEnd = bytes.find("\r\n\r\n", at);
    if (headEnd == std::string::npos) {
      out.push_back(bytes.substr(at));
      break;
    }
    const std::string length = HeaderOf(bytes.substr(at, headEnd + 2 - at), "Content-Length");
    std::size_t end = headEnd + 4 + (length.empty() ? 0 : std::stoul(length));
    out.push_back(bytes.substr(at, end - at));
    at = end;
  }
  return out;
}

// ---- RawHttpServer ----

struct RawHttpServer::State {
  Answer answer;
  mutable std::mutex lock;
  std::vector<std::string> requests;
  std::string bytes;
  std::unique_ptr<Listener> listener;

  void Serve(int fd, const std::atomic<bool>& stop) {
    std::string request;
    bool continued = false;
    const auto deadline = Clock::now() + kConnectionLimit;
    while (!stop && Clock::now() < deadline) {
      auto headEnd = request.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        const std::string head = request.substr(0, headEnd + 2);
        const std::string length = HeaderOf(head, "Content-Length");
        const std::size_t bodySize = length.empty() ? 0 : std::stoul(length);
        if (request.size() >= headEnd + 4 + bodySize) {
          request.resize(headEnd + 4 + bodySize);
          {
            std::lock_guard guard(lock);
            requests.push_back(request);
          }
          SendAll(fd, answer ? answer(request) : HttpAnswer(200, {}, "<html>ok</html>"));
          ::shutdown(fd, SHUT_WR);
          return;
        }
        if (!continued && Lower(HeaderOf(head, "Expect")) == "100-continue") {
          continued = true;
          SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[16384];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
      std::lock_guard guard(lock);
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
};

RawHttpServer::RawHttpServer(Answer answer) : state_(std::make_shared<State>()) {
  state_->answer = std::move(answer);
  State* s = state_.get();
  state_->listener = std::make_unique<Listener>([s](int fd, const std::atomic<bool>& stop) { s->Serve(fd, stop); });
}

RawHttpServer::~RawHttpServer() { state_->listener.reset(); }

int RawHttpServer::port() const { return state_->listener->port(); }

std::vector<std::string> RawHttpServer::requests() const {
  std::lock_guard guard(state_->lock);
  return state_->requests;
}

std::string RawHttpServer::allBytes() const {
  std::lock_guard guard(state_->lock);
  return state_->bytes;
}

// ---- RecordingRelay ----

struct RecordingRelay::State {
  int target = 0;
  mutable std::mutex lock;
  std::vector<std::string> connections;
  std::unique_ptr<Listener> listener;

  void Serve(int client, const std::atomic<bool>& stop) {
    std::size_t index;
    {
      std::lock_guard guard(lock);
      index = connections.size();
      connections.emplace_back();
    }
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(target));
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      if (server >= 0) ::close(server);
      return;
    }
    bool clientOpen = true, serverOpen = true;
    const auto deadline = Clock::now() + kConnectionLimit;
    while (!stop && (clientOpen || serverOpen) && Clock::now() < deadline) {
      pollfd p[2] = {{clientOpen ? client : -1, POLLIN, 0}, {serverOpen ? server : -1, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      char buffer[65536];
      if (p[0].revents) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
          clientOpen = false;
          ::shutdown(server, SHUT_WR);
        } else {
          {
            std::lock_guard guard(lock);
            connections[index].append(buffer, static_cast<std::size_t>(n));
          }
          if (!SendAll(server, std::string(buffer, static_cast<std::size_t>(n)))) break;
        }
      }
      if (p[1].revents) {
        ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0) {
          serverOpen = false;
          ::shutdown(client, SHUT_WR);
        } else if (!SendAll(client, std::string(buffer, static_cast<std::size_t>(n)))) {
          break;
        }
      }
    }
    ::close(server);
  }
};

RecordingRelay::RecordingRelay(int targetPort) : state_(std::make_shared<State>()) {
  state_->target = targetPort;
  State* s = state_.get();
  state_->listener = std::make_unique<Listener>([s](int fd, const std::atomic<bool>& stop) { s->Serve(fd, stop); });
}

RecordingRelay::~RecordingRelay() { state_->listener.reset(); }

int RecordingRelay::port() const { return state_->listener->port(); }

std::vector<std::string> RecordingRelay::connections() const {
  std::lock_guard guard(state_->lock);
  return state_->connections;
}

}  // namespace qvtest
