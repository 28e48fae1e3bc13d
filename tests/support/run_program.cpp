/*
 * Starts a program in a forked child whose standard input, output and error are pipes, after
 * setting its working folder and environment. The parent writes all of the input first, then polls
 * both outputs until each reaches end of file or the deadline passes. At the deadline the child
 * gets SIGKILL and the run is marked as timed out. The exit code always comes from waitpid.
 * ShellQuote wraps text as one single-quoted shell word.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace qvtest {

TProgramRun RunProgram(const std::vector<std::string>& argv, const TRunOptions& options) {
  TProgramRun run;
  int out[2], err[2], in[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program; dup2 makes copies on 0, 1 and 2
  // without that flag. If any pipe fails, the run comes back with exitCode -1 and no output.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // In the child, 126 means the working folder could not be entered and 127 means execv failed.
    if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : options.env) {
      if (value.empty())
        ::unsetenv(name.c_str());
      else
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (!options.input.empty()) {
    const ssize_t ignored = ::write(in[1], options.input.data(), options.input.size());
    (void)ignored;
  }
  ::close(in[1]);
  // A failed fork is noticed only here, after the pipe ends the child would have used are closed.
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      run.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // The poll timeout is the number of milliseconds left before the deadline.
    if (::poll(fds, 2, static_cast<int>(left)) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR count as readable, so the read that returns 0 or less closes that pipe
      // and lowers open.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // For example, a child killed at the time limit by SIGKILL (signal 9) reports 137.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  return run;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // Each quote ends the quoted run, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace qvtest
