#pragma once
// The pieces of an address that the referrer cleaning and the log masking read alike: a scheme's
// characters, the schemes a browser reads loosely, and the separators around an authority.

#include <cstddef>
#include <string_view>

#include "engine/core/text_ops.h"

namespace qv {

constexpr bool IsAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A character of a scheme name after its first letter.
constexpr bool IsSchemeChar(char c) noexcept {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of "scheme:" at the start of text, 0 when text does not start with a scheme.
constexpr std::size_t SchemeLength(std::string_view text) noexcept {
  if (text.empty() || !IsAsciiLetter(text[0])) return 0;
  std::size_t n = 1;
  while (n < text.size() && IsSchemeChar(text[n])) ++n;
  return n < text.size() && text[n] == ':' ? n + 1 : 0;
}

constexpr bool IsSlashOrBackslash(char c) noexcept { return c == '/' || c == '\\'; }

// http, https, ftp, ws and wss (in any letter case): after their colon a browser skips every "/" and "\"
// (or none: "http:host") and reads an authority, which a "\" ends as a "/" does.
constexpr bool IsLooseScheme(std::string_view name) noexcept {
  for (std::string_view scheme : {"http", "https", "ftp", "ws", "wss"})
    if (EqualsNoCase(name, scheme)) return true;
  return false;
}

// Where libcurl ends an authority ("\" is no end for it) and where a browser ends a loosely read one.
inline constexpr std::string_view kCurlAuthorityEnds = "/?#";
inline constexpr std::string_view kLooseAuthorityEnds = "/\\?#";

}  // namespace qv
