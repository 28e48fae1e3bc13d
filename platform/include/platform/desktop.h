// What the desktop does for the program: open a file, folder or web address with the user's handler,
// reveal a file in the file manager, suspend and power off. Every call goes through a replaceable
// backend so tests record the calls instead of suspending the machine.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What became of a power call.
struct PowerResult {
  bool Done = false;   // the system took the request
  std::string Reason;  // when not: why, in the words of the tools that were asked, one line each
};

// Runs when an opener that was still busy when its call answered fails after all: xdg-open may look
// for a handler for several seconds before it gives up. It runs later on the thread that made the call,
// from that thread's message queue, so the window goes on meanwhile.
using TLateFailure = std::function<void()>;

class DesktopBackend {
 public:
  virtual ~DesktopBackend() = default;
  // False when nothing could open it; `lateFailure` (may be empty) when that shows only later.
  virtual bool Open(const std::string& pathOrUrl, TLateFailure lateFailure) = 0;  // xdg-open
  virtual bool Reveal(const std::string& path, TLateFailure lateFailure) = 0;     // file manager, file selected
  // logind. They wait for the system's answer (up to a time limit): call them off the user-interface
  // thread.
  virtual PowerResult Suspend() = 0;
  virtual PowerResult PowerOff() = 0;
};

// How long one tool of a power call may take before it is given up (a password prompt of the
// desktop's authentication agent is answered within it).
inline constexpr std::chrono::seconds kPowerToolLimit{30};

// The real backend's power call: asks logind for `method` ("Suspend" or "PowerOff") through busctl,
// then dbus-send, then systemctl, until one succeeds. A tool that is not installed is skipped; one that
// does not end within `limit` is killed and ends the call (its request may still be on its way, so no
// other tool repeats it). The tools are found on PATH.
PowerResult CallLogind(const std::string& method, std::chrono::milliseconds limit);

// An opener still running after `answerLimit` counts as opened for the answer; it is watched on from
// the calling thread's message queue, and when it fails within `watchLimit` after all, `lateFailure`
// runs there. After that a running program is the handler itself, and its end tells nothing of the
// opening. The real backend's Open and Reveal go through here; the opener is found on PATH.
bool RunOpener(const std::vector<std::string>& argv, std::chrono::milliseconds answerLimit,
               std::chrono::milliseconds watchLimit, TLateFailure lateFailure);

// Replaces the backend (tests); returns the old one. nullptr restores the real desktop.
std::shared_ptr<DesktopBackend> SetDesktopBackend(std::shared_ptr<DesktopBackend> backend);

bool DesktopOpen(const std::string& pathOrUrl, TLateFailure lateFailure = {});
bool DesktopReveal(const std::string& path, TLateFailure lateFailure = {});
PowerResult DesktopSuspend();
PowerResult DesktopPowerOff();

}  // namespace platform
