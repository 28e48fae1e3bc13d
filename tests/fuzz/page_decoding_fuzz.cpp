// A page's bytes with the charset its server named: any label, any bytes decode to well-formed UTF-8
// and parse to a document, never a crash; the text before a link never costs the link; and what the
// parser is given of the page keeps it within its bounds of nesting and attributes, by libxml2's own
// reading. The input is the server's label (a length byte, then the label) and the page's first bytes;
// a link written in the encoding the page was read in follows them, and must come out of the decoding
// intact.
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdlib>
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

// libxml2's tree of the prepared text must be no deeper than the bound (and the few elements libxml2
// adds of itself), nor hold an element of more attributes than it keeps.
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
    if (depth > html::kMaxOpenElements + 4) std::abort();
    std::size_t attributes = 0;
    for (const xmlAttr* a = node->properties; a; a = a->next) ++attributes;
    if (attributes > html::kMaxElementAttributes + 1) std::abort();
    for (const xmlNode* c = node->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) stack.push_back({c, depth + 1});
  }
  xmlFreeDoc(doc);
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
