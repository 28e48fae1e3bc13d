// Small helpers for the files of the user: the runtime folder the processes share, the data folder.
#pragma once

#include <optional>
#include <string>

namespace platform::detail {

// One open descriptor, closed when it goes.
class TOwnedFd {
 public:
  explicit TOwnedFd(int fd = -1) : fd_(fd) {}
  ~TOwnedFd();
  TOwnedFd(const TOwnedFd&) = delete;
  TOwnedFd& operator=(const TOwnedFd&) = delete;
  void Reset(int fd);
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// How a private folder was named: by the user (an own place: missing folders on the way are made, and
// a folder of ours that others may enter is closed again), or by a fixed name in a place everyone may
// write to, such as /tmp (nothing is made on the way, and a mode other than 0700 is refused: someone may
// have prepared the folder before we came).
enum class FolderPlace { Own, Shared };

// Makes `path` with mode 0700 when it is missing, then checks that it is plainly this user's: reached
// from "/" through folders that belong to this user or to root and that nobody else may write to unless
// they are sticky (like /tmp), following only links that belong to this user or to root; and itself a
// real folder (never a link) of this user that nobody else may write to (sticky or not) or enter. Write
// access through a group that holds this user alone (the private group many systems give each user) is
// the user's own. A folder that fails is left as it is. Throws std::runtime_error saying what is wrong
// and what to do.
void EnsurePrivateFolder(const std::string& path, FolderPlace place);

// The same for a folder of the user's own data: missing folders on the way are made too (mode 0700),
// and it must be a real folder of this user that nobody else may write to; others may look into it
// when the user lets them, and its mode is never changed. Returns it opened for lookups (the caller
// closes it); throws std::runtime_error saying what is wrong and what to do: `elsewhere` says how the
// user names another folder ("set QVM_HOME to a folder of your own"), where the program has a way.
int OpenOwnFolder(const std::string& path, const char* elsewhere = nullptr);

// Walks to the folder `path` from "/" one name at a time, so that what is checked is what is used: every
// folder on the way and the folder itself belong to this user or to root, and nobody else may write to
// them unless they are sticky (like /tmp: there others cannot remove or rename what is not theirs); a
// link is followed only when it is this user's or root's. Missing folders are made (mode 0700, as the
// XDG folders are) when `make` says so. Returns the folder opened for lookups (O_PATH; the caller closes
// it). Throws std::runtime_error naming `shown` (the folder or file the walk is for), the step that
// failed and what to do (`elsewhere` says how the user names another folder).
int OpenSafeFolder(const std::string& path, bool make, const std::string& shown, const char* elsewhere = nullptr);

// Whose files OpenOwnFileAt takes: the user's only (the user's own data), or root's too (what is
// installed for every user, such as a program or a library).
enum class FileOwners { User, UserOrRoot };

// Opens the file `name` in `folder` (a descriptor, or AT_FDCWD) with `flags` and O_NOFOLLOW (mode 0600
// when O_CREAT makes it), and checks what was opened, as ssh checks its configuration files: a file of
// this user (or of root, as `owners` says) that nobody else may write to (its group may, when the group
// holds this user alone). Returns the descriptor (O_NONBLOCK set); -1 with errno set when it cannot be
// opened (ENOENT: there is none). Throws std::runtime_error naming `shown` and what is wrong when it is
// a link, someone else's or open to others' writing; it is left as it is. With O_PATH the file is only
// looked at: closing such a descriptor keeps the process's locks on the file (a database's), which
// closing any other drops.
int OpenOwnFileAt(int folder, const std::string& name, const std::string& shown, int flags,
                  FileOwners owners = FileOwners::User);

// Opens a file that the environment named for a program to run, load or read as settings: reached as
// OpenSafeFolder reaches its folder, following a link in the file's place only when the link is this
// user's or root's, and itself a regular file of this user or root that nobody else may write to.
// Nothing is made. Returns the descriptor; -1 with errno set when there is none; throws
// std::runtime_error saying what is wrong and what to do (`elsewhere` as OpenSafeFolder takes it).
int OpenTrustedFile(const std::string& path, int flags, const char* elsewhere = nullptr);

// A subfolder of the runtime folder (made 0700 when missing, checked like the runtime folder).
std::string RuntimeSubdir(const std::string& name);

// An flock held on a file for the lifetime of the object (the file is made when missing).
class FileLock {
 public:
  explicit FileLock(const std::string& path, bool exclusive = true);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// Whole-file read; nullopt when the file does not exist.
std::optional<std::string> ReadWholeFile(const std::string& path);
// Writes to a temporary file beside `path` and renames it over, so readers never see half a file.
bool ReplaceFile(const std::string& path, const std::string& contents);

std::string HexEncode(const std::string& bytes);
std::optional<std::string> HexDecode(const std::string& hex);
// ASCII lower case: the desktop compares these names without regard to case.
std::string FoldCase(std::string text);
// A short, stable digest (hex) used to turn arbitrary names into file and object names.
std::string NameDigest(const std::string& text);

}  // namespace platform::detail
