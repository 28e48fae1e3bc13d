// The browser plug-in switches without their widgets: the Chrome extension key, the Opera installer
// library (loaded on first use; the program runs without it), the page-scanner component's file and
// registration tool, and the texts of their result codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The Chrome extension's identifier (32 letters a..p), fixed for the program.
inline constexpr const char* kChromeExtensionId = "kpgmapkjbkbnfhmdfnkjokmmjmpiffoh";
// The browser band's class key that the page-scanner component registers.
inline constexpr const char* kIeBandClassKey = "CLSID\\{6AA40521-14E7-4B1D-B1B4-98528C1388C9}";
// Codes of a registration that did not run.
inline constexpr std::uint32_t kRegisterCannotStart = 0x70000001u;
inline constexpr std::uint32_t kRegisterNoExitCode = 0x70000002u;

inline constexpr const char* kIeComponentFile = "libBrenmor_IE_COM.so";
inline constexpr const char* kOperaLibraryFile = "liblumocfg.so";

// The program's files, found beside it, in its installed tree or in its build tree (platform/env.h).
std::string IeComponentPath();       // the page-scanner component's shared library
std::string RegistrationToolPath();  // qv-regsvr, beside the program
std::string OperaScriptPath();       // OperaPlugin/qvmHelper.js
std::string OperaPluginFolder();     // OperaPlugin, no trailing separator
std::string ChromePackagePath();     // ChromePlugin/quarvel.crx
std::string OperaLibraryPath();      // the Opera installer library

// One line in the log (SYS) naming where the program found its language files and components, or
// where it looked for a missing one: what to check first when Options > Plugins says "not installed".
void LogProgramFiles();

// The registration tool's arguments for the component.
std::vector<std::string> RegistrationArguments(bool doRegister);

std::string ChromeExtensionKey(bool is32BitSystem);
int AddChromeExtensionKey();     // 0, 777 (the key cannot be written), 666 (an exception)
int RemoveChromeExtensionKey();  // 0, 777, 666
bool IsChromeExtensionSet();     // either key under HKLM

// The Opera installer library's three calls; nothing when the library or a call is missing.
struct TOperaCalls {
  int (*InitOperaPlugin)(int mode, const char* folder, const char* language) = nullptr;
  int (*UninstallOperaPlugin)() = nullptr;
  bool (*IsOperaPluginSet)() = nullptr;
};
const TOperaCalls* OperaLibrary();
// "ru" when the language file is "ru.lang", or "default.lang" with a caption that begins with the
// Cyrillic capital A or YA; else "en".
std::string OperaLanguage(const std::string& languageFile, const std::string& dialogCaption);
// A negative code in decimal, a positive one as 8 upper-case hexadecimal digits.
std::string OperaCodeText(int code);

}  // namespace qv
