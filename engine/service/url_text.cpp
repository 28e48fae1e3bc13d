#include "engine/service/url_text.h"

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

}  // namespace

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
