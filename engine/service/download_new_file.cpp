// A new download's file: a free name beside existing files and the partial file reserved on disk.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "engine/core/path_text.h"
#include "engine/core/sys_error.h"
#include "engine/log/log.h"
#include "engine/service/download_stream.h"

namespace qv {
namespace {

constexpr int kMaxCopyNumber = 100000;

}  // namespace

std::string TempFileNameOf(const std::string& name) { return name + ".qv"; }

std::string UniqueFileName(const std::string& name) {
  auto taken = [](const std::string& n) {
    struct stat st {};
    return ::lstat(n.c_str(), &st) == 0 || ::lstat(TempFileNameOf(n).c_str(), &st) == 0;
  };
  if (!taken(name)) return name;
  for (int n = 1; n < kMaxCopyNumber; ++n) {
    std::string candidate = CopyName(name, n);
    if (!taken(candidate)) return candidate;
  }
  return CopyName(name, kMaxCopyNumber);
}

int MakeEmptyFile(const std::string& name, std::string& errorText, std::int64_t size) {
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    errorText = SysErrorText(err);
    errno = err;
    return -1;
  }
  // The lock travels with the handle to the main window, so no other instance opens the file meanwhile.
  ::flock(fd, LOCK_EX | LOCK_NB);
  auto fail = [&](int err) {
    errorText = SysErrorText(err);
    ::close(fd);
    ::unlink(name.c_str());
    errno = err;
    return -1;
  };
  if (size > 0) {
    if (::fallocate(fd, 0, 0, size) == 0) {
      Log(LOG_TRACE, "", "SetFilePointer done");
      Log(LOG_TRACE, "", "Write file done");
    } else {
      int err = errno;
      if (err != EOPNOTSUPP && err != ENOSYS) return fail(err);
      // A file system without reservation: write the last bytes, as far as they go.
      const std::int64_t chunk = std::min<std::int64_t>(size / 64000, 64000);
      Log(LOG_TRACE, "", "SetFilePointer done");
      if (chunk > 0) {
        std::vector<char> zeros(static_cast<std::size_t>(chunk), 0);
        std::int64_t done = 0;
        while (done < chunk) {
          ssize_t w = ::pwrite(fd, zeros.data() + done, static_cast<std::size_t>(chunk - done), size - chunk + done);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) return fail(w < 0 ? errno : ENOSPC);
          done += w;
        }
      }
      Log(LOG_TRACE, "", "Write file done");
    }
  }
  if (::fdatasync(fd) != 0) return fail(errno);
  Log(LOG_TRACE, "", "Flush buffers done");
  return fd;
}

}  // namespace qv
