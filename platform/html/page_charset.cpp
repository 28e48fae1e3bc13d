#include "platform/browser/page_charset.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "ascii_case.h"
#include "encoding_labels.h"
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

// The bytes a page's text begins after, and the encoding they name: browsers know these three marks
// only (FF FE 00 00 is UTF-16's mark followed by a U+0000).
struct TPageMark {
  std::size_t length;
  std::string_view encoding;
};
std::optional<TPageMark> PageByteOrderMark(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return TPageMark{3, "UTF-8"};
  if (bytes.starts_with("\xFE\xFF")) return TPageMark{2, "UTF-16BE"};
  if (bytes.starts_with("\xFF\xFE")) return TPageMark{2, "UTF-16LE"};
  return std::nullopt;
}

// Every charset label the page's <meta> elements name near its start, in order, until `take` accepts one.
template <class F>
void ForEachMetaCharset(std::string_view html, F&& take) {
  const std::string_view head = html.substr(0, kMetaScanBytes);
  std::size_t i = 0;
  while ((i = head.find('<', i)) != std::string_view::npos) {
    if (head.substr(i, 4) == "<!--") {  // a declaration inside a comment counts for nothing
      const std::size_t end = head.find("-->", i + 4);
      if (end == std::string_view::npos) return;
      i = end + 3;
      continue;
    }
    if (i + 5 < head.size() && AsciiLower(head.substr(i + 1, 4)) == "meta" &&
        (IsSpace(head[i + 5]) || head[i + 5] == '/')) {
      std::size_t pos = i + 5;
      const auto attributes = TagAttributes(head, pos);
      bool contentType = false;
      std::string charset;
      std::string content;
      for (const auto& a : attributes) {
        if (a.name == "charset" && charset.empty()) charset = std::string(Unquote(a.value));
        if (a.name == "http-equiv") contentType = AsciiLower(Trim(a.value)) == "content-type";
        if (a.name == "content") content = a.value;
      }
      if (charset.empty() && contentType) charset = CharsetFromContentType(content);
      if (!charset.empty() && take(charset)) return;
      i = pos;
      continue;
    }
    ++i;
  }
}

// The encoding the page's own declaration names: the first <meta> whose label browsers know. A
// declaration was read as ASCII, so it cannot truly name UTF-16 (such a page is UTF-8), and
// x-user-defined there means Windows-1252, as browsers take both.
std::optional<std::string_view> MetaEncoding(std::string_view html) {
  std::optional<std::string_view> found;
  ForEachMetaCharset(html, [&](const std::string& label) {
    found = html::EncodingForLabel(label);
    return found.has_value();
  });
  if (found == "UTF-16BE" || found == "UTF-16LE") return "UTF-8";
  if (found == html::kUserDefinedEncoding) return "CP1252";
  return found;
}

// x-user-defined: ASCII stays, every other byte is the private-use character U+F780 + (byte - 0x80).
std::string DecodeUserDefined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
      continue;
    }
    const unsigned code = 0xF780u + (b - 0x80u);  // three bytes of UTF-8: 1110xxxx 10xxxxxx 10xxxxxx
    out += static_cast<char>(0xE0u | (code >> 12));
    out += static_cast<char>(0x80u | ((code >> 6) & 0x3Fu));
    out += static_cast<char>(0x80u | (code & 0x3Fu));
  }
  return out;
}

std::optional<TDecodedPage> DecodeAs(std::string_view bytes, std::string_view encoding) {
  if (encoding == html::kReplacementEncoding)
    return TDecodedPage{bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD"), std::string(encoding)};
  if (encoding == html::kUserDefinedEncoding) return TDecodedPage{DecodeUserDefined(bytes), std::string(encoding)};
  auto decoded = DecodeText(bytes, encoding);
  if (decoded.warning) return std::nullopt;  // a converter this system's iconv lacks
  return TDecodedPage{std::move(decoded.text), std::string(encoding)};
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
  std::string first;
  ForEachMetaCharset(html, [&](const std::string& label) {
    first = label;
    return true;
  });
  return first;
}

TDecodedPage DecodeHtmlPage(std::string_view bytes, std::string_view transportCharset) {
  if (const auto mark = PageByteOrderMark(bytes)) {
    if (auto page = DecodeAs(bytes.substr(mark->length), mark->encoding)) return *page;
  }
  if (const auto encoding = html::EncodingForLabel(transportCharset)) {
    if (auto page = DecodeAs(bytes, *encoding)) return *page;
  }
  if (const auto encoding = MetaEncoding(bytes)) {
    if (auto page = DecodeAs(bytes, *encoding)) return *page;
  }
  auto utf8 = DecodeText(bytes, "UTF-8");
  if (utf8.text == bytes) return {std::move(utf8.text), "UTF-8"};
  const std::string guess = GuessSingleByteCharset(bytes);
  return {DecodeText(bytes, guess).text, guess};
}

}  // namespace platform
