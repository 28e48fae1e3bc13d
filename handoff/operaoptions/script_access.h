// Whether the user script may be changed at all. A save replaces the script through a temporary file
// and a rename, which the folder allows even when the file itself is read-only; so the file's own
// permission is asked first, and a file the user may not write is left alone (the save fails, silently,
// as any failed save does).
#pragma once

#include <string>

namespace qv::opera {

// True when the file (after following links) exists and its mode lets this user write it. The mode
// bits decide also for the superuser: a script its owner made read-only stays as it is.
bool MayChangeScript(const std::string& path);

}  // namespace qv::opera
