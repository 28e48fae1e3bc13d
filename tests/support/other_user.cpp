#include "support/other_user.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Which accounts each group holds: those whose primary group it is and those it lists, by user id.
std::map<unsigned, std::set<unsigned>> GroupMembers() {
  std::map<unsigned, std::set<unsigned>> members;
  std::map<std::string, unsigned> uids;
  setpwent();
  while (const passwd* user = getpwent()) {
    members[user->pw_gid].insert(user->pw_uid);
    uids[user->pw_name] = user->pw_uid;
  }
  endpwent();
  setgrent();
  while (const group* entry = getgrent()) {
    auto& held = members[entry->gr_gid];
    for (char** name = entry->gr_mem; name && *name; ++name) {
      const auto uid = uids.find(*name);
      held.insert(uid == uids.end() ? kOtherUid : uid->second);  // an unknown name is someone else
    }
  }
  endgrent();
  return members;
}

}  // namespace

bool CanActAsOtherUser() { return geteuid() == 0; }

std::string UserText(unsigned uid) {
  const passwd* user = getpwuid(uid);
  return user ? std::string(user->pw_name) : "id " + std::to_string(uid);
}

std::string GroupText(unsigned gid) {
  const group* entry = getgrgid(gid);
  return entry ? std::string(entry->gr_name) : "id " + std::to_string(gid);
}

std::optional<unsigned> PrivateGroup() {
  const unsigned me = geteuid();
  const passwd* user = getpwuid(me);
  if (!user) return std::nullopt;
  const unsigned gid = user->pw_gid;
  const auto members = GroupMembers();
  const auto held = members.find(gid);
  if (held == members.end() || held->second != std::set<unsigned>{me}) return std::nullopt;
  return gid;
}

std::optional<unsigned> SharedGroup() {
  const unsigned me = geteuid();
  std::vector<gid_t> mine;
  if (me != 0) {
    mine.resize(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    mine.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(mine.size()), mine.data()), 0)));
    mine.push_back(getegid());
  }
  for (const auto& [gid, held] : GroupMembers()) {
    const bool ours = me == 0 || std::find(mine.begin(), mine.end(), gid) != mine.end();
    if (ours && held.size() > (held.count(me) ? 1u : 0u)) return gid;
  }
  return std::nullopt;
}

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

int MakeFileWith(const char* path, const char* data, std::size_t size, unsigned mode) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool made = done == size && fchmod(fd, mode) == 0;
  return close(fd) == 0 && made ? 0 : 1;
}

bool PlantAsOtherUser(const std::function<int()>& plant) {
  const std::string root = UseFreshFolders().root;
  chmod(root.c_str(), 0711);
  const auto made = RunAsOtherUser(plant);
  chmod(root.c_str(), 0700);
  if (!made)
    ADD_FAILURE() << "could not act as the other user";
  else if (*made != 0)
    ADD_FAILURE() << "the other user could not plant what it meant to";
  return made == 0;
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
