// Finding the newest Opera installation: from the uninstall entries in the registry (the folder of the
// highest "Opera N" entry whose folder holds the executable "Opera.exe"), and where Linux installs the
// browser (an "opera" executable on PATH, in the distribution's and Opera's own folders, in the snap
// folder, or named by an opera.desktop file), whose version the executable itself reports.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::opera {

inline constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* kOperaExecutable = "Opera.exe";
inline constexpr const char* kLinuxExecutable = "opera";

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

// Where the Linux search looks, in this order.
struct TLinuxSearch {
  std::vector<std::string> PathFolders;     // each holding an "opera" executable: $PATH's folders
  std::vector<std::string> InstallFolders;  // /usr/lib/x86_64-linux-gnu/opera, each /opt/opera*, /snap/bin
  std::vector<std::string> DesktopFolders;  // "applications" folders holding opera*.desktop files
  std::chrono::milliseconds VersionTimeout{5000};  // for one "opera --version"
};
// The folders of this machine and environment ($PATH, $XDG_DATA_HOME, $XDG_DATA_DIRS).
TLinuxSearch DefaultLinuxSearch();

// The version a "--version" answer states: the first number in it ("107.0.5045.21" gives 107.0);
// nullopt when it holds none.
std::optional<double> VersionFromOutput(std::string_view output);

// Every "opera" executable the search finds (each installation once), asks it for its version and
// keeps the highest above `best` (equal versions: the one found first). Its folder is the folder of the
// executable after following links (for a launcher such as the snap one, the launcher's folder). Writes
// what it considers to `diagnostics` in the same lines as the registry walk. Only what nobody but this
// user and root may change is used (platform::TrustedFolderRefusal, TrustedFileRefusal): a folder of
// desktop files, each desktop file, and each program before it is asked; what is skipped is said there.
TOperaInstall FindLinuxOpera(const TLinuxSearch& search, TOperaInstall best, std::FILE* diagnostics);

}  // namespace qv::opera
