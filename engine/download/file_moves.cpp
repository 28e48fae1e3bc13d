/*
 * Finishes downloads on disk with plain POSIX calls and no shared state: MoveWithoutReplacing
 * tries the target name and then numbered copy names through RenameNoReplace, WriteAllAt completes
 * positioned writes, SyncFolder makes a rename durable, and DiscardReportedFile removes a partial
 * file only while its name still points at the file the handle holds.
 */
#include "engine/download/file_moves.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/path_text.h"
#include "engine/core/unique_fd.h"

namespace qv {

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  // Only a missing RENAME_NOREPLACE falls back; any other error, EEXIST included, is returned as
  // is.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  // link fails with EEXIST when the target exists, which keeps the no-replace rule.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool WriteAllAt(int fd, const char* data, std::size_t size, std::int64_t offset, int& error) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) {
      error = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

void SyncFolder(const std::string& path) {
  TUniqueFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) ::fsync(dir.Get());
}

std::string MoveWithoutReplacing(const std::string& source, const std::string& target, int& error) {
  error = RenameNoReplace(source, target);
  if (error == 0) return target;
  // Up to 9999 numbered names are tried while each one is taken; any other error ends the search.
  for (int n = 1; error == EEXIST && n <= 9999; ++n) {
    std::string name = CopyName(target, n);
    error = RenameNoReplace(source, name);
    if (error == 0) return name;
  }
  return {};
}

void DiscardReportedFile(TInitDownloadInfo& info) {
  TUniqueFd fd = std::move(info.FileHandle);
  if (!fd.Valid()) return;
  // Only the file this record's handle holds is removed; the name may belong to someone else by now.
  struct stat open {}, named {};
  if (!info.TempFileName.empty() && ::fstat(fd.Get(), &open) == 0 && ::stat(info.TempFileName.c_str(), &named) == 0 &&
      open.st_dev == named.st_dev && open.st_ino == named.st_ino)
    ::unlink(info.TempFileName.c_str());
}

}  // namespace qv
