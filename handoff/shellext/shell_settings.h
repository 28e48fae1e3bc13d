// What the file-manager extension reads from the registry: its identity, the on/off switch and the
// language file that the main program records. Shared by the extension and by the main program, which
// keeps the file managers' hooks in step with both.
#pragma once

#include <cstddef>
#include <string>

#include "engine/core/settings_key.h"
#include "platform/com/types.h"

namespace qv::shellext {

// {17B7276C-778A-446C-9E8C-5B61EABCC836}
inline constexpr platform::CLSID kExtensionClsid =
    platform::MakeGuid(0x17B7276C, 0x778A, 0x446C, 0x9E, 0x8C, 0x5B, 0x61, 0xEA, 0xBC, 0xC8, 0x36);
inline constexpr const char* kRegistrationName = "Quarvel Manager Explorer Extension";
inline constexpr const char* kApprovedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
inline constexpr const char* kHandlersKey = "*\\ShellEx\\ContextMenuHandlers";

// The main program records the switches the extension reads under kSettingsKey (current user, then
// local machine).
inline constexpr std::size_t kMaxLanguagePathBytes = 259;
inline constexpr const char* kLanguageNone = "?none";
inline constexpr const char* kLanguageNotSet = "?not set";

// True when the main program has switched the menu item off.
bool ExtensionDisabled();
// The language file the main program applied last; "?not set" when the registry names none.
std::string RegisteredLanguageFile();

}  // namespace qv::shellext
