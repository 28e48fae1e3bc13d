#include "handoff/linkbatch/qv_manager_window.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/wait.h>

#include "handoff/linkbatch/command_line.h"
#include "handoff/linkbatch/handoff_protocol.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace qv::handoff {
namespace {

// A value that is missing, of another type (an expandable string counts as missing) or too long for
// the reader's buffer ends the attempt.
std::optional<std::string> ReadInstallValue(const char* key, const char* name) {
  const auto value = platform::RegQueryValue(platform::Hive::LocalMachine, key, name);
  if (!value) {
    HandoffLog(std::string("start: no value ") + name);
    return std::nullopt;
  }
  if (value->type != platform::RegType::String) {
    HandoffLog(std::string("start: value ") + name + " is not a plain string");
    return std::nullopt;
  }
  if (value->text.size() > kMaxInstallValueBytes) {
    HandoffLog(std::string("start: value ") + name + " is too long");
    return std::nullopt;
  }
  return value->text;
}

}  // namespace

platform::HWND FindQvManager() { return platform::FindWindow(kQvManagerWindowTitle); }

platform::HWND StartQvManager(std::chrono::milliseconds idleWait, bool tryWow64Key) {
  // The registry names the program to start: one in another user's reach is not read. The sender may
  // live in a browser, so the reason goes to its standard error too.
  if (const auto refused = platform::RegistryRefusal()) {
    HandoffLog("start: cannot use the registry: " + *refused);
    std::fprintf(stderr, "%s: QV Manager is not started: cannot use the registry: %s\n", program_invocation_short_name,
                 refused->c_str());
    return 0;
  }
  const char* key = kInstallKey;
  if (!platform::RegKeyExists(platform::Hive::LocalMachine, key)) {
    if (!tryWow64Key || !platform::RegKeyExists(platform::Hive::LocalMachine, kInstallKeyWow64)) {
      HandoffLog("start: the install key is absent");
      return 0;
    }
    key = kInstallKeyWow64;
  }
  const auto installDir = ReadInstallValue(key, kInstallDirValue);
  if (!installDir) return 0;
  const auto exePath = ReadInstallValue(key, kExePathValue);
  if (!exePath) return 0;
  const auto argv = SplitCommandLine(*exePath);
  if (!argv) {
    HandoffLog("start: the command line \"" + *exePath + "\" cannot be split");
    return 0;
  }
  const pid_t pid = platform::StartProcess(*argv, *installDir);
  if (pid <= 0) {
    HandoffLog("start: \"" + *exePath + "\" could not be started");
    return 0;
  }
  platform::WaitForInputIdle(pid, idleWait);
  // Reap it at once when it has already ended, so a failed start leaves no zombie behind.
  int status = 0;
  waitpid(pid, &status, WNOHANG);
  const platform::HWND window = FindQvManager();
  if (!window) HandoffLog("start: the program shows no window");
  return window;
}

platform::HWND FindOrStartQvManager(std::chrono::milliseconds idleWait, bool tryWow64Key) {
  if (const platform::HWND window = FindQvManager()) return window;
  return StartQvManager(idleWait, tryWow64Key);
}

}  // namespace qv::handoff
