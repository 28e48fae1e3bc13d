#include "engine/log/mask_secrets.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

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

// A stretch [Begin, End) of a line that becomes the mask; an empty one too (the inside of "").
struct TSpan {
  std::size_t Begin = 0, End = 0;
};
using TSpans = std::vector<TSpan>;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

std::size_t SkipBlanks(std::string_view line, std::size_t from) {
  while (from < line.size() && IsBlank(line[from])) ++from;
  return from;
}

// A value found at [from, end): a quoted one keeps its quotes, so the line still reads as it did; an empty
// one hides nothing.
void AddValue(TSpans& spans, std::string_view line, std::size_t from, std::size_t end) {
  if (end <= from) return;
  const std::string_view value = line.substr(from, end - from);
  if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
    spans.push_back({from + 1, end - 1});
  else
    spans.push_back({from, end});
}

// The first position at or after a given one whose character `take` accepts (the line's size when there is
// none). The positions asked for only grow, so the answer found last is kept and the walk stays linear.
class TNextOf {
 public:
  TNextOf(std::string_view line, bool (*take)(char)) : line_(line), take_(take) {}
  std::size_t From(std::size_t from) {
    if (!known_ || found_ < from) {
      known_ = true;
      for (found_ = from; found_ < line_.size() && !take_(line_[found_]);) ++found_;
    }
    return found_;
  }

 private:
  std::string_view line_;
  bool (*take_)(char);
  bool known_ = false;
  std::size_t found_ = 0;
};

// The end of a quoted value that starts at `from`: its closing quote, or the line's end.
std::size_t QuotedEnd(std::string_view line, std::size_t from) {
  const auto close = line.find(line[from], from + 1);
  return close == std::string_view::npos ? line.size() : close + 1;
}

// The end of any value of a line about cookies: a quoted one runs to its closing quote, any other one up to
// "&", ";", a blank, a quote or the line's end.
std::size_t ValueEnd(std::string_view line, std::size_t from) {
  if (from < line.size() && IsQuote(line[from])) return QuotedEnd(line, from);
  std::size_t end = from;
  while (end < line.size() && line[end] != '&' && line[end] != ';' && line[end] != ' ' && !IsQuote(line[end]) &&
         line[end] != '\r' && line[end] != '\n')
    ++end;
  return end;
}

// The end of a password's value: a quoted one runs to its closing quote, any other one over blanks, quotes
// and angle brackets (a password may hold them all) up to "&", ";" or the line's end, and in a URL-encoded
// text (where a quote is "%22") up to "%26" too.
std::size_t SecretValueEnd(std::string_view line, std::size_t from, bool encoded) {
  if (!encoded && from < line.size() && IsQuote(line[from])) return QuotedEnd(line, from);
  std::size_t end = from;
  while (end < line.size() && line[end] != '&' && line[end] != ';' && line[end] != '\r' && line[end] != '\n' &&
         !(encoded && StartsNoCase(line.substr(end), "%26")))
    ++end;
  return end;
}

// name=value pairs inside a line, blanks allowed around a password's "=": the values of secret names, or
// every value when `all` (a line about cookies, whose values are all secrets whatever their names). The
// search goes on behind a value, or inside a quoted one: its quote may be a password's, closing it early.
void FindPairs(std::string_view line, bool all, TSpans& spans) {
  std::size_t i = 0;
  while (i < line.size()) {
    const auto eq = line.find('=', i);
    if (eq == std::string_view::npos) break;
    std::size_t keyEnd = eq;
    while (keyEnd > i && IsBlank(line[keyEnd - 1])) --keyEnd;
    std::size_t keyStart = keyEnd;
    while (keyStart > i && IsKeyChar(line[keyStart - 1])) --keyStart;
    const std::string_view key = line.substr(keyStart, keyEnd - keyStart);
    std::size_t from = eq + 1, end = from;
    if (IsSecretKey(key)) {
      from = SkipBlanks(line, eq + 1);
      end = SecretValueEnd(line, from, false);
    } else if (all && !key.empty() && keyEnd == eq) {
      end = ValueEnd(line, from);
    }
    AddValue(spans, line, from, end);
    i = end > from && IsQuote(line[from]) ? from + 1 : std::max(end, eq + 1);
  }
}

