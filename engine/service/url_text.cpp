#include "engine/service/url_text.h"

#include <algorithm>

namespace qv {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

std::string Escape(unsigned char c) { return std::string{'%', kHex[c >> 4], kHex[c & 15]}; }

std::string CutAfterLastSeparator(std::string_view s) {
  const auto cut = s.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? s : s.substr(cut + 1));
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = s.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(s, start, at - start);
    out.append(to);
  }
  if (start == 0) return;
  out.append(s, start, std::string::npos);
  s = std::move(out);
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of "scheme:" at the start of s, 0 when s does not start with a scheme.
std::size_t SchemeLength(std::string_view s) {
  if (s.empty() || !IsAsciiAlpha(s[0])) return 0;
  std::size_t n = 1;
  while (n < s.size() &&
         (IsAsciiAlpha(s[n]) || (s[n] >= '0' && s[n] <= '9') || s[n] == '+' || s[n] == '-' || s[n] == '.'))
    ++n;
  return n < s.size() && s[n] == ':' ? n + 1 : 0;
}

}  // namespace

std::string CleanReferer(std::string_view referer) {
  // As a browser reads an address: line breaks and tabs inside are dropped, controls and blanks around it
  // trimmed.
  std::string text;
  for (char c : referer)
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  const auto first = std::find_if(text.begin(), text.end(), [](char c) { return !IsControl(c) && c != ' '; });
  const auto last = std::find_if(text.rbegin(), text.rend(), [](char c) { return !IsControl(c) && c != ' '; }).base();
  text = first < last ? std::string(first, last) : std::string();

  if (const std::size_t scheme = SchemeLength(text); scheme > 0) {
    if (const auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
    if (text.compare(scheme, 2, "//") == 0) {
      const std::size_t authority = scheme + 2;
      const std::size_t end = std::min(text.find_first_of("/?\\", authority), text.size());
      const auto at = text.rfind('@', end - 1);  // the last one before the path: the rest is the host
      if (at != std::string::npos && at >= authority) text.erase(authority, at + 1 - authority);
    }
  }

  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (IsControl(static_cast<unsigned char>(c)))
      out += Escape(static_cast<unsigned char>(c));
    else
      out += c;
  }
  return out;
}

std::string EnsureUrlScheme(std::string_view s) {
  if (s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0) return std::string(s);
  return "http://" + std::string(s);
}

std::string FileNameFromUrl(std::string_view url) {
  std::string name = CutAfterLastSeparator(url);
  // Code by code in ascending order, as the decoding has always been done: a decoded character can
  // complete an escape of a higher code ("%%341" gives "A").
  if (name.find('%') != std::string::npos) {
    for (int code = 0x10; code <= 0xFF; ++code) {
      if (code == 0x25) continue;
      if (name.find('%') == std::string::npos) break;
      ReplaceAll(name, Escape(static_cast<unsigned char>(code)), std::string(1, static_cast<char>(code)));
    }
    ReplaceAll(name, "%25", "%");
  }
  name = CutAfterLastSeparator(name);
  if (name == "." || name == "..") name.clear();
  return name;
}

std::string EscapeFormValue(std::string_view s) {
  static constexpr std::string_view kEscaped = "%+=&?@#$/\"'";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (kEscaped.find(c) != std::string_view::npos)
      out += Escape(static_cast<unsigned char>(c));
    else
      out += c;
  }
  return out;
}

std::string LoginFormBody(std::string_view login, std::string_view password) {
  return "go=1&login=" + EscapeFormValue(login) + "&password=" + EscapeFormValue(password);
}

std::string EscapeUrlValue(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain)
      out += c;
    else
      out += Escape(static_cast<unsigned char>(c));
  }
  return out;
}

std::string RemoveQvExt(std::string_view name) {
  const auto at = name.find(".qv");
  if (at != std::string_view::npos && at + 3 == name.size()) return std::string(name.substr(0, at));
  return std::string(name);
}

}  // namespace qv
