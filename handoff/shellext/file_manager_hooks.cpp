#include "handoff/shellext/file_manager_hooks.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "handoff/shellext/shell_settings.h"
#include "handoff/shellext/shell_texts.h"
#include "platform/com/registration.h"
#include "platform/registry.h"

namespace qv::shellext {
namespace {

namespace fs = std::filesystem;

// Every hook file carries this line, so only files this extension wrote are ever removed.
constexpr const char* kHookMark = "QV Manager file-manager extension";

std::string DataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share";
}

std::string GnomeScriptsFolder() { return DataHome() + "/nautilus/scripts"; }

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

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsOurHook(const std::string& path) { return ReadText(path).find(kHookMark) != std::string::npos; }

bool WriteHook(const std::string& path, const std::string& content) {
  std::error_code error;
  if (fs::is_regular_file(path, error) && ReadText(path) == content) return true;
  fs::create_directories(fs::path(path).parent_path(), error);
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) return false;
  }
  // Both file managers run only hooks marked executable.
  if (::chmod(temp.c_str(), 0755) != 0) return false;
  fs::rename(temp, path, error);
  return !error;
}

void RemoveHook(const std::string& path) {
  if (!IsOurHook(path)) return;  // not ours
  std::error_code error;
  fs::remove(path, error);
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
void RemoveGnomeScripts(const std::string& keep) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(GnomeScriptsFolder(), error)) {
    const std::string path = entry.path().string();
    if (path != keep && entry.is_regular_file(error)) RemoveHook(path);
  }
}

}  // namespace

std::string KdeServiceMenuPath() { return DataHome() + "/kio/servicemenus/qv-manager-add-files.desktop"; }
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
  const std::string script = GnomeScriptPath();
  RemoveGnomeScripts(script);
  return WriteHook(KdeServiceMenuPath(), kde) && WriteHook(script, gnome);
}

void RemoveFileManagerHooks() {
  RemoveHook(KdeServiceMenuPath());
  RemoveGnomeScripts({});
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
