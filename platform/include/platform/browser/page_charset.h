// How a page's bytes become the document's UTF-8 text: the character set comes from a byte-order mark,
// else from the server's Content-Type, else from the page's own <meta> declaration, else from the bytes
// themselves. Undecodable bytes become U+FFFD, so the text around a link never costs the link.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The most bytes a page may have; hosts refuse larger ones. It bounds what a document costs in memory,
// however deeply the page nests its elements.
inline constexpr std::size_t kMaxHtmlPageBytes = std::size_t{16} << 20;

// The charset parameter of a Content-Type value ("text/html; charset=windows-1251"), without quotes;
// "" when there is none.
std::string CharsetFromContentType(std::string_view contentType);

// The charset a page's <meta charset> or <meta http-equiv="Content-Type" content="..."> names near its
// start; "" when it names none.
std::string MetaCharset(std::string_view html);

struct TDecodedPage {
  std::string text;     // UTF-8
  std::string charset;  // the charset it was decoded from
};

// Decodes a page by the first of: its byte-order mark, `transportCharset` (the server's), its <meta>
// declaration, UTF-8 when the bytes are valid UTF-8, else the Windows code page the text looks like
// (1251 for Cyrillic, else 1252). A charset nobody knows is passed over for the next source.
TDecodedPage DecodeHtmlPage(std::string_view bytes, std::string_view transportCharset = {});

}  // namespace platform
