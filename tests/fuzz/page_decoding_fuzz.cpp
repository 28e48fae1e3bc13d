// A page's bytes with the charset its server named: any label, any bytes decode to well-formed UTF-8
// and parse to a document, never a crash; the text before a link never costs the link; and what the
// parser is given of the page keeps it within its bounds of nesting and attributes, by libxml2's own
// reading. The input is the server's label (a length byte, then the label) and the page's first bytes;
// a link written in the encoding the page was read in follows them, and must come out of the decoding
// intact. The page's road maps the label to the converter's own name of the encoding first; the decoder
// is also given the label as the server sent it, in whichever of the converter's names and case, and a
// link in units wider than a byte must come out of that decoding intact too.
#include <iconv.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "platform/browser/html_page.h"
#include "platform/browser/page_charset.h"
#include "platform/html/parser_input.h"
#include "platform/text_decoding.h"

namespace {

using namespace platform;

constexpr std::string_view kLink = " http://quarvel.test/files/abc12 ";

// The link as a page in `charset` writes it, or nothing where the bytes before it may leave the
// decoder in a state of their own: a shift state (ISO-2022-JP) or no text at all (replacement).
std::optional<std::string> LinkIn(const std::string& charset) {
  if (charset == "UTF-16LE" || charset == "UTF-16BE") {
    std::string wide;
    for (const char c : kLink) wide += charset == "UTF-16LE" ? std::string{c, '\0'} : std::string{'\0', c};
    return wide;
  }
  if (charset == "ISO-2022-JP" || charset == "replacement") return std::nullopt;
  return std::string(kLink);
}

// libxml2's tree of the prepared text must be no deeper than the bound and the elements it adds or keeps
// past it (html, body, the paragraph libxml2 opens for text before any element, an anchor, and one
// element without content inside that), nor hold an element of more attributes than it keeps.
void CheckParserBounds(const std::string& text) {
  const std::string prepared = html::PrepareParserInput(text);
  xmlDoc* doc = htmlReadMemory(prepared.data(), static_cast<int>(prepared.size()), "http://page.test/", "UTF-8",
                               HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                   HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE);
  if (!doc) return;
  std::vector<std::pair<const xmlNode*, std::size_t>> stack;
  if (const xmlNode* root = xmlDocGetRootElement(doc)) stack.push_back({root, 1});
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > html::kMaxOpenElements + 5) std::abort();
    std::size_t attributes = 0;
    for (const xmlAttr* a = node->properties; a; a = a->next) ++attributes;
    if (attributes > html::kMaxElementAttributes + std::size(html::kScannedAttributes)) std::abort();
    for (const xmlNode* c = node->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) stack.push_back({c, depth + 1});
  }
  xmlFreeDoc(doc);
}

// `text` as the converter for `label` writes it, or nothing where it has no such converter or cannot.
std::optional<std::string> Encode(std::string_view text, const std::string& label) {
  const iconv_t cd = iconv_open(label.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(text.size() * 8 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const bool ok = iconv(cd, &in, &inLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - dstLeft);
  return out;
}

// The link as the converter for `label` writes it, without the byte-order mark it may put first, and
// the width of its units; nothing unless they are wider than a byte (the charsets whose bad unit would
// put the rest out of step if it were skipped a byte at a time).
std::optional<std::pair<std::string, std::size_t>> WideLinkIn(const std::string& label) {
  const auto one = Encode("a", label);
  const auto two = Encode("aa", label);
  const auto link = Encode(kLink, label);
  if (!one || !two || !link || two->size() <= one->size() + 1) return std::nullopt;
  const std::size_t width = two->size() - one->size();
  const std::size_t mark = one->size() - width;
  if (width > 4 || link->size() < mark) return std::nullopt;
  return std::pair{link->substr(mark), width};
}

bool StartsWithByteOrderMark(std::string_view bytes) {
  return bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE") ||
         bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4));
}

// The decoder given the label as the server sent it.
void CheckRawLabel(const std::string& label, std::string bytes) {
  const TDecodedText decoded = DecodeText(bytes, label);
  if (ToValidUtf8(decoded.text) != decoded.text) std::abort();
  if (decoded.warning || StartsWithByteOrderMark(bytes)) return;
  const auto link = WideLinkIn(label);
  // Where the converter reads its own writing of the link otherwise (another byte order by default), the
  // bytes say nothing of the decoding.
  if (!link || DecodeText(link->first, label).text != kLink) return;
  bytes.resize((bytes.size() + link->second - 1) / link->second * link->second, '\0');  // whole units
  if (DecodeText(bytes + link->first, label).text.find(kLink) == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvfuzz::TFuzzInput input(data, size);
  const std::string label = input.Text();
  std::string bytes = input.Rest();

  const TDecodedPage page = DecodeHtmlPage(bytes, label);
  if (ToValidUtf8(page.text) != page.text) std::abort();
  ParseHtmlDocument(bytes, "http://page.test/list.html", label)->Body();
  CheckParserBounds(page.text);
  CheckRawLabel(label, bytes);

  const auto link = LinkIn(page.charset);
  if (!link) return 0;
  // Whole code units before the link, as a page of them has.
  if (page.charset.starts_with("UTF-16")) bytes.resize((bytes.size() + 1) / 2 * 2, '\0');
  const TDecodedPage withLink = DecodeHtmlPage(bytes + *link, label);
  // The link may change what the page is read as (a <meta> it completes, a guess it tips): then it
  // is some other page, not this one's.
  if (withLink.charset != page.charset) return 0;
  if (withLink.text.find(kLink) == std::string::npos) std::abort();
  return 0;
}
