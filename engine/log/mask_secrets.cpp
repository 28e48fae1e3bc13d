#include "engine/log/mask_secrets.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "engine/core/address_parts.h"
#include "engine/core/text_ops.h"

namespace qv {
namespace {

constexpr std::string_view kMask = "****";

// Words that a line must hold before anything in it can be a secret; the rest passes unchanged.
constexpr std::array<std::string_view, 8> kSecretWords = {"pass",  "pw",     "cookie", "authorization",
                                                          "token", "secret", "apikey", "api-key"};

// A character of a pair's name; "%" too, as a form may escape any letter of one ("pass%77ord").
bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '[' || c == ']' || c == '%';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Every %XX escape (in either letter case) decoded once; anything else as it stands.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool IsHeaderNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A name that speaks of a password: "password", "passwd", "file_password", "pwd", or "pw" as a word of its
// own ("pw", "user_pw", "pw-old"), which inside other words ("npws") it is not. Escapes are read first.
bool IsSecretKey(std::string_view escapedKey) {
  const std::string decoded = escapedKey.find('%') == std::string_view::npos ? std::string() : PercentDecoded(escapedKey);
  const std::string_view key = decoded.empty() ? escapedKey : std::string_view(decoded);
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

// A JSON member whose name speaks of a password ("password": "...", "pw": 1234), or one of the same written
// with single quotes ({'password': '...'}, as Python and JavaScript print one): its value is masked. A quoted
// value runs to its closing quote (escaped quotes inside it included), any other one up to ",", "}", "]", a
// blank or the line's end. A quote that opens no such name may be an apostrophe in prose or close another
// string, so the search goes on right after it; each kind of quote is searched once through.
std::string MaskJsonMembers(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t open = 0;;) {
    open = line.find_first_of("\"'", open);
    if (open == std::string_view::npos) break;
    const auto close = line.find(line[open], open + 1);
    if (close == std::string_view::npos) break;
    std::size_t colon = close + 1;
    while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
    if (colon >= line.size() || line[colon] != ':' || !IsSecretKey(line.substr(open + 1, close - open - 1))) {
      ++open;
      continue;
    }
    std::size_t from = colon + 1;
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
    std::size_t end = from;
    if (end < line.size() && (line[end] == '"' || line[end] == '\'')) {
      const char quote = line[end];
      for (++end; end < line.size() && line[end] != quote; ++end)
        if (line[end] == '\\') ++end;
      end = std::min(end + 1, line.size());
    } else {
      while (end < line.size() && line[end] != ',' && line[end] != '}' && line[end] != ']' && line[end] != ' ' &&
             line[end] != '\t')
        ++end;
    }
    out.append(line.substr(i, from - i));
    AppendMasked(out, line.substr(from, end - from));
    i = open = end;
  }
  out.append(line.substr(i));
  return out;
}

// Where an address in a line ends: at a blank, a quote, an angle bracket, or a control byte other than a tab
// (a browser drops tabs from inside an address).
bool EndsAddress(char c) {
  return c == ' ' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         ((static_cast<unsigned char>(c) < 0x20 || c == 0x7F) && c != '\t');
}

bool EndsAuthority(char c) { return EndsAddress(c) || kCurlAuthorityEnds.find(c) != std::string_view::npos; }

// Whether the run of "/" and "\" around `pos` (a browser skips tabs in it) opens an authority: one behind
// "scheme:", or two or more where a word starts (a scheme-relative address). The run goes on for `lead`
// characters after `pos`.
bool SlashesOpenAuthority(std::string_view line, std::size_t pos, std::size_t lead) {
  const auto inRun = [](char c) { return IsSlashOrBackslash(c) || c == '\t'; };
  std::size_t run = pos;
  while (run > 0 && inRun(line[run - 1])) --run;
  const auto slashes = std::count_if(line.begin() + run, line.begin() + pos + lead, IsSlashOrBackslash);
  if (slashes == 0) return false;
  if (run > 0 && line[run - 1] == ':') {
    std::size_t name = run - 1;
    while (name > 0 && IsSchemeChar(line[name - 1])) --name;
    return name < run - 1;  // libcurl takes a digit for a scheme's first character too
  }
  return slashes >= 2 &&
         (run == 0 || EndsAddress(line[run - 1]) || std::string_view("=([{,;").find(line[run - 1]) != std::string_view::npos);
}

// Where "http:", "https:", "ftp:", "ws:" or "wss:" begins a word inside [from, to): the end of its colon and of
// the backslashes after it (the stretch holds no "/"), or nothing.
std::optional<std::size_t> LooseSchemeEnd(std::string_view line, std::size_t from, std::size_t to) {
  for (std::size_t p = from; p < to; ++p) {
    if (!IsAsciiLetter(line[p]) || (p > 0 && IsSchemeChar(line[p - 1]))) continue;
    std::size_t q = p;
    while (q < to && IsSchemeChar(line[q])) ++q;
    if (q < to && line[q] == ':' && IsLooseScheme(line.substr(p, q - p))) {
      ++q;
      while (q < to && (line[q] == '\\' || line[q] == '\t')) ++q;
      return q;
    }
    p = q;
  }
  return std::nullopt;
}

// The user name and password in the stretch [start, end) of a line that no "/", "?", "#" or blank cuts: from
// where they begin to their last "@". They begin after the slashes that open an authority, after a loose
// scheme written without slashes ("http:alice:pw@host", "http:\\alice:pw@host"), or, for a word that
// libcurl would read as "user:password@host" by putting "http://" in front, at the word's start; a mail
// address (no password, or "mailto:") stays.
std::optional<std::pair<std::size_t, std::size_t>> UserinfoIn(std::string_view line, std::size_t start,
                                                              std::size_t end) {
  const auto at = line.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t userEnd = start + at;
  std::size_t lead = 0;  // backslashes and tabs at the start, which no "/" cut off
  while (start + lead < userEnd && (line[start + lead] == '\\' || line[start + lead] == '\t')) ++lead;
  std::size_t from = userEnd;
  if (SlashesOpenAuthority(line, start, lead)) {
    from = start + lead;
  } else if (const auto afterScheme = LooseSchemeEnd(line, start, userEnd); afterScheme && *afterScheme < userEnd) {
    from = *afterScheme;
  } else if ((start == 0 || EndsAddress(line[start - 1])) && !StartsNoCase(line.substr(start), "mailto:") &&
             line.substr(start, at).find(':') != std::string_view::npos) {
    from = start;
  }
  if (from >= userEnd) return std::nullopt;
  return std::make_pair(from, userEnd);
}

// The user name and password of every address in a line, however loosely written: "http://alice:pw@host",
// "http:/alice:pw@host", "http:\\alice:pw@host", "http:alice:pw@host", "//alice:pw@host",
// "alice:pw@host"... Each becomes "****" in front of its "@".
std::string MaskUrlUserinfo(std::string_view line) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t start = 0; start <= line.size();) {
    std::size_t end = start;
    while (end < line.size() && !EndsAuthority(line[end])) ++end;
    if (const auto user = UserinfoIn(line, start, end)) {
      out.append(line.substr(copied, user->first - copied));
      out += kMask;
      copied = user->second;  // from the "@" on
    }
    start = end + 1;
  }
  out.append(line.substr(copied));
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
  const auto holdsWord = [](std::string_view t) {
    for (std::string_view word : kSecretWords)
      if (ContainsNoCase(t, word)) return true;
    return false;
  };
  // An address with a user name or password in it, or a name escaped letter by letter ("p%61ssword").
  return holdsWord(text) || text.find('@') != std::string_view::npos ||
         (text.find('%') != std::string_view::npos && holdsWord(PercentDecoded(text)));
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
