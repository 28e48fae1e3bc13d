/*
 * Locates the browser plug-in files and switches the plug-ins on and off outside any widget. Paths
 * come from the platform lookup helpers. The Chrome switch writes or deletes a machine-wide
 * registry key. The Opera switch calls a shared library that is loaded lazily, and its result is
 * cached for the whole run. The remaining helpers build the registration tool's argument list and
 * the language and code texts passed to or reported from the Opera calls.
 */
#include "ui/preferences/plugin_switches.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <exception>

#include "engine/log/log.h"
#include "engine/service/identity.h"
#include "platform/env.h"
#include "platform/library_file.h"
#include "platform/registry.h"

namespace qv {
namespace {

// Joins with "/" and does not check that the file exists.
std::string InProgramDir(const std::string& name) { return platform::ProgramDir() + "/" + name; }

}  // namespace

std::string IeComponentPath() { return platform::FindProgramComponent(kIeComponentFile); }
std::string RegistrationToolPath() { return InProgramDir("qv-regsvr"); }
std::string OperaScriptPath() { return platform::FindProgramData("OperaPlugin/qvmHelper.js"); }
std::string OperaPluginFolder() { return platform::FindProgramData("OperaPlugin"); }
std::string ChromePackagePath() { return platform::FindProgramData("ChromePlugin/quarvel.crx"); }
std::string OperaLibraryPath() { return platform::FindProgramComponent(kOperaLibraryFile); }

void LogProgramFiles() {
  std::string line = "Program files: language files " + platform::FindProgramData("lang");
  // The error_code overload of exists never throws, so a path that cannot be checked is logged as
  // missing.
  const auto component = [&](const char* what, const std::string& path) {
    std::error_code ec;
    line += std::string("; ") + what + " " + path + (std::filesystem::exists(path, ec) ? "" : " (missing)");
  };
  component("page-scanner component", IeComponentPath());
  component("registration tool", RegistrationToolPath());
  component("Opera installer library", OperaLibraryPath());
  component("Opera user script", OperaScriptPath());
  Log(LOG_SYS, "Start", line);
}

std::vector<std::string> RegistrationArguments(bool doRegister) {
  // Registering gives {"/s", path}; unregistering inserts "/u" before the path, giving {"/s",
  // "/u", path}.
  std::vector<std::string> args{"/s"};
  if (!doRegister) args.emplace_back("/u");
  args.push_back(IeComponentPath());
  return args;
}

std::string ChromeExtensionKey(bool is32BitSystem) {
  // A 32-bit system uses the plain Software branch. Otherwise the key goes under Wow6432Node.
  return std::string(is32BitSystem ? "Software\\Google\\Chrome\\Extensions\\"
                                   : "Software\\Wow6432Node\\Google\\Chrome\\Extensions\\") +
         kChromeExtensionId;
}

int AddChromeExtensionKey() {
  try {
    const std::string key = ChromeExtensionKey(Is32BitSystem());
    // 777 means the registry refused the key or one of its values. 666 is kept for an exception.
    if (!platform::RegCreateKey(platform::Hive::LocalMachine, key)) return 777;
    if (!platform::RegSetString(platform::Hive::LocalMachine, key, "path", ChromePackagePath()) ||
        !platform::RegSetString(platform::Hive::LocalMachine, key, "version", "1.0"))
      return 777;
    return 0;
  } catch (const std::exception& e) {
    LogException("AddChromeExtensionKey", e);
    return 666;
  }
}

int RemoveChromeExtensionKey() {
  try {
    return platform::RegDeleteKey(platform::Hive::LocalMachine, ChromeExtensionKey(Is32BitSystem())) ? 0 : 777;
  } catch (const std::exception& e) {
    LogException("RemoveChromeExtensionKey", e);
    return 666;
  }
}

bool IsChromeExtensionSet() {
  // Both branches are checked whatever the system, so a key left in either branch counts as set.
  return platform::RegKeyExists(platform::Hive::LocalMachine, ChromeExtensionKey(true)) ||
         platform::RegKeyExists(platform::Hive::LocalMachine, ChromeExtensionKey(false));
}

const TOperaCalls* OperaLibrary() {
  // Loaded once, on first use, and kept for the rest of the run.
  static const TOperaCalls* calls = []() -> const TOperaCalls* {
    std::string why;
    void* handle = platform::OpenSharedLibrary(OperaLibraryPath(), &why);
    if (!handle) {
      Log(LOG_OPTION, "Plugins", "Opera installer library not loaded: " + why);
      return nullptr;
    }
    auto* c = new TOperaCalls;
    c->InitOperaPlugin = reinterpret_cast<decltype(c->InitOperaPlugin)>(dlsym(handle, "InitOperaPlugin"));
    c->UninstallOperaPlugin = reinterpret_cast<decltype(c->UninstallOperaPlugin)>(dlsym(handle, "UninstallOperaPlugin"));
    c->IsOperaPluginSet = reinterpret_cast<decltype(c->IsOperaPluginSet)>(dlsym(handle, "IsOperaPluginSet"));
    // All three entry points must resolve; with any one missing, the library counts as absent.
    if (!c->InitOperaPlugin || !c->UninstallOperaPlugin || !c->IsOperaPluginSet) {
      delete c;
      return nullptr;
    }
    return c;
  }();
  return calls;
}

std::string OperaLanguage(const std::string& languageFile, const std::string& dialogCaption) {
  if (languageFile == "ru.lang") return "ru";
  // U+0410 and U+042F in UTF-8.
  if (languageFile == "default.lang" && (dialogCaption.starts_with("\xD0\x90") || dialogCaption.starts_with("\xD0\xAF")))
    return "ru";
  return "en";
}

std::string OperaCodeText(int code) {
  // For example, -5 gives "-5", 255 gives "000000FF", and 0 gives "00000000".
  if (code < 0) return std::to_string(code);
  char buffer[16];
  // Eight hex digits plus the terminating NUL fit the 16-byte buffer.
  std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(code));
  return buffer;
}

}  // namespace qv
