#include "platform/browser/page_charset.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "ascii_case.h"
#include "platform/text_decoding.h"

namespace platform {
namespace {

// Pages declare their charset in the head; browsers look this far for it before the text begins.
constexpr std::size_t kMetaScanBytes = 4096;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

using html::AsciiLower;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view s) {
  s = Trim(s);
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s = s.substr(1, s.size() - 2);
  return Trim(s);
}

// The attributes of a tag from just after its name up to its '>': name (lower case) and value pairs.
struct TAttribute {
  std::string name;
  std::string value;
};
std::vector<TAttribute> TagAttributes(std::string_view text, std::size_t& pos) {
  std::vector<TAttribute> out;
  while (pos < text.size()) {
    while (pos < text.size() && (IsSpace(text[pos]) || text[pos] == '/')) ++pos;
    if (pos >= text.size() || text[pos] == '>') break;
    const std::size_t nameStart = pos;
    while (pos < text.size() && !IsSpace(text[pos]) && text[pos] != '=' && text[pos] != '>' && text[pos] != '/') ++pos;
    TAttribute attribute{AsciiLower(text.substr(nameStart, pos - nameStart)), {}};
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == '=') {
      ++pos;
      while (pos < text.size() && IsSpace(text[pos])) ++pos;
      if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) {
        const char quote = text[pos++];
        const std::size_t end = text.find(quote, pos);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        attribute.value = std::string(text.substr(pos, stop - pos));
        pos = end == std::string_view::npos ? text.size() : end + 1;
      } else {
        const std::size_t valueStart = pos;
        while (pos < text.size() && !IsSpace(text[pos]) && text[pos] != '>') ++pos;
        attribute.value = std::string(text.substr(valueStart, pos - valueStart));
      }
    }
    if (!attribute.name.empty()) out.push_back(std::move(attribute));
  }
  return out;
}

// The iconv name for a charset label, with the labels browsers read as Windows-1252 mapped to it (its
// printable characters are a superset of Latin-1's, and pages labelled Latin-1 use them).
std::string CharsetName(std::string_view label) {
  const std::string lower = AsciiLower(Unquote(label));
  // A label is a plain name: anything else (iconv's "//IGNORE" suffixes, say) names no charset.
  const auto plain = [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':'; };
  if (!std::all_of(lower.begin(), lower.end(), plain)) return {};
  static constexpr std::string_view kWestern[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1",
                                                   "us-ascii", "ascii", "windows-1252", "x-cp1252"};
  if (std::find(std::begin(kWestern), std::end(kWestern), lower) != std::end(kWestern)) return "CP1252";
  if (lower.starts_with("x-cp125")) return "CP" + lower.substr(4);
  return lower;
}

std::optional<TDecodedPage> DecodeAs(std::string_view bytes, const std::string& charset) {
  if (charset.empty()) return std::nullopt;
  auto decoded = DecodeText(bytes, charset);
  if (decoded.warning) return std::nullopt;  // a charset iconv does not know
  return TDecodedPage{std::move(decoded.text), charset};
}

// A <meta> declaration was read as ASCII, so it cannot truly name a charset that writes ASCII otherwise
// (UTF-16, UTF-32): such a page is UTF-8, as browsers take it.
bool WritesAsciiAsAscii(const std::string& charset) {
  constexpr std::string_view probe = "<meta charset=\"a-z\">";
  const auto decoded = DecodeText(probe, charset);
  return !decoded.warning && decoded.text == probe;
}

// Cyrillic text in a Windows code page is mostly runs of bytes from 0xC0 up (whole words of letters);
// Western text has such bytes one at a time between ASCII letters (café, naïve).
std::string GuessSingleByteCharset(std::string_view bytes) {
  std::size_t inRuns = 0;
  std::size_t alone = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0xC0) continue;
    const bool before = i > 0 && static_cast<unsigned char>(bytes[i - 1]) >= 0xC0;
    const bool after = i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0xC0;
    if (before || after)
      ++inRuns;
    else
      ++alone;
  }
  return inRuns > alone ? "CP1251" : "CP1252";
}

}  // namespace

std::string CharsetFromContentType(std::string_view contentType) {
  std::size_t start = contentType.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = contentType.find(';', start + 1);
    const std::string_view parameter =
        contentType.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && AsciiLower(Trim(parameter.substr(0, equals))) == "charset")
      return std::string(Unquote(parameter.substr(equals + 1)));
    start = end;
  }
  return {};
}

std::string MetaCharset(std::string_view html) {
  const std::string_view head = html.substr(0, kMetaScanBytes);
  std::size_t i = 0;
  while ((i = head.find('<', i)) != std::string_view::npos) {
    if (head.substr(i, 4) == "<!--") {  // a declaration inside a comment counts for nothing
      const std::size_t end = head.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (i + 5 < head.size() && AsciiLower(head.substr(i + 1, 4)) == "meta" && (IsSpace(head[i + 5]) || head[i + 5] == '/')) {
      std::size_t pos = i + 5;
      const auto attributes = TagAttributes(head, pos);
      bool contentType = false;
      std::string content;
      for (const auto& a : attributes) {
        if (a.name == "charset" && !Unquote(a.value).empty()) return std::string(Unquote(a.value));
        if (a.name == "http-equiv") contentType = AsciiLower(Trim(a.value)) == "content-type";
        if (a.name == "content") content = a.value;
      }
      if (contentType) {
        std::string charset = CharsetFromContentType(content);
        if (!charset.empty()) return charset;
      }
      i = pos;
      continue;
    }
    ++i;
  }
  return {};
}

TDecodedPage DecodeHtmlPage(std::string_view bytes, std::string_view transportCharset) {
  if (const auto mark = DetectByteOrderMark(bytes)) {
    if (auto page = DecodeAs(bytes.substr(mark->length), mark->charset)) return *page;
  }
  if (auto page = DecodeAs(bytes, CharsetName(transportCharset))) return *page;
  if (std::string meta = CharsetName(MetaCharset(bytes)); !meta.empty()) {
    if (!WritesAsciiAsAscii(meta)) meta = "UTF-8";
    if (auto page = DecodeAs(bytes, meta)) return *page;
  }
  auto utf8 = DecodeText(bytes, "UTF-8");
  if (utf8.text == bytes) return {std::move(utf8.text), "UTF-8"};
  const std::string guess = GuessSingleByteCharset(bytes);
  return {DecodeText(bytes, guess).text, guess};
}

}  // namespace platform
