#include "engine/log/mask_secrets.h"

#include <algorithm>
#include <array>

#include "engine/core/text_ops.h"

namespace qv {
namespace {

constexpr std::string_view kMask = "****";

// Words that a line must hold before anything in it can be a secret; the rest passes unchanged.
constexpr std::array<std::string_view, 8> kSecretWords = {"pass",  "pw",     "cookie", "authorization",
                                                          "token", "secret", "apikey", "api-key"};

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '[' || c == ']';
}

bool IsHeaderNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A name that speaks of a password: "password", "passwd", "file_password", "pwd", or "pw" as a word of its
// own ("pw", "user_pw", "pw-old"), which inside other words ("npws") it is not.
bool IsSecretKey(std::string_view key) {
  if (ContainsNoCase(key, "pass") || ContainsNoCase(key, "pwd")) return true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= key.size(); ++i) {
    if (i < key.size() && key[i] != '_' && key[i] != '-' && key[i] != '[' && key[i] != ']' && key[i] != '.') continue;
    if (i - start == 2 && StartsNoCase(key.substr(start), "pw")) return true;
    start = i + 1;
  }
  return false;
}

// Headers whose whole value is a credential: Cookie, Authorization, Proxy-Authorization, tokens, ...
bool IsCredentialHeader(std::string_view name) {
  return ContainsNoCase(name, "cookie") || ContainsNoCase(name, "authorization") || ContainsNoCase(name, "token") ||
         ContainsNoCase(name, "secret") || ContainsNoCase(name, "api-key") || ContainsNoCase(name, "apikey") ||
         IsSecretKey(name);
}

// The end of a value that starts at `from`: a quoted value runs to its closing quote, any other one up to
// "&", ";", a blank, a quote or the line's end.
std::size_t ValueEnd(std::string_view line, std::size_t from) {
  if (from < line.size() && (line[from] == '"' || line[from] == '\'')) {
    const auto close = line.find(line[from], from + 1);
    return close == std::string_view::npos ? line.size() : close + 1;
  }
  std::size_t end = from;
  while (end < line.size() && line[end] != '&' && line[end] != ';' && line[end] != ' ' && line[end] != '"' &&
         line[end] != '\'' && line[end] != '\r' && line[end] != '\n')
    ++end;
  return end;
}

// A value as its mask: a quoted one keeps its quotes, so the line still reads as it did.
void AppendMasked(std::string& out, std::string_view value) {
  if (value.empty()) return;
  const bool quoted =
      value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
  if (quoted) out += value.front();
  out += kMask;
  if (quoted) out += value.back();
}

// name=value pairs inside a line: the values of secret names are masked, or every value when `all`
// (a line about cookies, whose values are all secrets whatever their names).
std::string MaskPairs(std::string_view line, bool all) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    const auto eq = line.find('=', i);
    if (eq == std::string_view::npos) break;
    std::size_t keyStart = eq;
    while (keyStart > i && IsKeyChar(line[keyStart - 1])) --keyStart;
    out.append(line.substr(i, eq + 1 - i));
    std::size_t valueEnd = eq + 1;
    const std::string_view key = line.substr(keyStart, eq - keyStart);
    if ((all && !key.empty()) || IsSecretKey(key)) {
      valueEnd = ValueEnd(line, eq + 1);
      AppendMasked(out, line.substr(eq + 1, valueEnd - eq - 1));
    }
    i = valueEnd;
  }
  out.append(line.substr(i));
  return out;
}

