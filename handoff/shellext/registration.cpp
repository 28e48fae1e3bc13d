#include "handoff/shellext/registration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/shellext/extension.h"
#include "handoff/shellext/shell_texts.h"
#include "platform/com/registration.h"
#include "platform/com/server_library.h"
#include "platform/registry.h"

namespace qv::shellext {
namespace {

namespace fs = std::filesystem;
using platform::Hive;

// Every hook file carries this line, so unregistration removes only files it wrote.
constexpr const char* kHookMark = "QV Manager file-manager extension";

void Trace(const std::string& line) { handoff::HandoffLog(line); }

std::string ClsidText() { return platform::GuidToString(kExtensionClsid); }
std::string HandlerKey() { return std::string(kHandlersKey) + "\\" + kRegistrationName; }

std::string DataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share";
}

std::string ModulePath() { return platform::ModulePathOf(reinterpret_cast<const void*>(&RegisterExtension)); }

bool RegisterServer() {
  Trace("RegisterServer");
  const std::string module = ModulePath();
  if (module.empty()) return false;
  // The approval list belongs to the system: it must exist already.
  if (!platform::RegKeyExists(Hive::LocalMachine, kApprovedKey)) return false;
  if (!platform::RegSetString(Hive::LocalMachine, kApprovedKey, ClsidText(), kRegistrationName)) return false;
  platform::TServerClassInfo info;
  info.clsid = kExtensionClsid;
  info.description = kRegistrationName;
  info.modulePath = module;
  info.threadingModel = "Apartment";
  return platform::RegisterServerClass(info);
}

bool RegisterContextMenuHandler() {
  Trace("RegisterContextMenuHandler");
  return platform::RegSetString(Hive::ClassesRoot, HandlerKey(), "", ClsidText());
}

void UnregisterContextMenuHandler() {
  Trace("UnregisterContextMenuHandler");
  if (platform::RegKeyExists(Hive::ClassesRoot, HandlerKey())) platform::RegDeleteKey(Hive::ClassesRoot, HandlerKey());
}

void UnregisterServer() {
  Trace("UnregisterServer");
  if (platform::RegKeyExists(Hive::LocalMachine, kApprovedKey)) {
    platform::RegDeleteValue(Hive::LocalMachine, kApprovedKey, ClsidText());
  }
  if (platform::RegKeyExists(Hive::ClassesRoot, platform::ClassKeyPath(kExtensionClsid))) {
    platform::UnregisterServerClass(kExtensionClsid);
  }
}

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

bool WriteHook(const std::string& path, const std::string& content) {
  std::error_code error;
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
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.find(kHookMark) == std::string::npos) return;  // not ours
  std::error_code error;
  fs::remove(path, error);
}

bool InstallFileManagerHooks() {
  const std::string host = ShellMenuHostPath();
  const std::string language = RegisteredLanguageFile();
  const auto texts = language == kLanguageNotSet ? DefaultShellTexts() : LoadShellTexts(language);
  std::string menuText;
  for (char c : texts->MenuText) menuText += (c == '\n' || c == '\r') ? ' ' : c;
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
  return WriteHook(KdeServiceMenuPath(), kde) && WriteHook(GnomeScriptPath(), gnome);
}

}  // namespace

std::string KdeServiceMenuPath() { return DataHome() + "/kio/servicemenus/qv-manager-add-files.desktop"; }
std::string GnomeScriptPath() { return DataHome() + "/nautilus/scripts/Add to QV Manager"; }
std::string ShellMenuHostPath() { return (fs::path(ModulePath()).parent_path() / "qv-shell-menu").string(); }

platform::HRESULT RegisterExtension() {
  if (RegisterServer() && RegisterContextMenuHandler() && InstallFileManagerHooks()) return platform::S_OK;
  UnregisterExtension();
  return platform::E_FAIL;
}

void UnregisterExtension() {
  UnregisterContextMenuHandler();
  UnregisterServer();
  RemoveHook(KdeServiceMenuPath());
  RemoveHook(GnomeScriptPath());
}

}  // namespace qv::shellext
