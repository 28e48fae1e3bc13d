/*
 * Bounds-checked string cuts that give an empty result or NUL instead of reading outside their
 * input.
 */
#include "engine/core/str_utils.h"

namespace qv {

std::string StrFromPos(std::string_view s, std::int64_t pos) {
  if (pos < 1) pos = 1;
  // For "abc", pos 3 gives "c" and pos 4 gives an empty string.
  if (static_cast<std::uint64_t>(pos) > s.size()) return {};
  return std::string(s.substr(static_cast<std::size_t>(pos - 1)));
}

char LastChar(std::string_view s) { return s.empty() ? '\0' : s.back(); }

std::string SetStringFromBuffer(const void* buffer, std::int64_t count) {
  if (!buffer || count <= 0) return {};
  return std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
}

}  // namespace qv
