#include "shared_object.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/env.h"
#include "runtime_files.h"

namespace platform::detail {
namespace {

std::string ShmName(const std::string& key) { return "/qvm-" + key; }
std::string RefPath(const std::string& key) { return RuntimeSubdir("shm") + "/" + key + ".ref"; }

bool MapObject(int shmFd, std::size_t size, SharedHandle& out) {
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, shmFd, 0);
  if (data == MAP_FAILED) return false;
  out.data = data;
  out.size = size;
  return true;
}

// With the reference file locked shared: opens the existing object and maps all of it.
bool OpenExisting(const std::string& key, SharedHandle& out) {
  int fd = shm_open(ShmName(key).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = fstat(fd, &st) == 0 && st.st_size > 0 && MapObject(fd, static_cast<std::size_t>(st.st_size), out);
  int saved = errno;
  close(fd);
  errno = ok ? 0 : (saved ? saved : EINVAL);
  return ok;
}

}  // namespace

bool OpenShared(const std::string& kind, const std::string& name, std::size_t size, SharedMode mode,
                const std::function<void(void*)>& init, SharedHandle& out, bool* existed) {
  if (existed) *existed = false;
  const std::string key = NameDigest(std::to_string(getuid()) + '\n' + RuntimeDir() + '\n' + kind + '\n' + name);
  FileLock guard(RuntimeSubdir("shm") + "/lock");
  const std::string refPath = RefPath(key);
  int refFd = open(refPath.c_str(), O_RDWR | O_CLOEXEC | (mode == SharedMode::Open ? 0 : O_CREAT), 0600);
  if (refFd < 0) return false;
  const bool unused = flock(refFd, LOCK_EX | LOCK_NB) == 0;
  if (unused) {
    // No handle anywhere: whatever is left belongs to a process that died holding it.
    shm_unlink(ShmName(key).c_str());
    if (mode == SharedMode::Open) {
      unlink(refPath.c_str());
      close(refFd);
      errno = ENOENT;
      return false;
    }
    if (size == 0) {
      unlink(refPath.c_str());
      close(refFd);
      errno = EINVAL;
      return false;
    }
    int fd = shm_open(ShmName(key).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0 && MapObject(fd, size, out);
    int saved = errno;
    if (fd >= 0) close(fd);
    if (!ok) {
      shm_unlink(ShmName(key).c_str());
      unlink(refPath.c_str());
      close(refFd);
      errno = saved;
      return false;
    }
    if (init) init(out.data);
    flock(refFd, LOCK_SH);
  } else {
    if (mode == SharedMode::Create) {
      close(refFd);
      errno = EEXIST;
      return false;
    }
    flock(refFd, LOCK_SH);
    if (!OpenExisting(key, out)) {
      int saved = errno;
      close(refFd);
      errno = saved;
      return false;
    }
    if (existed) *existed = true;
  }
  out.refFd = refFd;
  out.key = key;
  return true;
}

void CloseShared(SharedHandle& handle) {
  if (handle.data) munmap(handle.data, handle.size);
  handle.data = nullptr;
  if (handle.refFd < 0) return;
  try {
    FileLock guard(RuntimeSubdir("shm") + "/lock");
    if (flock(handle.refFd, LOCK_EX | LOCK_NB) == 0) {  // ours was the last handle
      shm_unlink(ShmName(handle.key).c_str());
      unlink(RefPath(handle.key).c_str());
    }
    close(handle.refFd);
  } catch (...) {
    close(handle.refFd);  // the runtime folder is gone: nothing left to clean
  }
  handle.refFd = -1;
}

}  // namespace platform::detail
