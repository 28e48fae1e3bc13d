// Where the main program records, under the current user's registry, what its companions read: the
// file-manager extension's switch and the language file it applied last.
#pragma once

namespace qv {

inline constexpr const char* kSettingsKey = "Software\\Quarvel\\Qv Manager\\Settings";
inline constexpr const char* kDisableExtensionValue = "DisableExtension";
inline constexpr const char* kLanguageValue = "Language";

}  // namespace qv
