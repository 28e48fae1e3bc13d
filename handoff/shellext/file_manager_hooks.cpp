#include "handoff/shellext/file_manager_hooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/unique_fd.h"
#include "handoff/shellext/shell_settings.h"
#include "handoff/shellext/shell_texts.h"
#include "platform/com/registration.h"
#include "platform/env.h"
#include "platform/registry.h"

namespace qv::shellext {
namespace {

namespace fs = std::filesystem;

// Every hook file carries this line, so only files this extension wrote are ever removed.
constexpr const char* kHookMark = "QV Manager file-manager extension";

// The variable that names the folder of the user's data files, and that folder.
std::pair<const char*, std::string> DataHomeFromEnv() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return {"XDG_DATA_HOME", xdg};
  const char* home = std::getenv("HOME");
  return {"HOME", std::string(home ? home : "") + "/.local/share"};
}

std::string DataHome() { return DataHomeFromEnv().second; }

constexpr const char* kGnomeScriptsFolder = "/nautilus/scripts";
constexpr const char* kKdeServiceMenusFolder = "/kio/servicemenus";
constexpr const char* kKdeServiceMenuName = "qv-manager-add-files.desktop";

std::string GnomeScriptsFolder() { return DataHome() + kGnomeScriptsFolder; }

// For the Exec line of a desktop entry: one argument in double quotes.
std::string DesktopQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// For a shell script: one argument in single quotes.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The hooks' folder `sub` below the user's data folder, opened: only a folder of the user's own, reached
// through folders nobody else may change (the variables may come from another user's environment: su
// keeps XDG_DATA_HOME). It is made, with the folders missing on the way, when `make` says so; -1 when it
// is missing and not to be made, or refused (which is said once on standard error).
int OpenHookFolder(const char* sub, bool make) {
  const auto [variable, home] = DataHomeFromEnv();
  const std::string folder = home + sub;
  struct stat st {};
  if (!make && ::stat(folder.c_str(), &st) != 0) return -1;
  try {
    return platform::OpenOwnFolder(folder, (std::string("set ") + variable + " to a folder of your own").c_str());
  } catch (const std::exception& e) {
    platform::ReportRefusalOnce(variable, std::string(e.what()) + " (the file managers' menu item is not changed)");
    return -1;
  }
}

// The file `name` in `folder` as it is, never through a link; nullopt when it is not a regular file.
std::optional<std::string> ReadHook(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  TUniqueFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

bool IsOurHook(int folder, const std::string& name) {
  const auto text = ReadHook(folder, name);
  return text && text->find(kHookMark) != std::string::npos;
}

// Writes a new file beside the hook and renames it into place, all within the opened folder: the new
// file is made with O_EXCL and never followed through a link, and only its own descriptor is made
// executable (both file managers run only hooks marked so).
bool WriteHook(int folder, const std::string& name, const std::string& content) {
  if (ReadHook(folder, name) == content) return true;
  const std::string temp = name + ".new";
  ::unlinkat(folder, temp.c_str(), 0);  // what an interrupted write left (a link goes, not what it names)
  const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return false;
  bool written = ::fchmod(fd, 0755) == 0;
  for (std::size_t done = 0; written && done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      written = false;
    else
      done += static_cast<std::size_t>(n);
  }
  written = ::close(fd) == 0 && written;
  if (written && ::renameat(folder, temp.c_str(), folder, name.c_str()) == 0) return true;
  ::unlinkat(folder, temp.c_str(), 0);
  return false;
}

void RemoveHook(int folder, const std::string& name) {
  if (IsOurHook(folder, name)) ::unlinkat(folder, name.c_str(), 0);  // else not ours
}

// The menu text as one line, and as a file name (no separator).
std::string MenuTextLine() {
  const std::string language = RegisteredLanguageFile();
  const auto texts = language == kLanguageNotSet ? DefaultShellTexts() : LoadShellTexts(language);
  std::string line;
  for (char c : texts->MenuText) line += (c == '\n' || c == '\r') ? ' ' : c;
  return line;
}

std::string FileNameOf(std::string text) {
  for (char& c : text)
    if (c == '/') c = '-';
  if (text.empty() || text == "." || text == "..") text = "Add to QV Manager";
  return text;
}

// Our scripts in the GNOME folder, whatever language named them.
void RemoveGnomeScripts(int folder, const std::string& keep) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != keep) names.push_back(name);
  }
  ::closedir(dir);
  for (const auto& name : names) RemoveHook(folder, name);
}

}  // namespace

