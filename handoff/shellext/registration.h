// Registering the extension: the server's class keys, the approval entry and the context-menu handler
// for all files in the registry, and the hooks a Linux user's file managers call (a KDE service menu and
// a GNOME Files script, per user) which run qv-shell-menu on the selection.
#pragma once

#include <string>

#include "platform/com/types.h"

namespace qv::shellext {

inline constexpr const char* kApprovedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
inline constexpr const char* kHandlersKey = "*\\ShellEx\\ContextMenuHandlers";

// The per-user hook files ($XDG_DATA_HOME, else ~/.local/share).
std::string KdeServiceMenuPath();
std::string GnomeScriptPath();
// The host the hooks start: qv-shell-menu beside the library.
std::string ShellMenuHostPath();

// S_OK, or E_FAIL after removing whatever was written (the approval key must already exist).
platform::HRESULT RegisterExtension();
// Removes every entry and hook that exists; opens keys, never creates them.
void UnregisterExtension();

}  // namespace qv::shellext
