#include "platform/debug_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/env.h"

namespace platform {
namespace {

enum class TTarget { None, StandardError, File };

TTarget Target(const char*& path) {
  path = std::getenv(kDebugOutputVariable);
  if (!path || !*path || std::string_view(path) == "0") return TTarget::None;
  if (std::string_view(path) == "1") return TTarget::StandardError;
  return TTarget::File;
}

void WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

bool DebugOutputWanted() {
  const char* path = nullptr;
  return Target(path) != TTarget::None;
}

void OutputDebugString(std::string_view text) {
  const char* path = nullptr;
  switch (Target(path)) {
    case TTarget::None: return;
    case TTarget::StandardError: WriteWhole(STDERR_FILENO, text); return;
    case TTarget::File: {
      // Opened per line with O_APPEND: each line is one write at the file's end, and a file the user
      // removed meanwhile is simply made again.
      // Never through a link, nor in a folder someone else may change (the variable may come from
      // another user's environment).
      int fd = -1;
      try {
        fd = OpenAppendFile(path, "set QVM_DEBUG_OUTPUT to a file in a folder of your own");
      } catch (const std::exception& e) {
        ReportRefusalOnce(kDebugOutputVariable, e.what());
      }
      if (fd < 0) return;
      WriteWhole(fd, text);
      ::close(fd);
      return;
    }
  }
}

}  // namespace platform
