#include "ui/app/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/core/closing_flag.h"
#include "engine/service/identity.h"
#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "handoff/linkbatch/handoff_receipt.h"
#include "platform/atoms.h"
#include "platform/sync.h"
#include "ui/common/error_display.h"

namespace qv {
namespace {

std::unique_ptr<platform::NamedMutex>& InstanceMutex() {
  static std::unique_ptr<platform::NamedMutex> mutex;
  return mutex;
}

// The first instance may be between taking the mutex and opening its window (its start-up runs
// first); wait for it a little, within the second start's one second.
platform::HWND FindRunningInstance(const std::string& title) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(800);
  for (;;) {
    if (platform::HWND w = platform::FindWindow(title)) return w;
    if (steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

std::string& GuardError() {
  static std::string error;
  return error;
}

}  // namespace

const std::string& InstanceGuardError() { return GuardError(); }

bool IsFirstInstance(const std::vector<std::string>& params) {
  GuardError().clear();
  std::unique_ptr<platform::NamedMutex> mutex;
  std::string why;
  try {
    mutex = platform::NamedMutex::Create(std::string("OnlyOne") + ApplicationTitle(), false);
    if (!mutex) why = std::strerror(errno);
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!mutex) {
    // Without the mutex nothing keeps a second program off this profile: this one does not run.
    SetClosing();
    GuardError() = "QV Manager cannot make sure that it runs only once, so it does not start: " + why;
    std::fprintf(stderr, "%s\n", GuardError().c_str());
    ShowApplicationError(GuardError());
    return false;
  }
  if (!mutex->existed()) {
    InstanceMutex() = std::move(mutex);
    return true;
  }
  mutex.reset();
  SetClosing();
  const std::string title = ApplicationTitle();
  SetApplicationTitle(kSecondInstanceTitle);
  if (platform::HWND window = FindRunningInstance(title)) {
    SendParamsToFirstInstance(window, params);
    platform::PostMessage(window, KEL_ACTIVATE, 0, 0);
  } else {
    Log(LOG_SYS, "IsFirstInstance", "IsFirstInstance: no running instance window found; nothing forwarded");
  }
  return false;
}

void ReleaseInstanceMutex() { InstanceMutex().reset(); }

std::string ExpandToFullPath(const std::string& param, const std::string& currentDir) {
  namespace fs = std::filesystem;
  fs::path p(param);
  if (p.is_relative()) {
    std::error_code ec;
    fs::path base = currentDir.empty() ? fs::current_path(ec) : fs::path(currentDir);
    p = base / p;
  }
  return p.lexically_normal().string();
}

int SendParamsToFirstInstance(platform::HWND window, const std::vector<std::string>& params,
                              const std::string& currentDir) {
  using namespace std::chrono;
  int sent = 0;
  for (const auto& param : params) {
    if (param.empty()) continue;  // names no file and cannot be an atom
    const std::string path = ExpandToFullPath(param, currentDir);
    if (path.size() > kMaxForwardedPath) {
      Log(LOG_SYS, "SendParamsToFirstInstance", "SendParamsToFirstInstance: skipped, longer than 255 characters: " + path);
      continue;
    }
    // Atom names match without regard to case: while the atom of a path that differs only in case is
    // still on its way, this path would arrive as that one. The receiver deletes each atom as it reads
    // it, so wait for that (briefly) and send this path under its own name.
    const auto deadline = steady_clock::now() + milliseconds(1000);
    for (;;) {
      const platform::ATOM other = platform::GlobalFindAtom(path);
      if (other == 0 || platform::GlobalGetAtomName(other) == path || steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(milliseconds(10));
    }
    if (handoff::PostFileAtom(window, path)) ++sent;
  }
  return sent;
}

}  // namespace qv
