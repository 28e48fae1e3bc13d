// Message boxes of in-process extensions. The extension has no user interface of its own: the host
// process that loaded it shows the box. A host provides the C function
//
//   extern "C" int QvShellMessageBoxHandler(const char* text, const char* caption, unsigned type);
//
// exported from its executable (linked with exported symbols); the extension finds it at run time. Without
// a host handler the box is written to standard error as one line and answered with IDOK.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr std::uint32_t MB_OK = 0x0000;
inline constexpr std::uint32_t MB_ICONERROR = 0x0010;
inline constexpr std::uint32_t MB_ICONWARNING = 0x0030;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x0040;
inline constexpr int IDOK = 1;

inline constexpr const char* kShellMessageBoxHandlerName = "QvShellMessageBoxHandler";
using ShellMessageBoxHandlerFn = int (*)(const char* text, const char* caption, unsigned type);

// Shows a box without an owner window (texts are UTF-8) and returns the button chosen.
int ShellMessageBox(const std::string& text, const std::string& caption, std::uint32_t type);

}  // namespace platform
