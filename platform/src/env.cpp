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
      // private folder, never repaired or followed.
      dir = "/tmp/qv-manager-" + std::to_string(geteuid());
      chosenByUser = false;
    }
  }
  if (chosenByUser) {
    const auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0) MakeFolders(dir.substr(0, slash));
  }
  // The runtime folder guards the message sockets and the named objects: nobody else may enter it.
  detail::EnsurePrivateFolder(dir, chosenByUser ? detail::FolderPlace::Own : detail::FolderPlace::Shared);
  return dir;
}

std::string RegistryFile() {
  if (auto file = EnvOr("QVM_REGISTRY"); !file.empty()) return file;
  return DataDir() + "/registry.db";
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
