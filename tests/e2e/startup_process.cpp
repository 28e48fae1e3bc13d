/*
 * Starts the program under test as a child process, then waits for it or signals it, and prepares
 * the environment and log that tests read. TRunningProgram owns one child's pid and records its
 * exit code once the child is reaped; after that, WaitExit, Kill and the destructor no longer
 * touch the pid. Call PrepareProgramEnvironment before starting a program, because children
 * inherit the variables it sets. LogLinesWith and WaitUntil then poll that log.
 */
#include "startup_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "support/files.h"
#include "support/test_env.h"

namespace qvtest {

TRunningProgram::TRunningProgram(const std::vector<std::string>& args, const std::string& workDir) {
  std::vector<std::string> argv = {QVM_PROGRAM_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = platform::StartProcess(argv, workDir);
}

TRunningProgram::TRunningProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = platform::StartProcess(argv);
}

// A child still running is killed and reaped, so it leaves no zombie and no window behind for the
// next test.
TRunningProgram::~TRunningProgram() {
  if (pid_ > 0 && !exitCode_) {
    ::kill(pid_, SIGKILL);
    WaitExit(std::chrono::seconds(10));
  }
}

// Polls waitpid with WNOHANG every 20 ms until the child ends or the deadline passes. A call after
// the end, or on a child that never started, returns the stored result at once.
std::optional<int> TRunningProgram::WaitExit(std::chrono::milliseconds timeout) {
  if (exitCode_ || pid_ <= 0) return exitCode_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Death by a signal maps above 128: SIGKILL (9) gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode_;
    }
    // A failed waitpid ends the wait at once with nullopt.
    if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void TRunningProgram::Kill(int signal) {
  // No signal once the exit is recorded, because the reaped pid may already belong to another
  // process.
  if (pid_ > 0 && !exitCode_) ::kill(pid_, signal);
}

namespace {

// A loopback port that refuses every connection: bound, never listening, held until the process ends.
std::string RefusingHost() {
  // Built once per test process. Binding port 0 lets the kernel pick a free loopback port, which
  // getsockname reads back. The socket is never closed and never listens, so connections to it are
  // refused and nothing else can take the port. If any step fails, port 1 is used instead.
  static const std::string host = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return std::string("127.0.0.1:1");
    return "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  }();
  return host;
}

}  // namespace

std::string PrepareProgramEnvironment() {
  UseFreshFolders();
  const std::string log = MakeTempDir("log") + "/qvm.log";
  ::setenv("QVM_LOG_FILE", log.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The program's own requests at start (login, version check) must never leave the machine; a test
  // that runs the service emulator sets these itself.
  ::setenv("QVM_WEB_HOST", RefusingHost().c_str(), 0);
  ::setenv("QVM_API_HOST", RefusingHost().c_str(), 0);
  return log;
}

std::vector<std::string> LogLinesWith(const std::string& logFile, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(logFile));
  std::string line;
  while (std::getline(in, line)) {
    // A trailing carriage return is dropped, so a line written with CRLF still matches text at its
    // end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace qvtest
