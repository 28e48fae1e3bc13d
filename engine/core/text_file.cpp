#include "engine/core/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/core/errors.h"
#include "engine/core/path_text.h"
#include "engine/core/sys_error.h"

namespace qv {
namespace {

[[noreturn]] void Raise(int err, const std::string& what) {
  throw EInOutError(err, what + ": " + SysErrorText(err));
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void WriteTextFile(const std::string& path, std::string_view text, unsigned mode) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) mode = existing.st_mode & 07777;

  std::string temp = path + ".tmp-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) Raise(errno, path);
  auto failWith = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    Raise(err, path);
  };
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) failWith(errno);
  if (!WriteAll(fd, text) || ::fsync(fd) != 0) failWith(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    Raise(err, path);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    Raise(err, path);
  }
  // The rename itself reaches the disk only with the folder's entry.
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void AppendTextFile(const std::string& path, std::string_view text, unsigned mode) {
  // O_NONBLOCK: a FIFO under that name is refused below instead of holding the caller.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) Raise(errno, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    Raise(err, path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    Raise(EINVAL, path);
  }
  const off_t before = st.st_size;
  auto failWith = [&](int err) {
    // The user's file keeps what it held: a half-written tail is cut off again (should even that
    // fail, the error raised is still the write's).
    const int cut = ::ftruncate(fd, before);
    static_cast<void>(cut);
    ::close(fd);
    Raise(err, path);
  };
  if (!WriteAll(fd, text) || ::fsync(fd) != 0) failWith(errno);
  if (::close(fd) != 0) Raise(errno, path);
}

std::int64_t GetFileSize64(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // O_NONBLOCK: should the path be swapped for a FIFO meanwhile, opening it cannot hang the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {};
  const bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  ::close(fd);
  return ok ? static_cast<std::int64_t>(opened.st_size) : -1;
}

}  // namespace qv
