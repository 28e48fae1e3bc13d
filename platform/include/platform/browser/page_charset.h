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
  std::string charset;  // iconv's name of the encoding it was decoded from, "replacement" or "x-user-defined"
};

// Decodes a page by the first of: its byte-order mark (UTF-8 or UTF-16), `transportCharset` (the
// server's), its <meta> declaration, UTF-8 when the bytes are valid UTF-8, else the Windows code page the
// text looks like (1251 for Cyrillic, else 1252). Only the encodings and labels browsers know count: any
// other label (UTF-7, UTF-32, a converter's own names) is passed over for the next source, as browsers
// do, so the text decoded is the text a browser shows. A label of an encoding that could smuggle markup
// (ISO-2022-KR, HZ...) makes the whole page one U+FFFD; UTF-16 named by a <meta> means UTF-8.
TDecodedPage DecodeHtmlPage(std::string_view bytes, std::string_view transportCharset = {});

}  // namespace platform
