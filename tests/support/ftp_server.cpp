/*
 * Runs a Python FTP server script as a child process, with PYTHONPATH and PYTHONHOME removed from
 * its environment, and learns its port from a "PORT n" line on the child's stdout. Fault injection
 * works through files: each fault is a one-line command written to a control file by atomic
 * rename. A held reply is shown by a ".held" file and released by creating a ".release" file. The
 * destructor kills the server outright.
 */
#include "support/ftp_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/test_env.h"

namespace qvtest {
namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, which has python3-pyftpdlib

// Collects output until a newline, the time limit, EOF or a read error, so it can return a partial
// or empty line, which the caller treats as a failed start.
std::string ReadPortLine(int fd, std::chrono::milliseconds limit) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[128];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

FtpServer::FtpServer() : FtpServer(Options{}) {}

FtpServer::FtpServer(Options options) : options_(std::move(options)) {
  UseFreshFolders();
  // Without a given root the server serves a fresh temp folder.
  if (options_.root.empty()) options_.root = MakeTempDir("ftp-root");
  // The control path is a file inside its own fresh folder; FaultPending reports whether that file
  // exists.
  control_ = MakeTempDir("ftp-control") + "/control";

  const std::string script = std::string(QVM_SOURCE_DIR) + "/tests/support/ftp_server.py";
  std::vector<std::string> args{kPython, script, "--root", options_.root, "--user", options_.user,
                                "--password", options_.password, "--control", control_};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Debian's interpreter with its own packages, whatever python the environment prefers.
  std::vector<std::string> envText;
  // Copies the parent's environment before fork, dropping only the two Python path variables.
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("PYTHONPATH=", 0) == 0 || v.rfind("PYTHONHOME=", 0) == 0) continue;
    envText.push_back(std::move(v));
  }
  std::vector<char*> envp;
  for (auto& v : envText) envp.push_back(v.data());
  envp.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC keeps the pipe out of other exec'd programs; dup2 onto stdout leaves the child a
  // write end that survives the exec.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test
    // 126 marks a dead parent, apart from 127 for a failed exec.
    if (getppid() != parent) _exit(126);
    dup2(fds[1], STDOUT_FILENO);
    execve(kPython, argv.data(), envp.data());
    _exit(127);
  }
  // Closing the parent's write end means the read sees EOF if the child ends without printing a
  // port.
  close(fds[1]);
  const std::string line = ReadPortLine(fds[0], std::chrono::seconds(20));
  close(fds[0]);
  // "PORT 2121\n" gives 2121; any other line leaves port_ at 0, and the start fails.
  if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
  if (port_ <= 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("the FTP server did not start (is python3-pyftpdlib installed?)");
  }
}

FtpServer::~FtpServer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void FtpServer::WriteControl(const std::string& line) {
  const std::string temp = control_ + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << line << "\n";
  }
  // rename replaces the control file in one step, so a reader sees either no file or the whole
  // line.
  std::filesystem::rename(temp, control_);  // the server never sees half a line
}

void FtpServer::DropNextUploadAfter(std::int64_t bytes) { WriteControl("drop " + std::to_string(bytes)); }
void FtpServer::FailNextUploadWith451() { WriteControl("fail451 0"); }
void FtpServer::StallNextUploadAfter(std::int64_t bytes) { WriteControl("stall " + std::to_string(bytes)); }
void FtpServer::HoldNextUploadReply() { WriteControl("hold 0"); }
bool FtpServer::UploadReplyHeld() const { return std::filesystem::exists(control_ + ".held"); }
void FtpServer::ReleaseHeldReply() { std::ofstream(control_ + ".release").close(); }
bool FtpServer::FaultPending() const { return std::filesystem::exists(control_); }

std::int64_t FtpServer::MostBytesBufferedAfterStall() {
  // The stalled data connection keeps the receive buffer it had before the file's data (the
  // default) or the small one ftp_server.py gives it; the kernel counts twice what is set.
  constexpr std::int64_t kStallReceiveBuffer = 2 * 65536;
  // Each of these proc files holds three numbers: least, initial and most.
  const auto sizes = [](const char* path) {
    std::ifstream in(path);
    std::int64_t least = 0, initial = 0, most = 0;
    if (!(in >> least >> initial >> most)) throw std::runtime_error(std::string("cannot read ") + path);
    return std::array<std::int64_t, 3>{least, initial, most};
  };
  const auto send = sizes("/proc/sys/net/ipv4/tcp_wmem");
  const auto receive = sizes("/proc/sys/net/ipv4/tcp_rmem");
  // The most the sender can buffer plus the stalled receiver's buffer; with tcp_wmem maximum
  // 4194304 and tcp_rmem initial 131072 the result is 4194304 + 131072 = 4325376 bytes.
  return send[2] + std::max(receive[1], kStallReceiveBuffer);
}

}  // namespace qvtest
