// The single-instance guard: the first start owns the mutex "OnlyOne" + title; a second start hands its
// parameters to the first one and ends.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"
#include "ui/common/application_title.h"

namespace qv {

// The title a second start takes (ApplicationTitle, application_title.h), so that it cannot find itself.
inline constexpr const char* kSecondInstanceTitle = "Please kill me";

// True for the first instance (it then holds the instance mutex until ReleaseInstanceMutex). For a
// second one: sets the closing flag, renames the application, forwards `params` to the running
// instance's window when it can find it, asks that one to come to the front, and returns false.
// When the mutex cannot be made (its name or the runtime folder is held by someone else, or the system
// refuses), nothing would keep two programs off one profile: it sets the closing flag, shows why through
// the error display, keeps the reason for InstanceGuardError and returns false.
bool IsFirstInstance(const std::vector<std::string>& params);
// Why the last IsFirstInstance refused to start; empty when it did not.
const std::string& InstanceGuardError();
void ReleaseInstanceMutex();

// Longest parameter a second start forwards (the atom's name limit).
inline constexpr std::size_t kMaxForwardedPath = 255;

// `param` as a full path relative to `currentDir` (empty: this process's current folder), with "."
// and ".." resolved as written (the file need not exist).
std::string ExpandToFullPath(const std::string& param, const std::string& currentDir = {});

// Each parameter, expanded to a full path of at most kMaxForwardedPath bytes, goes to `window` as a
// global atom with the registered message "QV-KEL-OPEN-FILE" (word parameter the atom, long parameter
// 0); longer ones are skipped. Returns how many were posted.
int SendParamsToFirstInstance(platform::HWND window, const std::vector<std::string>& params,
                              const std::string& currentDir = {});

}  // namespace qv