// The same pairs URL-encoded, as a form body inside a query ("data=login%3Dvexa%26password%3Dx"): a name
// runs back to an encoded "&", "=" or "?" and a value up to the next encoded "&".
void FindEncodedPairs(std::string_view line, TSpans& spans) {
  constexpr std::string_view kEncodedEquals = "%3D";
  for (std::size_t i = 0;;) {
    const auto eq = FindNoCase(line, kEncodedEquals, i);
    if (eq == std::string_view::npos) break;
    std::size_t keyStart = eq;
    while (keyStart > i && IsKeyChar(line[keyStart - 1])) --keyStart;
    for (std::size_t p = eq; p >= keyStart + 3; --p) {
      const std::string_view escape = line.substr(p - 3, 3);
      if (EqualsNoCase(escape, "%26") || EqualsNoCase(escape, kEncodedEquals) || EqualsNoCase(escape, "%3F")) {
        keyStart = p;
        break;
      }
    }
    std::size_t next = eq + kEncodedEquals.size();
    if (IsSecretKey(line.substr(keyStart, eq - keyStart))) {
      const std::size_t from = next;
      next = SecretValueEnd(line, from, true);
      AddValue(spans, line, from, next);
    }
    i = std::max(next, eq + kEncodedEquals.size());
  }
}

// A JSON member whose name speaks of a password ("password": "...", "pw": 1234), or one of the same written
// with single quotes ({'password': '...'}, as Python and JavaScript print one): its value. A quoted value
// runs to its closing quote (escaped quotes inside it included), any other one up to ",", "}", "]", a blank
// or the line's end. A quote that opens no such name may be an apostrophe in prose or close another string,
// so the search goes on right after it, also after one that has no partner; a name holds no quote of the
// other kind. After a member the search goes on inside its value: a password's own quote may have closed
// the value early, and another member may follow.
void FindJsonMembers(std::string_view line, TSpans& spans) {
  TNextOf bareEnds(line, [](char c) { return c == ',' || c == '}' || c == ']' || IsBlank(c); });
  for (std::size_t open = 0;;) {
    open = line.find_first_of("\"'", open);
    if (open == std::string_view::npos) break;
    const auto close = line.find(line[open], open + 1);
    const std::size_t colon = close == std::string_view::npos ? line.size() : SkipBlanks(line, close + 1);
    if (colon >= line.size() || line[colon] != ':') {
      ++open;
      continue;
    }
    const std::string_view name = line.substr(open + 1, close - open - 1);
    if (name.find(line[open] == '"' ? '\'' : '"') != std::string_view::npos || !IsSecretKey(name)) {
      ++open;
      continue;
    }
    const std::size_t from = SkipBlanks(line, colon + 1);
    std::size_t end = from;
    if (end < line.size() && IsQuote(line[end])) {
      const char quote = line[end];
      for (++end; end < line.size() && line[end] != quote; ++end)
        if (line[end] == '\\') ++end;
      end = std::min(end + 1, line.size());
    } else {
      end = bareEnds.From(from);
    }
    AddValue(spans, line, from, end);
    open = from;
  }
}

// An XML element whose name speaks of a password ("<password>x</password>", attributes allowed): its
// content up to its end tag, or to the line's end when none follows.
void FindXmlElements(std::string_view line, TSpans& spans) {
  for (std::size_t i = 0;;) {
    const auto lt = line.find('<', i);
    if (lt == std::string_view::npos) break;
    std::size_t nameEnd = lt + 1;
    while (nameEnd < line.size() && IsKeyChar(line[nameEnd])) ++nameEnd;
    const std::string_view name = line.substr(lt + 1, nameEnd - lt - 1);
    i = lt + 1;
    if (name.empty() || nameEnd >= line.size() ||
        !(line[nameEnd] == '>' || line[nameEnd] == '/' || IsBlank(line[nameEnd])) || !IsSecretKey(name))
      continue;
    const auto gt = line.find('>', nameEnd);
    if (gt == std::string_view::npos) break;  // no later tag ends either
    if (line[gt - 1] == '/') {
      i = gt + 1;  // an empty element
      continue;
    }
    const std::string endTag = "</" + std::string(name);
    const auto close = FindNoCase(line, endTag, gt + 1);
    AddValue(spans, line, gt + 1, close == std::string_view::npos ? line.size() : close);
    if (close == std::string_view::npos) break;
    i = close + endTag.size();
  }
}