std::string KdeServiceMenuPath() { return DataHome() + kKdeServiceMenusFolder + "/" + kKdeServiceMenuName; }
std::string GnomeScriptPath() { return GnomeScriptsFolder() + "/" + FileNameOf(MenuTextLine()); }

std::string ShellMenuHostFor(const std::string& libraryPath) {
  // Beside the library in a build tree; installed, the library is in PREFIX/lib/qv-manager and the host
  // in PREFIX/bin.
  const fs::path folder = fs::path(libraryPath).parent_path();
  const fs::path beside = folder / "qv-shell-menu";
  const fs::path installed = folder.parent_path().parent_path() / "bin" / "qv-shell-menu";
  std::error_code error;
  return (!fs::exists(beside, error) && fs::exists(installed, error) ? installed : beside).string();
}

bool WriteFileManagerHooks(const std::string& host) {
  const std::string menuText = MenuTextLine();
  const std::string kde =
      "[Desktop Entry]\n"
      "# " + std::string(kHookMark) + "\n"
      "Type=Service\n"
      "MimeType=all/allfiles;\n"
      "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
      "Actions=qvManagerAddFiles;\n"
      "\n"
      "[Desktop Action qvManagerAddFiles]\n"
      "Name=" + menuText + "\n"
      "Exec=" + DesktopQuote(host) + " --invoke -- %F\n";
  const std::string gnome =
      "#!/bin/sh\n"
      "# " + std::string(kHookMark) + ": hands the selected files to QV Manager's upload queue.\n"
      "exec " + ShellQuote(host) + " --invoke -- \"$@\"\n";
  const std::string script = FileNameOf(menuText);
  const TUniqueFd kdeFolder(OpenHookFolder(kKdeServiceMenusFolder, true));
  if (kdeFolder.Get() < 0) return false;
  const TUniqueFd gnomeFolder(OpenHookFolder(kGnomeScriptsFolder, true));
  if (gnomeFolder.Get() < 0) return false;
  RemoveGnomeScripts(gnomeFolder.Get(), script);
  return WriteHook(kdeFolder.Get(), kKdeServiceMenuName, kde) && WriteHook(gnomeFolder.Get(), script, gnome);
}

void RemoveFileManagerHooks() {
  if (const TUniqueFd kdeFolder(OpenHookFolder(kKdeServiceMenusFolder, false)); kdeFolder.Get() >= 0)
    RemoveHook(kdeFolder.Get(), kKdeServiceMenuName);
  if (const TUniqueFd gnomeFolder(OpenHookFolder(kGnomeScriptsFolder, false)); gnomeFolder.Get() >= 0)
    RemoveGnomeScripts(gnomeFolder.Get(), {});
}

void UpdateFileManagerHooks() {
  const std::string handler = std::string(kHandlersKey) + "\\" + kRegistrationName;
  const auto server = platform::RegQueryValue(platform::Hive::ClassesRoot,
                                              platform::ClassKeyPath(kExtensionClsid) + "\\InprocServer32", "");
  if (!platform::RegKeyExists(platform::Hive::ClassesRoot, handler) || !server || server->text.empty()) return;
  if (ExtensionDisabled()) {
    RemoveFileManagerHooks();
  } else {
    WriteFileManagerHooks(ShellMenuHostFor(server->text));
  }
}

}  // namespace qv::shellext
