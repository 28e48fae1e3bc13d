// Starting the real program for whole-program tests, and reading what it logged.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

// How long the program may take to show its window (sanitizer builds start slowly), and the title it
// is found by.
inline constexpr std::chrono::seconds kStartTimeout{60};
inline constexpr const char* kTitle = "QV Manager";

// The program under test, started with `args` (after the program name) in `workDir`. A program still
// running when the object goes is killed, so a failing test leaves nothing behind.
class TRunningProgram {
 public:
  explicit TRunningProgram(const std::vector<std::string>& args, const std::string& workDir = {});
  // Another copy of the program (an installed one), by its path.
  TRunningProgram(const std::string& program, const std::vector<std::string>& args);
  ~TRunningProgram();
  TRunningProgram(const TRunningProgram&) = delete;
  TRunningProgram& operator=(const TRunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code (128 + signal when a signal ended it), or nullopt when it still runs at the time-out.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  void Kill(int signal);

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// Points the programs started from now on at a fresh log file and the offscreen display; returns the
// log file's path.
std::string PrepareProgramEnvironment();

// The log's lines with the given text, in order.
std::vector<std::string> LogLinesWith(const std::string& logFile, const std::string& text);
// Polls `done` every 20 ms until it holds or the time-out passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace qvtest
