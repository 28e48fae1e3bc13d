// The one refusal before the program's window exists: the hand-off messages are registered in the
// runtime folder first of all, and a runtime folder that is refused (not plainly the user's) or cannot
// be used ends the start there, with the reason.
#pragma once

#include <optional>

namespace qv {

// Registers the program's identity (InitIdentity). When that fails: says why on standard error and in
// the log and, where a person can see a window, in a message box; returns the exit code 1. nullopt
// when the start goes on. Runs before the application object exists, so that a start without a display
// still ends with its reason.
std::optional<int> InitIdentityOrRefuseStart(int& argc, char** argv);

}  // namespace qv
