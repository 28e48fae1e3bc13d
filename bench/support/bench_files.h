// Helpers the benchmarks share: a large source file written fast, and the reference upload with the
// curl command-line tool to the same FTP server.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "support/ftp_server.h"

namespace qvbench {

using Clock = std::chrono::steady_clock;

// Writes `size` bytes to path (created or truncated, mode 0600) in 1 MiB blocks, each block different
// from the one before. False when the file cannot be written whole.
bool MakeFile(const std::string& path, std::int64_t size);

// Runs `curl -T path` to "curl-copy.bin" on the FTP server and returns its wall time in seconds;
// `status` receives curl's wait status (0: success).
double UploadWithCurl(const qvtest::FtpServer& ftp, const std::string& path, int& status);

}  // namespace qvbench
