// Helpers the benchmarks share: a large source file written fast, the reference upload with the curl
// command-line tool to the same FTP server, and a run in a child process with its time and peak memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

#include "support/ftp_server.h"

namespace qvbench {

using Clock = std::chrono::steady_clock;

// Writes `size` bytes to path (created or truncated, mode 0600) in 1 MiB blocks, each block different
// from the one before. False when the file cannot be written whole.
bool MakeFile(const std::string& path, std::int64_t size);

// Runs `curl -T path` to "curl-copy.bin" on the FTP server and returns its wall time in seconds;
// `status` receives curl's wait status (0: success).
double UploadWithCurl(const qvtest::FtpServer& ftp, const std::string& path, int& status);

// What a run in a child process came to.
struct TChildRun {
  bool Ok = false;        // the child exited with status 0
  double Seconds = -1;    // its wall time when Ok, else -1
  long MaxRssKiB = 0;     // its peak resident set
  double CpuSeconds = 0;  // user + system
};

// Runs body in a forked child, whose exit status is body's result, and waits for it. limitSeconds above 0
// ends the child by SIGALRM after that time; whileRunning, when given, runs in the parent with the child's
// process id before the wait. Buffered output is flushed first so the child does not print it again.
TChildRun RunChild(const std::function<int()>& body, int limitSeconds = 0,
                   const std::function<void(pid_t)>& whileRunning = {});

}  // namespace qvbench
