#include "support/other_user.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace qvtest {
namespace {

constexpr int kSwitchFailed = 125;

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(dir);
  }
  return names;
}

}  // namespace

bool CanActAsOtherUser() { return geteuid() == 0; }

std::optional<int> RunAsOtherUser(const std::function<int()>& action, std::chrono::milliseconds limit) {
  if (!CanActAsOtherUser()) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kOtherGid, kOtherGid, kOtherGid) != 0 ||
        setresuid(kOtherUid, kOtherUid, kOtherUid) != 0)
      _exit(kSwitchFailed);
    _exit(action());
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the other user's process did not end within " << limit.count() << " ms";
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  const int code = WEXITSTATUS(status);
  if (code == kSwitchFailed) return std::nullopt;
  return code;
}

std::string SquatNamedObject(const std::function<std::shared_ptr<void>()>& make) {
  if (!CanActAsOtherUser()) return {};
  const TestFolders& folders = UseFreshFolders();
  const std::string objects = folders.runtime + "/objects";
  const auto before = Entries(objects);
  std::shared_ptr<void> object = make();
  if (!object) {
    ADD_FAILURE() << "the object could not be made";
    return {};
  }
  const auto after = Entries(objects);
  object.reset();
  std::string name;
  for (const auto& entry : after)
    if (!before.count(entry) && entry.find('.') == std::string::npos) name = entry;
  if (name.empty()) {
    ADD_FAILURE() << "making the object added no file to " << objects;
    return {};
  }
  const std::string path = objects + "/" + name;
  if (access(path.c_str(), F_OK) == 0) {
    ADD_FAILURE() << "the object outlived its last handle: " << path;
    return {};
  }
  // Open the way to the folder for the other user while it creates the file; then close it again.
  chmod(folders.root.c_str(), 0711);
  chmod(folders.runtime.c_str(), 0711);
  chmod(objects.c_str(), 0733);
  const char* where = path.c_str();
  const auto made = RunAsOtherUser([where] {
    const int fd = open(where, O_RDWR | O_CREAT | O_EXCL, 0600);
    return fd >= 0 && close(fd) == 0 ? 0 : 1;
  });
  chmod(objects.c_str(), 0700);
  chmod(folders.runtime.c_str(), 0700);
  chmod(folders.root.c_str(), 0700);
  if (!made) return {};
  EXPECT_EQ(*made, 0) << "the other user could not create " << path;
  return path;
}

}  // namespace qvtest
