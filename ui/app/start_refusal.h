// The one refusal before the program's window exists: the hand-off messages are registered in the
// runtime folder first of all, and the data folder, the registry and the profile are checked; one that
// is refused (not plainly the user's) or cannot be used ends the start there, with the reason.
#pragma once

#include <optional>

namespace qv {

// Registers the program's identity (InitIdentity), then checks the data folder, the registry file and
// the profile file. When one fails: says why on standard error and in the log and, where a person can
// see a window, in a message box; returns the exit code 1. nullopt when the start goes on. Runs before
// the application object exists, so that a start without a display still ends with its reason.
std::optional<int> CheckFoldersOrRefuseStart(int& argc, char** argv);

}  // namespace qv
