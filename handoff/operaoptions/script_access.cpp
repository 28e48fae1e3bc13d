/*
 * Decides from the file's mode bits and access() whether the user script may be changed.
 */
#include "handoff/operaoptions/script_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qv::opera {
namespace {

// Tests the effective group first, then the supplementary groups, whose number the first getgroups
// call returns.
bool InGroup(gid_t group) {
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  return false;
}

}  // namespace

bool MayChangeScript(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Only one class of bits counts: the owner's when the effective user owns the file, else the
  // group's, else the others'; access() must agree as well.
  const mode_t bit = st.st_uid == ::geteuid() ? S_IWUSR : InGroup(st.st_gid) ? S_IWGRP : S_IWOTH;
  return (st.st_mode & bit) != 0 && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace qv::opera
