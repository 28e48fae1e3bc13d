#include "runtime_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/env.h"
#include "user_accounts.h"

namespace platform::detail {

namespace {

// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

bool OursOrRoot(uid_t owner) { return owner == 0 || owner == geteuid(); }

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// A path as a shell reads it back: in single quotes, each quote in it written '\''.
std::string ShellQuoted(const std::string& path) {
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Whether anyone besides this user and root may write to what `st` describes: everyone may, or its group
// may and that group is not the user's alone. A private group of the user's (with umask 002, as many
// systems give each user one, a shell makes ~/.config 0775) lets nobody else in.
bool OthersMayWrite(const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && !IsOwnGroup(st.st_gid);
}

// Why OthersMayWrite; the group is named where only its members may write.
std::string WritableText(const struct stat& st) {
  std::string text = "may be written to by other users (mode " + ModeText(st.st_mode);
  if ((st.st_mode & S_IWOTH) == 0) text += ", group " + GroupText(st.st_gid) + " is not this user's alone";
  return text + ")";
}

// What to do about a folder or file of the user's or root's that others may write to.
std::string MakePrivateFix(const std::string& path, const struct stat& st, const char* mode = "go-w") {
  std::string fix = std::string("Make it private with: chmod ") + mode + " " + ShellQuoted(path);
  if (st.st_uid != geteuid()) fix += " (as its owner, user " + UserText(st.st_uid) + ")";
  return fix;
}

// How the user names another folder: `elsewhere` ("set QVM_HOME to a folder of your own"), else in general.
std::string Elsewhere(const char* elsewhere) { return elsewhere ? elsewhere : "choose a folder of your own"; }

// What to do when the environment named a folder of another user's (su and sudo -E keep the caller's
// HOME and XDG_RUNTIME_DIR).
std::string OwnFolderFix(const char* elsewhere) {
  return "Use a login shell (su - or sudo -H), or " + Elsewhere(elsewhere);
}

// Why what lies inside this folder could be swapped by someone else; empty when it cannot. Only root or
// the user may own it, and nobody else may write to it unless it is sticky (like /tmp): there others
// cannot remove or rename what is not theirs, and every step on from it must be ours or root's anyway.
std::string WhyNotSafe(const struct stat& st) {
  if (!OursOrRoot(st.st_uid)) return "belongs to user " + UserText(st.st_uid);
  if (OthersMayWrite(st) && (st.st_mode & S_ISVTX) == 0) return WritableText(st);
  return {};
}

// What to do about the folder `step` on the way that WhyNotSafe refused.
std::string UnsafeFix(const std::string& step, const struct stat& st, const char* elsewhere) {
  return OursOrRoot(st.st_uid) ? MakePrivateFix(step, st) : OwnFolderFix(elsewhere);
}

// The folder above `path` as written ("/" stays "/").
std::string ParentText(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::vector<std::string> PathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    if (slash > from) parts.push_back(path.substr(from, slash - from));
    from = slash + 1;
  }
  return parts;
}

// The refusal of the folder `path`: what is wrong with it, then what the user can do about it.
[[noreturn]] void Refuse(const std::string& path, const std::string& problem, const std::string& fix = {}) {
  throw std::runtime_error("folder " + path + " " + problem + "; it is not used" + (fix.empty() ? "" : ". " + fix));
}

// Walks to `path` as OpenSafeFolder does (making missing folders on the way when `makeWay` says so),
// makes its last folder (mode 0700) when it is missing, and opens it. Only a real folder of this user
// (never a link) is opened; `st` is what it is. Nothing is changed on a folder that fails.
int OpenUsersFolder(const std::string& path, bool makeWay, struct stat& st, const char* elsewhere) {
  std::string full = path;
  if (full.empty() || full.front() != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("cannot find the current folder for " + path);
    full = std::string(cwd) + "/" + full;
  }
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  const std::size_t slash = full.rfind('/');
  const std::string name = full.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") Refuse(path, "is not a folder name of its own");
  TOwnedFd parent(OpenSafeFolder(full.substr(0, slash), makeWay, path, elsewhere));

  if (mkdirat(parent.Get(), name.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create folder " + path + ": " + std::strerror(errno));
  // The checks and any repair work on this open folder, so they cannot be sent elsewhere meanwhile.
  TOwnedFd fd(openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR)
      Refuse(path, "is a link or a file, not a folder", "Use a real folder there, or " + Elsewhere(elsewhere));
    throw std::runtime_error("cannot open folder " + path + ": " + std::strerror(error));
  }
  if (fstat(fd.Get(), &st) != 0) Refuse(path, std::string("cannot be checked: ") + std::strerror(errno));
  if (st.st_uid != geteuid())
    Refuse(path, "belongs to user " + UserText(st.st_uid) + ", not to this user (" + UserText(geteuid()) + ")",
           OwnFolderFix(elsewhere));
  return fd.Release();
}

// A folder that others may write to (a sticky one such as /tmp among them) is a shared place, never one
// of the user's own: what lies in it is not plainly the user's, and closing it would take it from the others.
void RefuseWritableByOthers(const std::string& path, const struct stat& st, const char* elsewhere) {
  if (!OthersMayWrite(st)) return;
  if ((st.st_mode & S_ISVTX) == 0) Refuse(path, WritableText(st), MakePrivateFix(path, st));
  Refuse(path, WritableText(st), "It is shared with other users: " + Elsewhere(elsewhere));
}

}  // namespace

int OpenSafeFolder(const std::string& path, bool make, const std::string& shown, const char* elsewhere) {
  TOwnedFd folder(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string where = "/";
  std::vector<std::string> todo = PathParts(path);  // the names still to walk, the next one last
  std::reverse(todo.begin(), todo.end());
  int links = 0;
  struct stat st {};
  if (folder.Get() < 0 || fstat(folder.Get(), &st) != 0)
    Refuse(shown, std::string("cannot be checked: ") + std::strerror(errno));
  if (auto why = WhyNotSafe(st); !why.empty())
    Refuse(shown, "is reached through /, which " + why, UnsafeFix("/", st, elsewhere));
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    if (name == ".") continue;
    const std::string step = name == ".." ? ParentText(where) : (where == "/" ? "/" : where + "/") + name;
    int next = openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && make && name != "..") {
      if (mkdirat(folder.Get(), name.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create folder " + step + ": " + std::strerror(errno));
      next = openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) throw std::runtime_error("cannot open folder " + step + ": " + std::strerror(errno));
    TOwnedFd entry(next);
    if (fstat(entry.Get(), &st) != 0) Refuse(shown, "cannot be checked at " + step + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) {
      // Whoever owns a link chooses where it leads.
      if (!OursOrRoot(st.st_uid))
        Refuse(shown, "is reached through the link " + step + ", which belongs to user " + UserText(st.st_uid),
               OwnFolderFix(elsewhere));
      if (++links > kMaxLinks) Refuse(shown, "is reached through too many links");
      std::string target(4096, '\0');
      const ssize_t n = readlinkat(entry.Get(), "", target.data(), target.size());
      if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
        Refuse(shown, "cannot be checked at the link " + step);
      target.resize(static_cast<std::size_t>(n));
      auto parts = PathParts(target);
      todo.insert(todo.end(), parts.rbegin(), parts.rend());
      if (target.front() == '/') {
        folder.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        where = "/";
        if (folder.Get() < 0) Refuse(shown, std::string("cannot be checked: ") + std::strerror(errno));
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) Refuse(shown, "is reached through " + step + ", which is not a folder");
    if (auto why = WhyNotSafe(st); !why.empty())
      Refuse(shown, "is reached through " + step + ", which " + why, UnsafeFix(step, st, elsewhere));
    folder.Reset(entry.Release());
    where = step;
  }
  return folder.Release();
}

TOwnedFd::~TOwnedFd() {
  if (fd_ >= 0) close(fd_);
}

void TOwnedFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

void EnsurePrivateFolder(const std::string& path, FolderPlace place) {
  constexpr const char* kElsewhere = "set QVM_RUNTIME_DIR to a folder of your own";
  struct stat st{};
  const TOwnedFd fd(OpenUsersFolder(path, place == FolderPlace::Own, st, kElsewhere));
  RefuseWritableByOthers(path, st, kElsewhere);
  // Ours, and reached safely: one the user chose may be closed again; under a shared name someone may
  // have prepared it for us, so it is taken only as made.
  if ((st.st_mode & 07777) != 0700 && (place == FolderPlace::Shared || fchmod(fd.Get(), 0700) != 0))
    Refuse(path, "has mode " + ModeText(st.st_mode) + " instead of 0700", MakePrivateFix(path, st, "0700"));
}

int OpenOwnFolder(const std::string& path, const char* elsewhere) {
  struct stat st{};
  TOwnedFd fd(OpenUsersFolder(path, true, st, elsewhere));
  RefuseWritableByOthers(path, st, elsewhere);
  return fd.Release();
}

int OpenOwnFileAt(int folder, const std::string& name, const std::string& shown, int flags, FileOwners owners) {
  const auto refuse = [&shown](const std::string& problem, const std::string& fix) {
    throw std::runtime_error("file " + shown + " " + problem + "; it is not used" + (fix.empty() ? "" : ". " + fix));
  };
  const char* const linkFix = "Put the file itself in place of the link";
  // O_NONBLOCK: a FIFO put in the file's place must not hang the check.
  TOwnedFd fd(openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (fd.Get() < 0) {
    // A link of someone else's in a sticky folder is refused with EACCES before O_NOFOLLOW is looked at
    // (the system's protected_symlinks).
    const int error = errno;
    struct stat st {};
    if (error == ELOOP ||
        (error == EACCES && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
      refuse("is a link, not a file", linkFix);
    errno = error;
    return -1;
  }
  struct stat st{};
  if (fstat(fd.Get(), &st) != 0) refuse(std::string("cannot be checked: ") + std::strerror(errno), {});
  if (S_ISLNK(st.st_mode)) refuse("is a link, not a file", linkFix);  // opened as itself with O_PATH
  if (st.st_uid != geteuid() && !(owners == FileOwners::UserOrRoot && st.st_uid == 0)) {
    // It lies in a folder of the user's, who may remove it; only root may give it to the user.
    const uid_t me = geteuid();
    refuse("belongs to user " + UserText(st.st_uid) + ", not to this user (" + UserText(me) + ")",
           "Remove it, or give it to this user as root: chown " + UserName(me).value_or(std::to_string(me)) + " " +
               ShellQuoted(shown));
  }
  if (OthersMayWrite(st)) refuse(WritableText(st), MakePrivateFix(shown, st));
  return fd.Release();
}

int OpenTrustedFile(const std::string& path, int flags, const char* elsewhere) {
  std::string full = path;
  if (full.empty() || full.front() != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("cannot find the current folder for " + path);
    full = std::string(cwd) + "/" + full;
  }
  for (int links = 0;; ++links) {
    const std::size_t slash = full.rfind('/');
    const std::string name = full.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
      throw std::runtime_error("file " + path + " is not a file name; it is not used");
    const std::string folderPath = slash == 0 ? std::string("/") : full.substr(0, slash);
    const TOwnedFd folder(OpenSafeFolder(folderPath, false, folderPath, elsewhere));
    struct stat st {};
    if (fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISLNK(st.st_mode)) {
      if (!S_ISREG(st.st_mode)) throw std::runtime_error("file " + path + " is not a regular file; it is not used");
      return OpenOwnFileAt(folder.Get(), name, path, flags, FileOwners::UserOrRoot);
    }
    // A link in the file's place (as /usr/bin holds many): whoever owns it chooses where it leads.
    if (!OursOrRoot(st.st_uid))
      throw std::runtime_error("file " + path + " is reached through the link " + full + ", which belongs to user " +
                               UserText(st.st_uid) + "; it is not used. " + OwnFolderFix(elsewhere));
    if (links >= kMaxLinks)
      throw std::runtime_error("file " + path + " is reached through too many links; it is not used");
    std::string target(4096, '\0');
    const ssize_t n = readlinkat(folder.Get(), name.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
      throw std::runtime_error("file " + path + " cannot be checked at the link " + full + "; it is not used");
    target.resize(static_cast<std::size_t>(n));
    full = target.front() == '/' ? target : folderPath + (folderPath == "/" ? "" : "/") + target;
  }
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
