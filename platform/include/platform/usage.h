// The one way every companion program and tool recognises a request for its usage: "--help" or "-h".
// Such a request prints the usage to standard output, exits 0 and touches nothing (no file, no registry,
// no window, no hand-off), whatever else the command line holds.
#pragma once

#include <string_view>

namespace platform {

inline bool IsHelpSwitch(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// True when an argument before a "--" asks for the usage.
inline bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (IsHelpSwitch(arg)) return true;
  }
  return false;
}

}  // namespace platform
