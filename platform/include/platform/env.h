// Where the program keeps its files.
#pragma once

#include <string>

namespace platform {

// $QVM_HOME, else ~/.config/qv-manager; created (0700) on first use.
std::string DataDir();
// $QVM_RUNTIME_DIR, else $XDG_RUNTIME_DIR/qv-manager (else /tmp/qv-manager-<uid>); created 0700. Only a
// folder of this user is taken: the first two are closed to others when they are open; the one under
// /tmp must be a real folder (checked without following a link) of mode 0700 already. Throws
// std::runtime_error saying what is wrong otherwise.
std::string RuntimeDir();
// $QVM_REGISTRY, else DataDir()/registry.db.
std::string RegistryFile();
// The program folder, where the read-only files installed with the executable lie (language files,
// components, plug-in packages): $QVM_PROGRAM_DIR, else the folder of the running executable.
std::string ProgramDir();

}  // namespace platform
