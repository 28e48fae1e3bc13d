/*
 * Runs the service emulator as a child process for a test. The constructor writes the
 * configuration into a temp folder and launches the program, which reports its port through a port
 * file. The destructor first asks it to end with SIGTERM and then forces it with SIGKILL.
 * killProcess and restart simulate a crash and a return on the same port. Requests go out as plain
 * HTTP/1.0 over raw loopback sockets; the control calls and the request log are built on that.
 */
#include "support/emulator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/files.h"
#include "support/test_env.h"
#include "support/wait_limit.h"

namespace qvtest {
namespace {

// Reaps the child without blocking; true only when it has ended and was reaped by this call.
bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

nlohmann::json Emulator::DefaultConfig() {
  return nlohmann::json{
      {"accounts",
       {{{"login", "free"}, {"password", "free"}, {"tier", "free"}},
        {{"login", "vexa"}, {"password", "vexa"}, {"tier", "premium"}}}},
      {"files",
       {{{"id", "abc12"}, {"name", "a.rar"}, {"size", 2048}, {"seed", 12}},
        {{"id", "pw7"}, {"name", "locked.zip"}, {"size", 5000}, {"password", "secret"}},
        {{"id", "big9"}, {"name", "big.bin"}, {"size", 100000}, {"seed", 9}, {"prefix", "s3"}}}},
  };
}

Emulator::Emulator(const nlohmann::json& config, const std::vector<std::string>& extraArgs) : extraArgs_(extraArgs) {
  UseFreshFolders();
  folder_ = MakeTempDir("emulator");
  {
    std::ofstream out(folder_ + "/config.json");
    out << config.dump(2);
  }
  // Port 0 lets the emulator choose a free port and report it through the port file.
  launch(0);
}

void Emulator::launch(int port) {
  const std::string portFile = folder_ + "/port";
  const std::string stderrPath = folder_ + "/stderr.txt";
  // Removes any port file from an earlier launch, so a restart waits for the new process instead
  // of reading the old port.
  std::remove(portFile.c_str());
  std::vector<std::string> args = {QVM_EMULATOR_PATH, "--config", folder_ + "/config.json", "--port",
                                   std::to_string(port), "--port-file", portFile, "--bind", "127.0.0.1",
                                   "--data-dir", folder_ + "/data", "--log", folder_ + "/requests.log",
                                   "--exit-with-parent"};
  args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
  // The argument vector is built before fork because the child may only make async-signal-safe
  // calls, and allocating is not one.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Taken before fork, so the child can detect a parent that died before PR_SET_PDEATHSIG was in
  // place.
  const pid_t parent = getpid();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent is already gone, the death signal would never arrive, so the child ends at
    // once.
    if (getppid() != parent) _exit(127);
    // Both output streams go to stderr.txt, which the start-failure messages quote.
    int fd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, STDERR_FILENO);
      dup2(fd, STDOUT_FILENO);
      close(fd);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }

  // Checks every 5 ms for up to 15 s; a positive port means the emulator is listening.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = ReadFile(portFile);
    if (!text.empty()) {
      port_ = std::atoi(text.c_str());
      if (port_ > 0) return;
    }
    // An early exit is reaped here, so pid_ is cleared and the destructor does not signal a reused
    // pid.
    if (Exited(pid_)) {
      pid_ = -1;
      throw std::runtime_error("the service emulator ended at start: " + ReadFile(stderrPath));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // On timeout the child is killed and reaped before the throw.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  throw std::runtime_error("the service emulator did not start: " + ReadFile(stderrPath));
}

// Gives the emulator 3 s to end after SIGTERM, then forces it with SIGKILL.
Emulator::~Emulator() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Exited(pid_)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

// port_ is kept, so restart can bind the same port again.
void Emulator::killProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Refuses while a child still runs; otherwise it relaunches with the same config file, extra
// arguments, data folder and port.
void Emulator::restart() {
  if (pid_ > 0) throw std::runtime_error("the service emulator still runs");
  launch(port_);
}

std::string Emulator::webHost() const { return "localhost:" + std::to_string(port_); }
std::string Emulator::apiHost() const { return "api.localhost:" + std::to_string(port_); }

Emulator::Reply Emulator::request(const std::string& method, const std::string& target, const std::string& body,
                                  const std::string& host) const {
  // SOCK_CLOEXEC keeps this socket out of any child started later.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // An emulator that stops answering fails the test instead of holding it.
  timeval limit{};
  // The limit is whole seconds of kWaitLimit; it bounds both the send and each recv.
  limit.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kWaitLimit).count();
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("cannot reach the service emulator");
  }
  // HTTP/1.0 with Connection: close makes the emulator close the connection after its answer, so
  // reading until EOF collects the whole reply. A body that starts with '{' is labeled JSON; any
  // other body, including an empty one, is labeled form data.
  std::string text = method + " " + target + " HTTP/1.0\r\nHost: " + (host.empty() ? webHost() : host) +
                     "\r\nContent-Type: " +
                     (!body.empty() && body[0] == '{' ? "application/json" : "application/x-www-form-urlencoded") +
                     "\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body;
  for (std::size_t sent = 0; sent < text.size();) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process.
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      throw std::runtime_error("cannot send to the service emulator");
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[65536];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // With SO_RCVTIMEO set, EAGAIN or EWOULDBLOCK means the time limit passed.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      close(fd);
      throw std::runtime_error("the service emulator did not answer " + method + " " + target + " within " +
                               std::to_string(limit.tv_sec) + " s");
    }
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  Reply reply;
  // For "HTTP/1.0 200 OK" the number after the first space gives status 200; without a space the
  // status stays 0.
  auto space = answer.find(' ');
  if (space != std::string::npos) reply.status = std::atoi(answer.c_str() + space + 1);
  // The body is everything after the first blank line; without one it stays empty.
  auto end = answer.find("\r\n\r\n");
  if (end != std::string::npos) reply.body = answer.substr(end + 4);
  return reply;
}

void Emulator::control(const std::string& method, const std::string& path, const std::string& body) const {
  Reply reply = request(method, path, body);
  if (reply.status != 200) throw std::runtime_error("emulator control " + path + ": " + reply.body);
}

void Emulator::script(const nlohmann::json& script) const { control("POST", "/__control/script", script.dump()); }
void Emulator::configure(const nlohmann::json& changes) const { control("POST", "/__control/config", changes.dump()); }
void Emulator::releaseStalls() const { control("POST", "/__control/release", "{}"); }
void Emulator::clearLog() const { control("POST", "/__control/clear-log", "{}"); }

std::vector<nlohmann::json> Emulator::requests(const std::string& path) const {
  Reply reply = request("GET", "/__control/log");
  if (reply.status != 200) throw std::runtime_error("emulator log: " + reply.body);
  std::vector<nlohmann::json> out;
  for (auto& entry : nlohmann::json::parse(reply.body))
    if (path.empty() || entry.value("path", "") == path) out.push_back(entry);
  return out;
}

}  // namespace qvtest
