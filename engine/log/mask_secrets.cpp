#include "engine/log/mask_secrets.h"

#include "engine/core/text_ops.h"

namespace qv {
namespace {

constexpr std::string_view kMask = "****";

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '[' || c == ']';
}

bool IsSecretKey(std::string_view key) { return ContainsNoCase(key, "pass") || ContainsNoCase(key, "pwd"); }

// name=value pairs inside a line: values of secret names are masked up to "&", ";", a blank or a quote.
std::string MaskPairs(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    const auto eq = line.find('=', i);
    if (eq == std::string_view::npos) break;
    std::size_t keyStart = eq;
    while (keyStart > i && IsKeyChar(line[keyStart - 1])) --keyStart;
    out.append(line.substr(i, eq + 1 - i));
    std::size_t valueEnd = eq + 1;
    if (IsSecretKey(line.substr(keyStart, eq - keyStart))) {
      while (valueEnd < line.size() && line[valueEnd] != '&' && line[valueEnd] != ';' && line[valueEnd] != ' ' &&
             line[valueEnd] != '"' && line[valueEnd] != '\'' && line[valueEnd] != '\r' && line[valueEnd] != '\n')
        ++valueEnd;
      if (valueEnd > eq + 1) out.append(kMask);
    }
    i = valueEnd;
  }
  out.append(line.substr(i));
  return out;
}

std::string MaskLine(std::string_view line) {
  if (StartsNoCase(line, "PASS ")) return std::string(line.substr(0, 5)) + std::string(kMask);
  for (std::string_view header : {"Cookie:", "Authorization:", "Proxy-Authorization:"})
    if (StartsNoCase(line, header)) return std::string(line.substr(0, header.size())) + " " + std::string(kMask);
  if (StartsNoCase(line, "Set-Cookie:")) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return "Set-Cookie: " + std::string(kMask);
    const auto semicolon = line.find(';', eq);
    return std::string(line.substr(0, eq + 1)) + std::string(kMask) +
           (semicolon == std::string_view::npos ? std::string() : std::string(line.substr(semicolon)));
  }
  return MaskPairs(line);
}

}  // namespace

std::string MaskSecrets(std::string_view text) {
  if (!ContainsNoCase(text, "pass") && !ContainsNoCase(text, "pwd") && !ContainsNoCase(text, "cookie") &&
      !ContainsNoCase(text, "authorization"))
    return std::string(text);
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
