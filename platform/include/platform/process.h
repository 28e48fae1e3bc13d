// Starting processes and threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Starts `argv[0]` with the arguments in `workDir` (empty: the caller's). Returns the pid, or -1.
pid_t StartProcess(const std::vector<std::string>& argv, const std::string& workDir = {});
// Waits until the process has created its first titled window (it is ready for messages), it exits,
// or the time-out passes. True when the window is up.
bool WaitForInputIdle(pid_t pid, std::chrono::milliseconds timeout);

// Starts a detached thread with the given stack size; false when it cannot start (errno kept).
bool StartThread(std::function<void()> body, std::size_t stackSize);
// The kernel's id of the calling thread (gettid).
int CurrentThreadId();

}  // namespace platform
