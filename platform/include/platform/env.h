// Where the program keeps its files. "Nobody else may write to" a folder or file below counts write
// access through its group as the user's own when that group holds the user alone (the private group
// many systems give each user); every refusal says what is wrong and what to do about it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// $QVM_HOME, else ~/.config/qv-manager; created (0700, with the folders missing on the way) on first
// use. Only a folder that is plainly this user's is taken: reached as the runtime folder is (below), and
// itself a real folder of this user that nobody else may write to. Throws std::runtime_error saying
// what is wrong otherwise, and changes nothing then.
std::string DataDir();
// $QVM_RUNTIME_DIR, else $XDG_RUNTIME_DIR/qv-manager (else /tmp/qv-manager-<uid>); created 0700. Only a
// folder that is plainly this user's is taken: a real folder (never a link) of this user, reached through
// folders and links of this user or root that nobody else may change (sticky ones like /tmp aside). The
// first two are closed to others when others may enter them; the one under /tmp must have mode 0700
// already. A folder that others may write to (a sticky one such as /tmp too) is never the runtime folder.
// Throws std::runtime_error saying what is wrong otherwise, and changes nothing then.
std::string RuntimeDir();
// $QVM_REGISTRY, else DataDir()/registry.db. Its folder must pass the data folder's checks, and the file,
// when it is there, must be this user's own, not a link, and closed to others' writing. Throws
// std::runtime_error saying what is wrong otherwise; the registry functions then neither read nor write.
std::string RegistryFile();
// Why the registry cannot be used (RegistryFile's reason); nullopt when it can.
std::optional<std::string> RegistryRefusal();
// Opens a file of the user's own data (the profile, say) with `flags` and O_NOFOLLOW, and checks what was
// opened: this user's own, not a link, closed to others' writing. Returns the descriptor, or -1 with
// errno set when it cannot be opened (ENOENT: there is none); throws std::runtime_error naming the file
// and what is wrong otherwise, and leaves it as it is.
int OpenOwnFile(const std::string& path, int flags);
// Opens the folder `path`, which the environment named for a program to write its files into, for
// lookups: made (0700, with the folders missing on the way) when missing, reached as the data folder is
// (DataDir) and itself a real folder of this user that nobody else may write to. Returns the descriptor
// (the caller closes it); throws std::runtime_error saying what is wrong and what to do (`elsewhere`:
// how the user names another folder) and changes nothing then.
int OpenOwnFolder(const std::string& path, const char* elsewhere);
// Why the file `path`, which the environment named, may not be run, loaded or read as settings; nullopt
// when it may: it lies in folders of this user or root that nobody else may change (sticky ones such as
// /tmp aside), is reached only through links of this user or root, and is a regular file of this user
// or root that nobody else may write to. A missing file is refused too ("cannot be opened"). `elsewhere`
// says how the user names another one ("set QVM_CA_FILE to a file of your own").
std::optional<std::string> TrustedFileRefusal(const std::string& path, const char* elsewhere = nullptr);
// The same for a folder the environment named, whose files a program runs, loads or reads.
std::optional<std::string> TrustedFolderRefusal(const std::string& path, const char* elsewhere = nullptr);
// Opens the file `path`, which the environment named for a program to write its lines to, for appending
// (made 0600 when missing): only in a folder that TrustedFolderRefusal lets pass, never through a link,
// and only a file of this user's that nobody else may write to. Returns the descriptor, or -1 with errno
// set when it cannot be opened; throws std::runtime_error saying what is wrong and what to do
// (`elsewhere` as TrustedFileRefusal takes it).
int OpenAppendFile(const std::string& path, const char* elsewhere = nullptr);
// Says `refusal` on standard error, prefixed with the program's name and `variable` ("QVM_LOG_FILE"),
// the first time this process meets it; later calls with the same words say nothing.
void ReportRefusalOnce(const char* variable, const std::string& refusal);
// The program folder, where the read-only files installed with the executable lie (language files,
// components, plug-in packages): $QVM_PROGRAM_DIR, else the folder of the running executable. A
// $QVM_PROGRAM_DIR that TrustedFolderRefusal refuses is not used (ReportRefusalOnce says why).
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
