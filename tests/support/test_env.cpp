#include "support/test_env.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

namespace qvtest {
namespace {

std::string MakeRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

struct RootHolder {
  TestFolders folders;
  RootHolder() {
    folders.root = MakeRoot();
    folders.home = folders.root + "/home";
    folders.runtime = folders.root + "/run";
    folders.registry = folders.root + "/registry.db";
    std::filesystem::create_directories(folders.home);
    std::filesystem::create_directories(folders.runtime);
    // Whatever the umask of whoever runs the tests: the program refuses folders others may write to.
    chmod(folders.home.c_str(), 0700);
    chmod(folders.runtime.c_str(), 0700);
    setenv("QVM_HOME", folders.home.c_str(), 1);
    setenv("QVM_RUNTIME_DIR", folders.runtime.c_str(), 1);
    setenv("QVM_REGISTRY", folders.registry.c_str(), 1);
    // The libraries' settings, data and caches stay here too, never in the home folder of whoever runs
    // the tests (Qt keeps its file dialog's history in the config folder).
    for (const auto& [name, folder] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                       std::pair{"XDG_CACHE_HOME", "cache"}})
      setenv(name, (folders.root + "/" + folder).c_str(), 1);
  }
  ~RootHolder() {
    std::error_code ec;
    std::filesystem::remove_all(folders.root, ec);
  }
};

RootHolder& Holder() {
  static RootHolder holder;
  return holder;
}

}  // namespace

const TestFolders& UseFreshFolders() { return Holder().folders; }

std::string MakeTempDir(const std::string& hint) {
  static std::atomic<int> counter{0};
  auto path = Holder().folders.root + "/" + hint + "-" + std::to_string(counter++);
  std::filesystem::create_directories(path);
  chmod(path.c_str(), 0755);  // the same whatever the umask: a folder others may write to is refused as data
  return path;
}

}  // namespace qvtest