// A JSON member whose name speaks of a password ("password": "...", "pw": 1234): its value is masked. A
// string value runs to its closing quote (escaped quotes inside it included), any other one up to ",",
// "}", "]", a blank or the line's end.
std::string MaskJsonMembers(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  for (;;) {
    const auto open = line.find('"', i);
    if (open == std::string_view::npos) break;
    const auto close = line.find('"', open + 1);
    if (close == std::string_view::npos) break;
    std::size_t colon = close + 1;
    while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
    if (colon >= line.size() || line[colon] != ':' || !IsSecretKey(line.substr(open + 1, close - open - 1))) {
      out.append(line.substr(i, close + 1 - i));
      i = close + 1;
      continue;
    }
    std::size_t from = colon + 1;
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
    std::size_t end = from;
    if (end < line.size() && line[end] == '"') {
      for (++end; end < line.size() && line[end] != '"'; ++end)
        if (line[end] == '\\') ++end;
      end = std::min(end + 1, line.size());
    } else {
      while (end < line.size() && line[end] != ',' && line[end] != '}' && line[end] != ']' && line[end] != ' ' &&
             line[end] != '\t')
        ++end;
    }
    out.append(line.substr(i, from - i));
    AppendMasked(out, line.substr(from, end - from));
    i = end;
  }
  out.append(line.substr(i));
  return out;
}

// The user name and password of every "scheme://user:password@host" address in a line.
std::string MaskUrlUserinfo(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t sep; (sep = line.find("://", i)) != std::string_view::npos;) {
    const std::size_t authority = sep + 3;
    std::size_t end = authority;
    while (end < line.size() && std::string_view("/?#\\ \t\"'<>").find(line[end]) == std::string_view::npos) ++end;
    const auto at = line.substr(authority, end - authority).rfind('@');
    if (sep == 0 || !IsKeyChar(line[sep - 1]) || at == std::string_view::npos || at == 0) {
      out.append(line.substr(i, authority - i));
      i = authority;
      continue;
    }
    out.append(line.substr(i, authority - i));
    out += kMask;
    i = authority + at;  // from the "@" on
  }
  out.append(line.substr(i));
  return out;
}

// "Name:" at the start of a line, blanks allowed before the colon: where the colon is, 0 when the line does
// not start with a header.
std::size_t HeaderColon(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && IsHeaderNameChar(line[n])) ++n;
  if (n == 0) return 0;
  std::size_t colon = n;
  while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
  return colon < line.size() && line[colon] == ':' ? colon : 0;
}

std::size_t HeaderNameLength(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && IsHeaderNameChar(line[n])) ++n;
  return n;
}

std::string MaskLine(std::string_view line) {
  if (StartsNoCase(line, "PASS ")) return std::string(line.substr(0, 5)) + std::string(kMask);
  if (const std::size_t colon = HeaderColon(line);
      colon > 0 && IsCredentialHeader(line.substr(0, HeaderNameLength(line)))) {
    const std::string head = std::string(line.substr(0, colon + 1));
    if (StartsNoCase(line, "Set-Cookie")) {
      // One cookie and its attributes: the value goes, where and how long it lives stays readable.
      const auto eq = line.find('=', colon + 1);
      if (eq == std::string_view::npos) return head + " " + std::string(kMask);
      const auto semicolon = line.find(';', eq);
      std::string out(line.substr(0, eq + 1));
      AppendMasked(
          out, line.substr(eq + 1, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - eq - 1));
      if (semicolon != std::string_view::npos) out.append(line.substr(semicolon));
      return out;
    }
    return head + " " + std::string(kMask);
  }
  // libcurl's own words about cookies ("Added cookie qvsession="..." for domain ...") carry their values.
  const std::string rest = MaskUrlUserinfo(line);
  return MaskPairs(MaskJsonMembers(rest), ContainsNoCase(rest, "cookie"));
}

bool MayHoldSecrets(std::string_view text) {
  for (std::string_view word : kSecretWords)
    if (ContainsNoCase(text, word)) return true;
  // An address with a user name or password in it.
  const auto sep = text.find("://");
  return sep != std::string_view::npos && text.find('@', sep) != std::string_view::npos;
}

}  // namespace

std::string MaskSecrets(std::string_view text) {
  if (!MayHoldSecrets(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t p = 0;
  while (p < text.size()) {
    const auto nl = text.find('\n', p);
    const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(p, next - p);
    std::size_t body = line.size();
    while (body > 0 && (line[body - 1] == '\n' || line[body - 1] == '\r')) --body;
    out += MaskLine(line.substr(0, body));
    out.append(line.substr(body));
    p = next;
  }
  return out;
}

}  // namespace qv