// The argument of an FTP "PASS" command: at the line's start in any letter case (blanks and tabs before it
// allowed), or behind a blank or tab further on in capitals, as a client sends it; it runs to the line's end.
void FindFtpPassword(std::string_view line, TSpans& spans) {
  constexpr std::string_view kPass = "PASS ";
  const std::size_t start = SkipBlanks(line, 0);
  std::size_t at = StartsNoCase(line.substr(start), kPass) ? start : std::string_view::npos;
  for (auto p = line.find(kPass, 1); at == std::string_view::npos && p != std::string_view::npos;
       p = line.find(kPass, p + 1))
    if (IsBlank(line[p - 1])) at = p;
  if (at != std::string_view::npos) spans.push_back({at + kPass.size(), line.size()});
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
std::optional<TSpan> UserinfoIn(std::string_view line, std::size_t start, std::size_t end) {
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
  return TSpan{from, userEnd};
}

// The user name and password of every address in a line, however loosely written: "http://alice:pw@host",
// "http:/alice:pw@host", "http:\\alice:pw@host", "http:alice:pw@host", "//alice:pw@host",
// "alice:pw@host"... Each becomes "****" in front of its "@".
void FindUrlUserinfo(std::string_view line, TSpans& spans) {
  for (std::size_t start = 0; start <= line.size();) {
    std::size_t end = start;
    while (end < line.size() && !EndsAuthority(line[end])) ++end;
    if (const auto user = UserinfoIn(line, start, end)) spans.push_back(*user);
    start = end + 1;
  }
}

// A login whose password holds what ends an address in prose (a blank, a quote, an angle bracket, DEL), as
// a browser or libcurl reads it: from where the authority begins to its last "@" before a "/", "?", "#" or
// a line break, when a user name free of such characters and a ":" come first ("http://alice:a b\"c@host").
// An authority begins after "scheme:" and a run of "/" and "\", after a loose scheme's colon, and after two
// or more slashes where a word starts.
void FindWideLogins(std::string_view line, TSpans& spans) {
  TNextOf ends(line, [](char c) {
    return kCurlAuthorityEnds.find(c) != std::string_view::npos || (static_cast<unsigned char>(c) < 0x20 && c != '\t');
  });
  TNextOf colons(line, [](char c) { return c == ':'; });
  TNextOf breaks(line, EndsAddress);
  std::size_t regionEnd = std::string_view::npos, regionAt = std::string_view::npos, last = 0;
  const auto check = [&](std::size_t from) {
    if (from < last) return;
    last = from;
    const std::size_t end = ends.From(from);
    if (end != regionEnd) {
      regionEnd = end;
      const auto at = line.substr(from, end - from).rfind('@');
      regionAt = at == std::string_view::npos ? at : from + at;
    }
    if (regionAt == std::string_view::npos || regionAt < from) return;
    const std::size_t colon = colons.From(from);
    if (colon < regionAt && breaks.From(from) >= colon) spans.push_back({from, regionAt});
  };
  const auto inRun = [](char c) { return IsSlashOrBackslash(c) || c == '\t'; };
  for (std::size_t p = 0; p < line.size(); ++p) {
    if (line[p] == ':') {
      std::size_t name = p;
      while (name > 0 && IsSchemeChar(line[name - 1])) --name;
      std::size_t q = p + 1;
      bool slashes = false;
      for (; q < line.size() && inRun(line[q]); ++q) slashes = slashes || line[q] != '\t';
      if (name < p && (slashes || IsLooseScheme(line.substr(name, p - name)))) check(q);
    } else if (IsSlashOrBackslash(line[p]) &&
               (p == 0 || EndsAddress(line[p - 1]) ||
                std::string_view("=([{,;").find(line[p - 1]) != std::string_view::npos)) {
      std::size_t q = p, slashes = 0;
      for (; q < line.size() && inRun(line[q]); ++q) slashes += line[q] != '\t';
      if (slashes >= 2) check(q);
      p = q - 1;
    }
  }
}

// The same for a word that libcurl reads as "user:password@host" by putting "http://" in front
// ("alice:a\"b@host"): a word ends at a blank or a control byte, and the quotes, brackets and slashes in
// front of it are no part of it. Behind a loose scheme with no "/" ("http:\\x'y@host") libcurl takes the
// scheme's name for the user and the rest for the password, which goes from behind the colon and the
// backslashes on, where a browser's login begins. A word that starts with a scheme and a "/" (libcurl's
// scheme) is read above, one that starts with "mailto:" is a mail address.
void FindWideWordLogins(std::string_view line, TSpans& spans) {
  const auto separates = [](char c) {
    return c == ' ' || (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
  };
  for (std::size_t w = 0; w < line.size();) {
    while (w < line.size() && separates(line[w])) ++w;
    std::size_t end = w;
    while (end < line.size() && !separates(line[end])) ++end;
    std::size_t s = w;
    while (s < end && std::string_view("\"'<>([{/\\").find(line[s]) != std::string_view::npos) ++s;
    const std::string_view word = line.substr(s, end - s);
    w = end;
    const std::size_t scheme = SchemeLength(word);
    if (StartsNoCase(word, "mailto:") || (scheme > 0 && scheme < word.size() && word[scheme] == '/')) continue;
    const auto at = word.substr(0, word.find_first_of(kCurlAuthorityEnds)).rfind('@');
    if (at == std::string_view::npos) continue;
    if (scheme > 0 && IsLooseScheme(word.substr(0, scheme - 1))) {
      std::size_t from = scheme;
      while (from < at && (word[from] == '\\' || word[from] == '\t')) ++from;
      if (from < at) spans.push_back({s + from, s + at});
      continue;
    }
    const auto colon = word.find(':');
    if (colon < at && std::none_of(word.begin(), word.begin() + colon, EndsAddress)) spans.push_back({s, s + at});
  }
}

// The line with every span masked, overlapping and touching ones as one.
std::string Masked(std::string_view line, TSpans spans) {
  std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.Begin < b.Begin; });
  std::string out;
  std::size_t copied = 0;
  for (std::size_t k = 0; k < spans.size();) {
    const std::size_t begin = spans[k].Begin;
    std::size_t end = spans[k].End;
    for (++k; k < spans.size() && spans[k].Begin <= end; ++k) end = std::max(end, spans[k].End);
    out.append(line.substr(copied, begin - copied));
    out += kMask;
    copied = end;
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

// Every search reads the line as it came and names what to hide; the spans are masked together at the
// end, so no search meets another one's mask in place of the text.
std::string MaskLine(std::string_view line) {
  TSpans spans;
  // libcurl's own words about cookies ("Added cookie qvsession="..." for domain ...") carry their values.
  bool allPairs = ContainsNoCase(line, "cookie");
  if (const std::size_t colon = HeaderColon(line);
      colon > 0 && IsCredentialHeader(line.substr(0, HeaderNameLength(line)))) {
    const std::string head = std::string(line.substr(0, colon + 1));
    if (!StartsNoCase(line, "Set-Cookie")) return head + " " + std::string(kMask);
    // One cookie and its attributes: the value goes, where and how long it lives stays readable, and so do
    // the attributes' values unless their names speak of a password.
    const auto eq = line.find('=', colon + 1);
    if (eq == std::string_view::npos) return head + " " + std::string(kMask);
    AddValue(spans, line, eq + 1, std::min(line.find(';', eq), line.size()));
    allPairs = false;
  }
  FindFtpPassword(line, spans);
  FindUrlUserinfo(line, spans);
  FindWideLogins(line, spans);
  FindWideWordLogins(line, spans);
  FindJsonMembers(line, spans);
  FindXmlElements(line, spans);
  FindPairs(line, allPairs, spans);
  FindEncodedPairs(line, spans);
  return Masked(line, std::move(spans));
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
