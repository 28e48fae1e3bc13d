// The user name and password a browser reads from an address, as the WHATWG URL reading takes them when a
// page at an http address holds the address: tabs and line breaks inside are dropped, controls and blanks
// around it trimmed; behind http, https, ws, wss and ftp every run of "/" and "\" (or none) opens the
// authority, which "/", "\", "?" or "#" ends; behind another scheme only "//" opens one, which "/", "?" or
// "#" ends; a scheme-relative address ("//host", "\\host") is read as on the http page. The login is
// everything up to the authority's last "@".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvtest {

inline std::optional<std::string> BrowserLogin(std::string_view address) {
  std::string text;
  for (char c : address)
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  const auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && trimmed(text.front())) text.erase(text.begin());
  while (!text.empty() && trimmed(text.back())) text.pop_back();

  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto slash = [](char c) { return c == '/' || c == '\\'; };
  std::size_t scheme = 0;
  if (!text.empty() && letter(text[0])) {
    scheme = 1;
    while (scheme < text.size() && (letter(text[scheme]) || (text[scheme] >= '0' && text[scheme] <= '9') ||
                                    text[scheme] == '+' || text[scheme] == '-' || text[scheme] == '.'))
      ++scheme;
    if (scheme == text.size() || text[scheme] != ':') scheme = 0;
  }
  std::string name;
  for (std::size_t i = 0; i < scheme; ++i)
    name += static_cast<char>(text[i] >= 'A' && text[i] <= 'Z' ? text[i] - 'A' + 'a' : text[i]);
  const bool special =
      scheme == 0 || name == "http" || name == "https" || name == "ws" || name == "wss" || name == "ftp";

  std::size_t start = scheme == 0 ? 0 : scheme + 1;
  if (scheme == 0 && !(text.size() >= 2 && slash(text[0]) && slash(text[1]))) return std::nullopt;  // a path
  if (special) {
    while (start < text.size() && slash(text[start])) ++start;
  } else if (name == "file" || text.compare(start, 2, "//") != 0) {
    return std::nullopt;
  } else {
    start += 2;
  }
  const std::string_view authority =
      std::string_view(text).substr(start, text.find_first_of(special ? "/\\?#" : "/?#", start) - start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(authority.substr(0, at));
}

}  // namespace qvtest
