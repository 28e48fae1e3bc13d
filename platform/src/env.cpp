#include "platform/env.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime_files.h"

namespace platform {
namespace {

std::string EnvOr(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

std::string HomeDir() {
  if (auto home = EnvOr("HOME"); !home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string DataDirPath() {
  std::string dir = EnvOr("QVM_HOME");
  return dir.empty() ? HomeDir() + "/.config/qv-manager" : dir;
}

}  // namespace

std::string DataDir() {
  // HOME and QVM_HOME may come from another user (su -m and sudo -E keep them): whoever may change the
  // folder could plant a registry that names the libraries our programs load.
  const std::string dir = DataDirPath();
  const detail::TOwnedFd folder(detail::OpenOwnFolder(dir, "set QVM_HOME to a folder of your own"));
  return dir;
}

std::string RuntimeDir() {
  std::string dir = EnvOr("QVM_RUNTIME_DIR");
  bool chosenByUser = true;
  if (dir.empty()) {
    if (auto xdg = EnvOr("XDG_RUNTIME_DIR"); !xdg.empty()) {
      dir = xdg + "/qv-manager";
    } else {
      // Under the shared /tmp anyone may have made this name first: it is taken only when it is our own
      // private folder, never repaired.
      dir = "/tmp/qv-manager-" + std::to_string(geteuid());
      chosenByUser = false;
    }
  }
  // The runtime folder guards the message sockets, the named objects and the single-instance lock:
  // nobody else may enter it, nor choose which folder it is (a variable carried over by su may name
  // another user's folder).
  detail::EnsurePrivateFolder(dir, chosenByUser ? detail::FolderPlace::Own : detail::FolderPlace::Shared);
  return dir;
}

std::string RegistryFile() {
  std::string file = EnvOr("QVM_REGISTRY");
  const char* const elsewhere =
      file.empty() ? "set QVM_HOME to a folder of your own" : "set QVM_REGISTRY to a file in a folder of your own";
  if (file.empty()) file = DataDirPath() + "/registry.db";
  std::string full = file;
  if (full.front() != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("cannot find the current folder for " + file);
    full = std::string(cwd) + "/" + full;
  }
  const std::size_t slash = full.rfind('/');
  const std::string name = full.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") throw std::runtime_error("file " + file + " is not a file name");
  // The file's folder is checked as the data folder is, then the file itself as it is opened. A missing
  // one is made by the database in that folder, where nobody else can put anything meanwhile. O_PATH:
  // the database may hold locks on the file in this process, which closing a plain descriptor would drop.
  const detail::TOwnedFd folder(detail::OpenOwnFolder(slash == 0 ? "/" : full.substr(0, slash), elsewhere));
  const detail::TOwnedFd opened(detail::OpenOwnFileAt(folder.Get(), name, file, O_PATH));
  return file;
}

std::optional<std::string> RegistryRefusal() {
  try {
    RegistryFile();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

int OpenOwnFile(const std::string& path, int flags) { return detail::OpenOwnFileAt(AT_FDCWD, path, path, flags); }

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string FirstExisting(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates)
    if (Exists(c)) return c;
  return candidates.empty() ? std::string() : candidates.front();
}

// The folder above `dir` ("/" stays "/").
std::string Parent(const std::string& dir) {
  const auto slash = dir.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : dir.substr(0, slash);
}

// The targets' folders in a build tree, which CMake marks with its cache file.
const char* const kBuildComponentFolders[] = {"ie", "handoff/shellext", "handoff/xpcom", "ui"};

}  // namespace

std::vector<std::string> ProgramComponentCandidates(const std::string& fileName) {
  const std::string dir = ProgramDir();
  const std::string up = Parent(dir);
  std::vector<std::string> candidates{dir + "/" + fileName,
                                      up + "/lib/" + kInstallSubfolder + "/" + fileName};
  // A program of a build tree sits one or two folders below the tree's top.
  for (const std::string& top : {up, Parent(up)}) {
    if (!Exists(top + "/CMakeCache.txt")) continue;
    for (const char* folder : kBuildComponentFolders) candidates.push_back(top + "/" + folder + "/" + fileName);
    break;
  }
  return candidates;
}

std::string FindProgramComponent(const std::string& fileName) {
  return FirstExisting(ProgramComponentCandidates(fileName));
}

std::string FindProgramData(const std::string& relativePath) {
  const std::string dir = ProgramDir();
  return FirstExisting({dir + "/" + relativePath,
                        Parent(dir) + "/share/" + kInstallSubfolder + "/" + relativePath});
}

std::string FindComponentData(const std::string& componentFolder, const std::string& relativePath,
                              const std::string& subfolder) {
  std::string folder = componentFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string prefix = Parent(Parent(folder));  // PREFIX of PREFIX/lib/qv-manager
  return FirstExisting({folder + "/" + relativePath,
                        prefix + "/share/" + kInstallSubfolder + "/" + subfolder + "/" + relativePath});
}

int OpenOwnFolder(const std::string& path, const char* elsewhere) { return detail::OpenOwnFolder(path, elsewhere); }

std::optional<std::string> TrustedFileRefusal(const std::string& path, const char* elsewhere) {
  try {
    const detail::TOwnedFd fd(detail::OpenTrustedFile(path, O_PATH, elsewhere));
    if (fd.Get() < 0) return "file " + path + " cannot be opened: " + std::strerror(errno);
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

std::optional<std::string> TrustedFolderRefusal(const std::string& path, const char* elsewhere) {
  try {
    const detail::TOwnedFd fd(detail::OpenSafeFolder(path, false, path, elsewhere));
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

int OpenAppendFile(const std::string& path, const char* elsewhere) {
  std::string full = path;
  if (full.empty() || full.front() != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return -1;
    full = std::string(cwd) + "/" + full;
  }
  const std::size_t slash = full.rfind('/');
  const std::string name = full.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") throw std::runtime_error("file " + path + " is not a file name");
  const std::string folderPath = slash == 0 ? std::string("/") : full.substr(0, slash);
  // Lines are appended one open at a time; the folder is walked and checked once and then used through
  // the descriptor of what was checked, for as long as its name still leads there (a refused one is
  // walked again: the user may have put it right).
  struct TChecked {
    std::shared_ptr<detail::TOwnedFd> folder;
    std::string refusal;
    dev_t device = 0;
    ino_t inode = 0;
  };
  // Never destroyed: a component's debug output may come while the process ends.
  static std::mutex& lock = *new std::mutex;
  static auto& checked = *new std::map<std::string, TChecked>;
  const std::lock_guard guard(lock);
  struct stat now {};
  const bool there = ::stat(folderPath.c_str(), &now) == 0;
  TChecked& entry = checked[folderPath];
  if (!there || !entry.folder || !entry.refusal.empty() || entry.device != now.st_dev || entry.inode != now.st_ino) {
    entry = TChecked{std::make_shared<detail::TOwnedFd>(), {}, now.st_dev, now.st_ino};
    try {
      entry.folder->Reset(detail::OpenSafeFolder(folderPath, false, folderPath, elsewhere));
    } catch (const std::exception& e) {
      entry.refusal = e.what();
    }
  }
  if (!entry.refusal.empty()) throw std::runtime_error(entry.refusal);
  return detail::OpenOwnFileAt(entry.folder->Get(), name, path, O_WRONLY | O_APPEND | O_CREAT);
}

void ReportRefusalOnce(const char* variable, const std::string& refusal) {
  static std::mutex& lock = *new std::mutex;
  static auto& said = *new std::set<std::string>;
  const std::lock_guard guard(lock);
  if (!said.insert(std::string(variable) + "\n" + refusal).second) return;
  std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, variable, refusal.c_str());
}

std::string ProgramDir() {
  if (auto dir = EnvOr("QVM_PROGRAM_DIR"); !dir.empty()) {
    // Programs load their components and read their language files from here.
    const auto refused = TrustedFolderRefusal(dir, "set QVM_PROGRAM_DIR to a folder of your own, or leave it unset");
    if (!refused) return dir;
    ReportRefusalOnce("QVM_PROGRAM_DIR", *refused + " (the program's own folder is used instead)");
  }
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string exe(buffer, static_cast<std::size_t>(n));
  const auto slash = exe.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : exe.substr(0, slash);
}

}  // namespace platform
