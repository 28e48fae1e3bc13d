// Registering the extension: the server's class keys, the approval entry and the context-menu handler
// for all files in the registry, and the hooks a Linux user's file managers call (a KDE service menu and
// a GNOME Files script, per user) which run qv-shell-menu on the selection.
#pragma once

#include <string>

#include "handoff/shellext/file_manager_hooks.h"
#include "handoff/shellext/shell_settings.h"
#include "platform/com/types.h"

namespace qv::shellext {

// The host the hooks start, for this library.
std::string ShellMenuHostPath();

// S_OK, or E_FAIL after removing whatever was written. Keys that are missing (on a fresh registry, the
// approval list too) are made.
platform::HRESULT RegisterExtension();
// Removes every entry and hook that exists; opens keys, never creates them.
void UnregisterExtension();

}  // namespace qv::shellext
