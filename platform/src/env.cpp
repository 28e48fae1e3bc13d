#include "platform/env.h"

#include <cerrno>
#include <cstdlib>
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

// Creates every missing folder of `path`; the last one gets mode 0700.
void MakeFolders(const std::string& path) {
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), pos == path.size() ? 0700 : 0755) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot create folder " + part);
  }
}

}  // namespace

std::string DataDir() {
  std::string dir = EnvOr("QVM_HOME");
  if (dir.empty()) dir = HomeDir() + "/.config/qv-manager";
  MakeFolders(dir);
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
  if (auto file = EnvOr("QVM_REGISTRY"); !file.empty()) return file;
  return DataDir() + "/registry.db";
}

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

std::string ProgramDir() {
  if (auto dir = EnvOr("QVM_PROGRAM_DIR"); !dir.empty()) return dir;
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string exe(buffer, static_cast<std::size_t>(n));
  const auto slash = exe.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : exe.substr(0, slash);
}

}  // namespace platform
