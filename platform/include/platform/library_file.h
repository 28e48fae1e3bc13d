// Opening a shared library that comes from outside (a component named on a command line or found in the
// registry). The dynamic loader maps a library's segments as its header describes them; a file cut
// short (an interrupted copy, a damaged download) then ends the process with a bus error on the first
// read of a missing page. So the header is checked against the file's real size first.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Why the file cannot be a loadable shared library of this machine (missing, not a regular file, not
// ELF, another word size or byte order, not a shared object, or cut short before the end of a segment
// or of its header tables); nullopt when it may be handed to the loader.
std::optional<std::string> SharedLibraryFault(const std::string& path);

// The checked file loaded with dlopen (RTLD_NOW | RTLD_LOCAL); nullptr with the reason in *error. A name
// without a slash names a file in the current folder, never one on the loader's search path. Only a
// library that TrustedFileRefusal lets pass is loaded: its code runs as this user.
void* OpenSharedLibrary(const std::string& path, std::string* error = nullptr);

}  // namespace platform
