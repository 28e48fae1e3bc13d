/*
 * Implements the shared benchmark helpers. MakeFile writes a test file of a given size with POSIX
 * write. UploadWithCurl times a curl child sending that file to the FTP server. RunChild forks a
 * body, optionally bounded by an alarm, and collects the child's exit status, processor time and
 * peak memory through wait4.
 */
#include "bench/support/bench_helpers.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/unique_fd.h"

namespace qvbench {

bool MakeFile(const std::string& path, std::int64_t size) {
  const qv::TUniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  if (!fd.Valid()) return false;
  std::vector<char> block(1 << 20);
  // Fills the block once with bytes that vary along its index; later blocks reuse it.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (std::int64_t done = 0; done < size;) {
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(size - done, static_cast<std::int64_t>(block.size())));
    // The first byte takes the block number (done >> 20), so each block differs from the one
    // before; the char wraps every 256 blocks.
    block[0] = static_cast<char>(done >> 20);  // blocks differ
    // A short write counts as failure, with no retry; the file keeps whatever was written.
    if (write(fd.Get(), block.data(), n) != static_cast<ssize_t>(n)) return false;
    done += static_cast<std::int64_t>(n);
  }
  return true;
}

double UploadWithCurl(const qvtest::FtpServer& ftp, const std::string& path, int& status) {
  const std::string url = "ftp://" + ftp.address() + "/curl-copy.bin";
  const std::string auth = ftp.user() + ":" + ftp.password();
  // The clock starts before the fork, so curl's process start is part of its time.
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("curl", "curl", "-s", "-S", "-T", path.c_str(), "-u", auth.c_str(), url.c_str(),
           static_cast<char*>(nullptr));
    // Exit 127 when curl cannot be run, for example when it is not on the PATH.
    _exit(127);
  }
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TChildRun RunChild(const std::function<int()>& body, int limitSeconds,
                   const std::function<void(pid_t)>& whileRunning) {
  // Flushes every stdio stream, so buffered output is not printed again by the child.
  std::fflush(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (limitSeconds > 0) alarm(static_cast<unsigned>(limitSeconds));
    // _Exit skips atexit handlers and stdio flushing in the child.
    std::_Exit(body());
  }
  if (whileRunning) whileRunning(pid);
  int status = 0;
  rusage usage{};
  // wait4 returns this child's resource use together with its status.
  wait4(pid, &status, 0, &usage);
  TChildRun run;
  run.MaxRssKiB = usage.ru_maxrss;
  run.CpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec / 1e6;
  run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Seconds stays -1 unless the child exited 0.
  if (run.Ok) run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

}  // namespace qvbench
