#include "shared_object.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/env.h"
#include "runtime_files.h"
#include "user_accounts.h"

namespace platform::detail {
namespace {

constexpr std::size_t kKeyLength = 32;  // hex digits of NameDigest

std::string ObjectFolder() { return RuntimeSubdir("objects"); }
std::string LockPath() { return RuntimeDir() + "/objects.lock"; }

bool IsKey(const char* name) {
  std::size_t n = 0;
  for (; name[n]; ++n)
    if (!((name[n] >= '0' && name[n] <= '9') || (name[n] >= 'a' && name[n] <= 'f'))) return false;
  return n == kKeyLength;
}

// Only files this user made, for this user alone, are used: anything else under the name is refused.
void CheckPrivate(int fd, const std::string& path, const std::string& kind, const std::string& name) {
  struct stat st{};
  if (fstat(fd, &st) != 0) throw std::runtime_error("named " + kind + " \"" + name + "\" cannot be checked");
  std::string problem;
  if (!S_ISREG(st.st_mode))
    problem = "is not a plain file";
  else if (st.st_uid != geteuid())
    problem = "belongs to user " + UserText(st.st_uid);
  else if ((st.st_mode & 07777) != 0600)
    problem = "is open to other users";
  if (!problem.empty())
    throw std::runtime_error("named " + kind + " \"" + name + "\" (" + path + ") " + problem + "; it is not used");
}

bool MapObject(int fd, std::size_t size, SharedHandle& out) {
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return false;
  out.data = data;
  out.size = size;
  return true;
}

// True when `fd` is still the file that `path` names (nobody removed or replaced it meanwhile).
bool StillNamed(int fd, const std::string& path) {
  struct stat mine{}, named{};
  return fstat(fd, &mine) == 0 && lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

// With the lock file held: removes every object that no handle holds any more. Their holders died
// (a killed sender, a crashed program); by the lifetime rule these objects are gone already.
void RemoveOrphans(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    if (!IsKey(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlink(path.c_str());
    close(fd);
  }
  closedir(dir);
}

}  // namespace

bool OpenShared(const std::string& kind, const std::string& name, std::size_t size, SharedMode mode,
                const std::function<void(void*)>& init, SharedHandle& out, bool* existed, int* mapError) {
  if (existed) *existed = false;
  if (mapError) *mapError = 0;
  const std::string key = NameDigest(kind + '\n' + name);
  const std::string folder = ObjectFolder();
  const std::string path = folder + "/" + key;
  FileLock guard(LockPath());

  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    const int error = errno;
    if (error == ELOOP || error == EACCES || error == EPERM || error == EISDIR)
      throw std::runtime_error("named " + kind + " \"" + name + "\" (" + path + ") is held by someone else (" +
                               std::strerror(error) + "); it is not used");
    return false;
  }
  if (fd >= 0) {
    try {
      CheckPrivate(fd, path, kind, name);
    } catch (...) {
      close(fd);
      throw;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // No handle anywhere: what is left belongs to processes that died holding it.
      unlink(path.c_str());
      close(fd);
      fd = -1;
    } else {
      if (mode == SharedMode::Create) {
        close(fd);
        errno = EEXIST;
        return false;
      }
      flock(fd, LOCK_SH);  // never waits: exclusive locks are only tried, and only under the lock file
      struct stat st{};
      if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        const int saved = errno;
        close(fd);
        errno = saved ? saved : EINVAL;
        return false;
      }
      if (!MapObject(fd, static_cast<std::size_t>(st.st_size), out)) {
        const int saved = errno;
        close(fd);
        if (mapError) *mapError = saved;
        errno = saved;
        return false;
      }
      if (existed) *existed = true;
      out.fd = fd;
      out.key = key;
      return true;
    }
  }

  if (mode == SharedMode::Open) {
    errno = ENOENT;
    return false;
  }
  if (size == 0) {
    errno = EINVAL;
    return false;
  }
  RemoveOrphans(folder);
  fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Exclusive while it is set up; the lock file keeps everyone else out meanwhile anyway.
  const bool ok = fd >= 0 && fchmod(fd, 0600) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                  ftruncate(fd, static_cast<off_t>(size)) == 0 && MapObject(fd, size, out);
  if (!ok) {
    const int saved = errno;
    if (fd >= 0) {
      unlink(path.c_str());
      close(fd);
    }
    if (out.data) munmap(out.data, out.size);
    out.data = nullptr;
    errno = saved;
    return false;
  }
  if (init) init(out.data);
  flock(fd, LOCK_SH);
  out.fd = fd;
  out.key = key;
  return true;
}

void CloseShared(SharedHandle& handle) {
  if (handle.data) munmap(handle.data, handle.size);
  handle.data = nullptr;
  if (handle.fd < 0) return;
  try {
    const std::string path = ObjectFolder() + "/" + handle.key;
    FileLock guard(LockPath());
    // Ours was the last handle: the object goes, unless its name was taken away and given anew.
    if (flock(handle.fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(handle.fd, path)) unlink(path.c_str());
  } catch (...) {
    // The runtime folder is gone or refused: nothing of ours is left in it to clean.
  }
  close(handle.fd);
  handle.fd = -1;
}

void RemoveSharedName(const SharedHandle& handle) {
  if (handle.fd < 0) return;
  try {
    const std::string path = ObjectFolder() + "/" + handle.key;
    FileLock guard(LockPath());
    if (StillNamed(handle.fd, path)) unlink(path.c_str());
  } catch (...) {
  }
}

}  // namespace platform::detail
