#pragma once
// Byte-wise text helpers shared by every subsystem. Case folding is ASCII only (A-Z to a-z): service
// headers, keys and link parts are ASCII, and a byte of a UTF-8 sequence is never changed.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// 'A'..'Z' become 'a'..'z'; every other byte stays.
constexpr char Lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

// True for blanks and control characters (every byte up to ' ').
constexpr bool IsBlankOrControl(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }

// The text without blanks and control characters at either end.
constexpr std::string_view Trim(std::string_view text) noexcept {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

constexpr bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

constexpr bool StartsNoCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Position of the first match at or after `from`; npos when there is none or `what` is empty.
constexpr std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from = 0) noexcept {
  if (what.empty() || text.size() < what.size()) return std::string_view::npos;
  for (std::size_t i = from; i + what.size() <= text.size(); ++i)
    if (EqualsNoCase(text.substr(i, what.size()), what)) return i;
  return std::string_view::npos;
}

constexpr bool ContainsNoCase(std::string_view text, std::string_view what) noexcept {
  return what.empty() || FindNoCase(text, what) != std::string_view::npos;
}

}  // namespace qv
