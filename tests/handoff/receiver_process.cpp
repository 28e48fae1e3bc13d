#include "receiver_process.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

#include "handoff/linkbatch/handoff_protocol.h"
#include "platform/process.h"
#include "support/test_env.h"

namespace qvtest {

std::string ReceivedBlock::Get(const std::string& key) const {
  const auto it = fields.find(key);
  // A key that is present but holds no values also gives "".
  return it == fields.end() || it->second.empty() ? "" : it->second.front();
}

std::vector<std::string> ReceivedBlock::All(const std::string& key) const {
  const auto it = fields.find(key);
  return it == fields.end() ? std::vector<std::string>{} : it->second;
}

// Lines after the last "end" are dropped, so a block the receiver is still writing is never
// returned. A repeated key, such as "link", collects its values in file order, and a line with no
// blank becomes a key with an empty value.
std::vector<ReceivedBlock> ReadBlocks(const std::string& outFile) {
  std::vector<ReceivedBlock> blocks;
  std::ifstream in(outFile);
  std::string line;
  ReceivedBlock current;
  while (std::getline(in, line)) {
    if (line == "end") {
      blocks.push_back(std::move(current));
      current = {};
      continue;
    }
    const auto space = line.find(' ');
    const std::string key = line.substr(0, space);
    current.fields[key].push_back(space == std::string::npos ? "" : line.substr(space + 1));
  }
  return blocks;
}

std::vector<ReceivedBlock> WaitForBlocks(const std::string& outFile, std::size_t count,
                                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto blocks = ReadBlocks(outFile);
    // Once the deadline has passed, the result is returned even if it holds fewer than count
    // blocks, so callers must check the size.
    if (blocks.size() >= count || std::chrono::steady_clock::now() > deadline) return blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout, int* exitCode) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // ECHILD means the process is no longer a child to wait for (already reaped, for instance) and
    // counts as ended. Its exit code is then -1, as it is for a child ended by a signal.
    if (r == pid || (r < 0 && errno == ECHILD)) {
      if (exitCode) *exitCode = (r == pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int RunToExit(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  const pid_t pid = platform::StartProcess(argv);
  if (pid <= 0) return -3;
  int code = -1;
  if (!WaitForExit(pid, timeout, &code)) {
    // The child is killed and then reaped, so no zombie is left; the result is -2 whatever the
    // reaping gives.
    kill(pid, SIGKILL);
    WaitForExit(pid, std::chrono::seconds(5));
    return -2;
  }
  return code;
}

void CloseReceiver(platform::HWND window) {
  if (!window) return;
  const auto pid = static_cast<pid_t>(window >> 32);  // a handle names its process
  platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
  if (!WaitForExit(pid, std::chrono::seconds(10))) {
    kill(pid, SIGKILL);
    WaitForExit(pid, std::chrono::seconds(5));
  }
}

std::vector<std::string> ReceiverArgv(const std::string& outFile, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {QVM_TEST_RECEIVER, "--out", outFile};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

ReceiverProcess::ReceiverProcess(const std::vector<std::string>& extra) {
  out_ = MakeTempDir("receiver") + "/received.txt";
  pid_ = platform::StartProcess(ReceiverArgv(out_, extra));
  // A throwing constructor gets no destructor call, so the started process is killed and reaped
  // here before the throw.
  if (pid_ <= 0) throw std::runtime_error("the receiver could not be started");
  if (!platform::WaitForInputIdle(pid_, std::chrono::seconds(20))) {
    kill(pid_, SIGKILL);
    WaitForExit(pid_, std::chrono::seconds(5));
    throw std::runtime_error("the receiver showed no window");
  }
  // The window is found by title and may be 0. The destructor then sends no WM_CLOSE; it waits 10
  // s and kills the process.
  window_ = platform::FindWindow(qv::handoff::kQvManagerWindowTitle);
}

ReceiverProcess::~ReceiverProcess() {
  if (window_) platform::PostMessage(window_, platform::WM_CLOSE, 0, 0);
  if (!WaitForExit(pid_, std::chrono::seconds(10))) {
    kill(pid_, SIGKILL);
    WaitForExit(pid_, std::chrono::seconds(5));
  }
}

}  // namespace qvtest
