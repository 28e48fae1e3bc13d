// Global atoms: a reference-counted name table shared by all processes of the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using ATOM = std::uint16_t;  // 0 means failure

// Adds the name (or one reference to it) and returns its atom, 0xC000..0xFFFF. Names longer than 255
// bytes are refused (0). Lookup ignores letter case, as the desktop's atom table does.
ATOM GlobalAddAtom(const std::string& name);
std::optional<std::string> GlobalGetAtomName(ATOM atom);
// Drops one reference; the name goes when the last is dropped. Returns false for an unknown atom.
bool GlobalDeleteAtom(ATOM atom);
ATOM GlobalFindAtom(const std::string& name);

}  // namespace platform
