// What the desktop does for the program: open a file, folder or web address with the user's handler,
// reveal a file in the file manager, suspend and power off. Every call goes through a replaceable
// backend so tests record the calls instead of suspending the machine.
#pragma once

#include <memory>
#include <string>

namespace platform {

class DesktopBackend {
 public:
  virtual ~DesktopBackend() = default;
  virtual bool Open(const std::string& pathOrUrl) = 0;      // xdg-open
  virtual bool Reveal(const std::string& path) = 0;         // file manager, file selected
  virtual bool Suspend() = 0;                               // logind
  virtual bool PowerOff() = 0;                              // logind
};

// Replaces the backend (tests); returns the old one. nullptr restores the real desktop.
std::shared_ptr<DesktopBackend> SetDesktopBackend(std::shared_ptr<DesktopBackend> backend);

bool DesktopOpen(const std::string& pathOrUrl);
bool DesktopReveal(const std::string& path);
bool DesktopSuspend();
bool DesktopPowerOff();

}  // namespace platform
