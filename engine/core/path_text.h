#pragma once
// Names and paths as text ('/' separates folders).

#include <string>

namespace qv {

// The part after the last '/' (the whole path when it has none).
std::string BaseName(const std::string& path);

// The folder part: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

// The n-th copy name of a file: "a.rar" -> "a.copy-0007.rar", "a" -> "a.copy-0007"; at least four
// digits. The extension starts at the last '.' after the last '/' or '\'.
std::string CopyName(const std::string& name, int n);

}  // namespace qv
