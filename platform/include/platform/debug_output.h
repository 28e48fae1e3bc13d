// The debug output: lines meant for whoever debugs the programs and components (the engine's log
// lines, the hand-off's and the file-manager extension's traces), never for the person using them. A
// terminal shows only what a program says to its user, so these lines go nowhere unless asked for:
//   QVM_DEBUG_OUTPUT unset, empty or "0"   nothing is written
//   QVM_DEBUG_OUTPUT=1                     standard error
//   QVM_DEBUG_OUTPUT=PATH                  appended to that file (made with mode 0600 when missing)
// The variable is read at every call, so a component loaded into any program follows its environment.
// Callable from any thread; a line is written with one call, so the lines of several threads and
// processes never interleave.
#pragma once

#include <string_view>

namespace platform {

inline constexpr const char* kDebugOutputVariable = "QVM_DEBUG_OUTPUT";

// Whether QVM_DEBUG_OUTPUT asks for the lines (so a caller can skip formatting them).
bool DebugOutputWanted();
// Writes `text` as it is (the caller ends its line) where QVM_DEBUG_OUTPUT says; failures are ignored.
void OutputDebugString(std::string_view text);

}  // namespace platform
