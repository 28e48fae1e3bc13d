#include "runtime_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/env.h"

namespace platform::detail {

void EnsurePrivateFolder(const std::string& path, FolderPlace place) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create folder " + path + ": " + std::strerror(errno));
  // The checks and the repair below work on this open folder, so they cannot be sent elsewhere meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (place == FolderPlace::Shared ? O_NOFOLLOW : 0));
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR)
      throw std::runtime_error("folder " + path + " is a link or a file, not a folder; it is not used");
    throw std::runtime_error("cannot open folder " + path + ": " + std::strerror(error));
  }
  struct stat st{};
  const bool statted = fstat(fd, &st) == 0;
  std::string problem;
  if (!statted) {
    problem = std::string("cannot be checked: ") + std::strerror(errno);
  } else if (st.st_uid != geteuid()) {
    problem = "belongs to user id " + std::to_string(st.st_uid) + ", not to this user (" +
              std::to_string(geteuid()) + ")";
  } else if ((st.st_mode & 07777) != 0700) {
    if (place == FolderPlace::Shared || fchmod(fd, 0700) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      problem = std::string("has mode ") + mode + " instead of 0700";
    }
  }
  close(fd);
  if (!problem.empty()) throw std::runtime_error("folder " + path + " " + problem + "; it is not used");
}

std::string RuntimeSubdir(const std::string& name) {
  std::string dir = RuntimeDir() + "/" + name;
  EnsurePrivateFolder(dir, FolderPlace::Own);
  return dir;
}

FileLock::FileLock(const std::string& path, bool exclusive) {
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  while (flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) {
      close(fd_);
      throw std::runtime_error("cannot lock " + path + ": " + std::strerror(errno));
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

bool ReplaceFile(const std::string& path, const std::string& contents) {
  std::string tmp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(gettid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      unlink(tmp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::string HexEncode(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::optional<std::string> HexDecode(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = value(hex[i]), lo = value(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string FoldCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string NameDigest(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  return HexEncode(std::string(reinterpret_cast<char*>(md), 16));
}

}  // namespace platform::detail
