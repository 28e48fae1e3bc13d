#include "engine/log/mask_secrets.h"

#include <array>

#include "engine/core/text_ops.h"

namespace qv {
namespace {

constexpr std::string_view kMask = "****";

// Words that a line must hold before anything in it can be a secret; the rest passes unchanged.
constexpr std::array<std::string_view, 8> kSecretWords = {"pass",  "pwd",    "cookie", "authorization",
                                                          "token", "secret", "apikey", "api-key"};

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '[' || c == ']';
}

bool IsHeaderNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsSecretKey(std::string_view key) { return ContainsNoCase(key, "pass") || ContainsNoCase(key, "pwd"); }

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

// "Name:" at the start of a line: the length of the name, 0 when the line does not start with a header.
std::size_t HeaderNameLength(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && IsHeaderNameChar(line[n])) ++n;
  return n > 0 && n < line.size() && line[n] == ':' ? n : 0;
}

std::string MaskLine(std::string_view line) {
  if (StartsNoCase(line, "PASS ")) return std::string(line.substr(0, 5)) + std::string(kMask);
  if (const std::size_t name = HeaderNameLength(line); name > 0 && IsCredentialHeader(line.substr(0, name))) {
    const std::string head = std::string(line.substr(0, name + 1));
    if (StartsNoCase(line, "Set-Cookie")) {
      // One cookie and its attributes: the value goes, where and how long it lives stays readable.
      const auto eq = line.find('=', name + 1);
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
  return MaskPairs(line, ContainsNoCase(line, "cookie"));
}

bool MayHoldSecrets(std::string_view text) {
  for (std::string_view word : kSecretWords)
    if (ContainsNoCase(text, word)) return true;
  return false;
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
