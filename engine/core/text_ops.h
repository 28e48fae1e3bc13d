#pragma once
// Byte-wise text helpers shared by every subsystem. Case folding is ASCII only (A-Z and a-z): service
// headers, keys and link parts are ASCII, and a byte of a UTF-8 sequence is never changed.

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qv {

// 'A'..'Z' become 'a'..'z'; every other byte stays.
constexpr char Lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

// 'a'..'z' become 'A'..'Z'; every other byte stays.
constexpr char Upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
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

// Blanks of the texts whose rules name exactly which ones they drop.
inline constexpr std::string_view kSpaces = " ";
inline constexpr std::string_view kSpacesAndTabs = " \t";  // profile-string values, code-page fields
inline constexpr std::string_view kLineBlanks = " \t\r\n";  // what a typed or pasted line carries at its ends

// The text without any of `blanks` at either end.
constexpr std::string_view Trim(std::string_view text, std::string_view blanks) noexcept {
  while (!text.empty() && blanks.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && blanks.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

// What an integer's text may carry besides its digits (and a minus sign, where T has one).
struct TIntegerText {
  std::string_view Blanks;  // taken off either end first; none by default
  bool PlusSign = false;    // one leading '+' is allowed
};

// The whole text as a decimal integer; nothing for an empty text, anything besides the number, or a
// number T cannot hold. Locale-free, as every number the program reads.
template <typename T>
std::optional<T> ParseInteger(std::string_view text, TIntegerText form = {}) {
  if (!form.Blanks.empty()) text = Trim(text, form.Blanks);
  if (form.PlusSign && !text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // The '+' is the number's one sign: a '-' after it would make from_chars read a second one.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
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
