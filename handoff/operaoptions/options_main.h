// qvmHelper_options from its start to its end (the program's whole run; main() only passes argv on).
#pragma once

#include <string>
#include <vector>

namespace qv::opera {

// Exit codes: 0, or -1 when "/u:" is missing or the script cannot be read for the dialog.
inline constexpr int kOptionsExitOk = 0;
inline constexpr int kOptionsExitError = -1;

// The posted message that asks the running instance to bring its dialog to the front.
inline constexpr unsigned kRaiseOptionsDialog = 0x8000 + 1;

int OptionsMain(int& argc, char** argv);

}  // namespace qv::opera
