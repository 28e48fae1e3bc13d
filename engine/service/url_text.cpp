#include "engine/service/url_text.h"

#include <algorithm>
#include <optional>

#include "engine/core/address_parts.h"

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
bool IsControlOrBlank(char c) { return IsControl(static_cast<unsigned char>(c)) || c == ' '; }

void TrimEnd(std::string& text) {
  while (!text.empty() && IsControlOrBlank(text.back())) text.pop_back();
}

std::size_t RunOf(std::string_view text, std::size_t from, bool (*take)(char)) {
  std::size_t end = from;
  while (end < text.size() && take(text[end])) ++end;
  return end - from;
}

// libcurl's longest scheme; a longer run before a colon is no scheme to it.
constexpr std::size_t kCurlMaxSchemeLength = 40;

// Where the authority of an address begins and how it is read. A browser reads the authority of a loose
// scheme after any slashes and backslashes, that of another scheme after "//", and that of a
// scheme-relative address ("//host", "\\host") as it resolves one on an http page. libcurl's easy
// interface takes up to 40 letters, digits, "+", "-" and "." (a digit first too) for a scheme when a "/"
// follows their colon, and reads an authority after one to three "/" ("file:" names a path); a text
// without such a scheme it reads as if "http://" stood in front, so that everything up to the first "/",
// "?" or "#" is its user@host ("http:alice:pw@host" gives the user "http").
struct TAuthority {
  std::size_t Start = 0;
  bool Browser = false;  // read as a browser reads it: "\" ends it too
};

std::optional<TAuthority> FindAuthority(std::string_view text) {
  const std::size_t nameLength = RunOf(text, 0, IsSchemeChar);
  const bool colon = nameLength > 0 && nameLength < text.size() && text[nameLength] == ':';
  const std::string_view name = text.substr(0, colon ? nameLength : 0);
  const bool browserScheme = colon && IsAsciiLetter(text[0]);
  const std::size_t afterColon = nameLength + 1;
  if (browserScheme && IsLooseScheme(name))
    return TAuthority{afterColon + RunOf(text, afterColon, IsSlashOrBackslash), true};
  if (!colon) {
    if (const std::size_t run = RunOf(text, 0, IsSlashOrBackslash); run >= 2) return TAuthority{run, true};
  } else if (const std::size_t slashes = RunOf(text, afterColon, [](char c) { return c == '/'; }); slashes > 0) {
    const bool authority = EqualsNoCase(name, "file") ? slashes == 2
                                                       : (nameLength <= kCurlMaxSchemeLength && slashes <= 3) ||
                                                             (browserScheme && slashes == 2);
    // Otherwise a path, or an empty host: nobody reads a login there.
    if (!authority) return std::nullopt;
    return TAuthority{afterColon + slashes, false};
  } else if (browserScheme && EqualsNoCase(name, "mailto")) {
    return std::nullopt;  // a mail address
  }
  // libcurl's "http://" in front: it refuses a text with a blank, so prose is no address.
  if (text.find(' ') != std::string_view::npos) return std::nullopt;
  return TAuthority{0, false};
}

// The text without the user name and password of the authority that begins at `start` (up to its last "@"
// before one of `ends`). Where no host follows them, the slashes after the empty host join those before it
// and the next stretch is read as the authority: it loses its login too, and so on, in one pass.
std::string WithoutLogin(std::string_view text, std::size_t start, std::string_view ends) {
  std::string out(text.substr(0, start));
  std::size_t from = start;
  for (;;) {
    const std::size_t end = std::min(text.find_first_of(ends, from), text.size());
    const auto at = text.substr(from, end - from).rfind('@');
    if (at == std::string_view::npos) break;
    from += at + 1;
    const std::size_t slashes = RunOf(text, from, IsSlashOrBackslash);
    if (from < end || slashes == 0) break;
    out.append(text.substr(from, slashes));
    from += slashes;
  }
  out.append(text.substr(from));
  return out;
}

// One reading of the text: the fragment of an address goes, with the blanks before it, and so does the
// user name and password that either reader would take. Where a browser's authority ends at a "\" that
// libcurl reads on over, up to an "@", everything up to the last such "@" goes: libcurl takes it for a
// login, and keeping it behind the browser's host would keep its password in the text. False when
// nothing changed.
bool CleanOnce(std::string& text) {
  const std::string before = text;
  const std::size_t scheme = SchemeLength(text);
  if (scheme > 0 || RunOf(text, 0, IsSlashOrBackslash) >= 2) {
    if (const auto hash = text.find('#'); hash != std::string::npos) {
      text.erase(hash);
      TrimEnd(text);
    }
  }
  if (const auto authority = FindAuthority(text))
    text = WithoutLogin(text, authority->Start, authority->Browser ? kLooseAuthorityEnds : kCurlAuthorityEnds);
  if (const auto authority = FindAuthority(text); authority && authority->Browser) {
    const auto endOf = [&](std::string_view ends) {
      return std::min(text.find_first_of(ends, authority->Start), text.size());
    };
    const std::size_t browserEnd = endOf(kLooseAuthorityEnds), curlEnd = endOf(kCurlAuthorityEnds);
    if (const auto at = text.rfind('@', curlEnd - 1);
        browserEnd < curlEnd && at != std::string::npos && at >= browserEnd)
      text.erase(authority->Start, at + 1 - authority->Start);
  }
  return text != before;
}

}  // namespace

std::string CleanReferer(std::string_view referer) {
  // As a browser reads an address: line breaks and tabs inside are dropped, controls and blanks around it
  // trimmed.
  std::string text;
  for (char c : referer)
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  const auto first = std::find_if(text.begin(), text.end(), [](char c) { return !IsControlOrBlank(c); });
  text.erase(text.begin(), first);
  TrimEnd(text);

  // A user name taken away can leave an address that reads anew ("x@http:/alice:pw@host"): each round
  // shortens the text, so the rounds end.
  while (CleanOnce(text)) {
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
