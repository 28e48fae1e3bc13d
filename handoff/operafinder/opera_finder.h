// Finding the newest Opera installation from the uninstall entries in the registry: the folder of the
// highest "Opera N" entry whose folder holds the executable "Opera.exe".
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace qv::opera {

inline constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* kOperaExecutable = "Opera.exe";

struct TOperaInstall {
  double Version = 0;  // 0 and an empty folder when none was found
  std::string Folder;
};

// The version of a display name "Opera N..." (a blank or a digit right after "Opera"); nullopt for a
// name of another program. A name without a number ("Opera Next") gives 0.
std::optional<double> OperaDisplayVersion(std::string_view displayName);

// The folder an "UninstallString" points into: without its arguments, its file name, a trailing
// separator and one more folder level. nullopt when nothing is left or the string names MsiExec.exe.
std::optional<std::string> FolderFromUninstallString(std::string_view uninstall);

// Walks the uninstall entries in order; an entry wins only with a version above the best so far, so of
// two equal versions the first one wins. Writes what it considers to `diagnostics` ("opera version =
// ...", "InstallLocation = ...") and "error opean key" when the uninstall key is absent.
TOperaInstall FindNewestOpera(std::FILE* diagnostics);

}  // namespace qv::opera
