#include "support/test_env.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

namespace qvtest {
namespace {

// The process's folder, holding the process's folders and each test's. Others may pass through it but
// not list it: the tests that play another user open the way into one test's folders for a moment,
// which are the user's own (0700) like everything inside them.
std::string MakeTop() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  chmod(pattern.c_str(), 0711);
  return pattern;
}

// The folders under a new folder `root` (the user's own), made.
TestFolders MakeFolders(const std::string& root) {
  if (mkdir(root.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + root);
  TestFolders folders;
  folders.root = root;
  folders.home = root + "/home";
  folders.runtime = root + "/run";
  folders.registry = root + "/registry.db";
  std::filesystem::create_directories(folders.home);
  std::filesystem::create_directories(folders.runtime);
  // Whatever the umask of whoever runs the tests: the program refuses folders others may write to.
  chmod(folders.home.c_str(), 0700);
  chmod(folders.runtime.c_str(), 0700);
  return folders;
}

void PointEnvironmentAt(const TestFolders& folders) {
  setenv("QVM_HOME", folders.home.c_str(), 1);
  setenv("QVM_RUNTIME_DIR", folders.runtime.c_str(), 1);
  setenv("QVM_REGISTRY", folders.registry.c_str(), 1);
  // The libraries' settings, data and caches stay here too, never in the home folder of whoever runs
  // the tests (Qt keeps its file dialog's history in the config folder).
  for (const auto& [name, folder] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                     std::pair{"XDG_CACHE_HOME", "cache"}})
    setenv(name, (folders.root + "/" + folder).c_str(), 1);
}

// The process's temporary root with the folders used outside the tests (static set-up, global
// environments, a fuzz target's replay), and the folders of the running test, which start empty and go
// when it ends: a test program that runs all its tests in one process gives each the same start as a
// process of its own.
struct RootHolder {
  std::string top = MakeTop();
  TestFolders process;
  std::optional<TestFolders> test;
  std::atomic<int> counter{0};

  RootHolder() {
    process = MakeFolders(top + "/process");
    PointEnvironmentAt(process);
  }
  ~RootHolder() {
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }
  std::string NewName(const std::string& hint) { return hint + "-" + std::to_string(counter++); }
  void StartTest() {
    EndTest();
    test = MakeFolders(top + "/" + NewName("test"));
    PointEnvironmentAt(*test);
  }
  void EndTest() {
    if (!test) return;
    std::error_code ec;
    std::filesystem::remove_all(test->root, ec);
    test.reset();
    PointEnvironmentAt(process);
  }
};

RootHolder& Holder() {
  static RootHolder holder;
  return holder;
}

}  // namespace

const TestFolders& UseFreshFolders() {
  const RootHolder& holder = Holder();
  return holder.test ? *holder.test : holder.process;
}

void StartTestFolders() { Holder().StartTest(); }
void EndTestFolders() { Holder().EndTest(); }

std::string MakeTempDir(const std::string& hint) {
  const std::string& root = UseFreshFolders().root;
  auto path = root + "/" + Holder().NewName(hint);
  std::filesystem::create_directories(path);
  chmod(path.c_str(), 0755);  // the same whatever the umask: a folder others may write to is refused as data
  return path;
}

}  // namespace qvtest
