// Finding the running main program, or starting it from the install values in the registry.
#pragma once

#include <chrono>

#include "platform/window.h"

namespace qv::handoff {

// The top-level window titled "QV Manager" of this user's running main program; 0 when none.
platform::HWND FindQvManager();

// Starts the main program from the local-machine key "Software\Quarvel\Qv Manager": "ExePath" is the
// command line (split by SplitCommandLine, never through a shell), "InstallDir" the folder it starts
// in; both must be plain strings (REG_SZ) shorter than 260 bytes. With `tryWow64Key` (the Explorer
// extension) the Wow6432Node key is tried when the first key is absent. Waits until the new process
// is ready for messages, at most `idleWait`, then searches the window again; 0 when there is none.
platform::HWND StartQvManager(std::chrono::milliseconds idleWait = std::chrono::milliseconds(5000),
                              bool tryWow64Key = false);

// FindQvManager, else StartQvManager.
platform::HWND FindOrStartQvManager(std::chrono::milliseconds idleWait = std::chrono::milliseconds(5000),
                                    bool tryWow64Key = false);

}  // namespace qv::handoff
