// The cross-process tests' view of the stand-in receiver: starting it, reading the blocks it writes,
// closing it again.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/window.h"

namespace qvtest {

struct ReceivedBlock {
  std::map<std::string, std::vector<std::string>> fields;
  // The first value of a field, or "" when absent.
  std::string Get(const std::string& key) const;
  std::vector<std::string> All(const std::string& key) const;
};

// Every complete block in the receiver's output file.
std::vector<ReceivedBlock> ReadBlocks(const std::string& outFile);
// Waits until the file holds `count` blocks (or the time-out passes) and returns what it holds.
std::vector<ReceivedBlock> WaitForBlocks(const std::string& outFile, std::size_t count,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Waits for the process (a child of this one) to end; false on time-out.
bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout, int* exitCode = nullptr);
// Starts a program and waits for its end: its exit code, -2 when it did not end in time (it is killed),
// -3 when it could not be started.
int RunToExit(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Asks the window's process to close (WM_CLOSE) and reaps it; kills it when it does not end in time.
void CloseReceiver(platform::HWND window);

// The command line that starts the stand-in receiver.
std::vector<std::string> ReceiverArgv(const std::string& outFile, const std::vector<std::string>& extra = {});

class ReceiverProcess {
 public:
  // Starts the receiver and waits until its window is up.
  explicit ReceiverProcess(const std::vector<std::string>& extra = {});
  ~ReceiverProcess();
  ReceiverProcess(const ReceiverProcess&) = delete;
  ReceiverProcess& operator=(const ReceiverProcess&) = delete;

  const std::string& out() const { return out_; }
  platform::HWND window() const { return window_; }
  std::vector<ReceivedBlock> WaitForBlocks(std::size_t count) const { return qvtest::WaitForBlocks(out_, count); }

 private:
  std::string out_;
  pid_t pid_ = -1;
  platform::HWND window_ = 0;
};

}  // namespace qvtest
