// The program's identity: version, user agent, whether it runs as a native build, and the registered
// hand-off messages. InitIdentity() sets them once, before any worker thread starts; afterwards they are
// read-only and live until the process ends.
#pragma once

#include <optional>
#include <string>

#include "platform/window.h"

namespace qv {

// Sets every identity value; main calls it at start-up, tests in their set-up. Calling it again
// recomputes the values (tests only, while no worker runs).
void InitIdentity();

const std::string& AppVersion();
const std::string& UserAgent();
// False only for a 32-bit build running on a 64-bit kernel.
bool Is32BitSystem();
platform::UINT OpenFileMessage();     // "QV-KEL-OPEN-FILE"
platform::UINT OpenUrlMessage();      // "QV-KEL-OPEN-URL"
platform::UINT UploadFilesMessage();  // "QV-KEL-UPLOAD-FILES"

// "0.0.0.0" unless the program carries its file version (the build's QVM_VERSION_TEXT).
std::string GetExeFileVersion();
platform::UINT RegisterSharedMessage(const std::string& name);

// Test seam: replaces the version the build carries; std::nullopt behaves as a program without one.
// Takes effect at the next InitIdentity().
void OverrideFileVersionForTest(std::optional<std::string> version);

}  // namespace qv
