// Where the program keeps its files.
#pragma once

#include <string>
#include <vector>

namespace platform {

// $QVM_HOME, else ~/.config/qv-manager; created (0700) on first use.
std::string DataDir();
// $QVM_RUNTIME_DIR, else $XDG_RUNTIME_DIR/qv-manager (else /tmp/qv-manager-<uid>); created 0700. Only a
// folder that is plainly this user's is taken: a real folder (never a link) of this user, reached through
// folders and links of this user or root that nobody else may change (sticky ones like /tmp aside). The
// first two are closed to others when they are open; the one under /tmp must have mode 0700 already.
// Throws std::runtime_error saying what is wrong otherwise, and changes nothing then.
std::string RuntimeDir();
// $QVM_REGISTRY, else DataDir()/registry.db.
std::string RegistryFile();
// The program folder, where the read-only files installed with the executable lie (language files,
// components, plug-in packages): $QVM_PROGRAM_DIR, else the folder of the running executable.
std::string ProgramDir();

// The program's read-only files, found in the two layouts the programs run from:
//   installed   PREFIX/bin/PROGRAM, components in PREFIX/lib/qv-manager/, data (language files, the
//               user script, ...) in PREFIX/share/qv-manager/;
//   build tree  each program in its target's folder, data beside the main program (BUILD/ui), the
//               components in their targets' folders (BUILD/ie, BUILD/handoff/shellext, ...).
// A file beside the program always counts first. Each returns the first place where the file exists,
// else the first candidate (so a message names where it was looked for first).
inline constexpr const char* kInstallSubfolder = "qv-manager";
std::string FindProgramComponent(const std::string& fileName);   // a shared library
std::string FindProgramData(const std::string& relativePath);    // a file or folder of data
// Where a component's own data lies: beside the component's file (build tree), else in the data folder
// of its installed tree under `subfolder` (PREFIX/lib/qv-manager/X -> PREFIX/share/qv-manager/SUBFOLDER).
std::string FindComponentData(const std::string& componentFolder, const std::string& relativePath,
                              const std::string& subfolder);
// Every place FindProgramComponent looks, in order (for the program's own report of what it found).
std::vector<std::string> ProgramComponentCandidates(const std::string& fileName);

}  // namespace platform
