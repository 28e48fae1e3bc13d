// Time limits for the waits of a test. A wait that can be given up (an event loop run until something
// happens) returns false at its limit and the test fails there. A wait that cannot (a thread join, a
// child process, a blocking read) is watched from another thread: when it outlasts its limit the test
// program prints what it waited for and ends as failed, instead of hanging until CTest's own time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace qvtest {

// The longest any one wait of a test may take. A loaded two-core machine runs the sanitizer build
// many times slower than a desk, so this is generous; a wait that needs longer is a hang, and the test
// still fails within a minute.
inline constexpr std::chrono::milliseconds kWaitLimit{45'000};

// Watches one wait that cannot be interrupted, from construction to destruction.
class TWaitLimit {
 public:
  explicit TWaitLimit(std::string what, std::chrono::milliseconds limit = kWaitLimit);
  ~TWaitLimit();
  TWaitLimit(const TWaitLimit&) = delete;
  TWaitLimit& operator=(const TWaitLimit&) = delete;

 private:
  std::uint64_t id_;
};

// Joins `thread`; the test program fails, naming `what`, when it has not ended within `limit`.
void JoinWithin(std::thread& thread, const std::string& what, std::chrono::milliseconds limit = kWaitLimit);

// The running test's "Suite.Name", or "(no test)" between tests.
std::string CurrentTestName();
// A duration as a failure names it: "45 s", "0.2 s".
std::string SecondsText(std::chrono::milliseconds duration);

}  // namespace qvtest
