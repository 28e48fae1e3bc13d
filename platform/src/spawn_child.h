// Starting a child process, shared by the process starter and the desktop's tool runs.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::detail {

// Starts argv[0] (a name without a slash is looked up in PATH's absolute folders, passing over a
// program that someone besides this user and root may change) with `actions` applied; the child begins with default
// signal handling and nothing blocked, whatever this process changed. 0 with the child's id in `pid`, or the error
// number.
int SpawnChild(const std::vector<std::string>& argv, const posix_spawn_file_actions_t& actions, pid_t& pid);

}  // namespace platform::detail
