// Decoding text of a named character set to UTF-8 through iconv, in place of the system's multi-byte
// conversion. UTF-8 input is checked here, not by iconv: what comes out is always well-formed UTF-8,
// and an undecodable byte becomes U+FFFD, so the text around it is never lost.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct TDecodedText {
  std::string text;     // UTF-8; every undecodable byte became U+FFFD
  std::string charset;  // the iconv name actually used
  // Set when the requested code page could not be used and the text was read as UTF-8 instead.
  std::optional<std::string> warning;
};

// `bytes` with every ill-formed part of UTF-8 replaced by one U+FFFD per maximal ill-formed start
// (a lead byte that cannot begin a sequence, an overlong form, a surrogate, a value above U+10FFFF, a
// sequence cut short). Well-formed text comes back unchanged.
std::string ToValidUtf8(std::string_view bytes);

// Decodes `bytes` from the iconv charset `charset` to UTF-8. An unknown charset falls back to UTF-8
// with a warning. Invalid sequences become U+FFFD; nothing is ever dropped silently or read past.
TDecodedText DecodeText(std::string_view bytes, std::string_view charset);

// The byte-order mark at the start of `bytes`: its charset and length, or nothing.
struct TByteOrderMark {
  std::string charset;
  std::size_t length = 0;
};
std::optional<TByteOrderMark> DetectByteOrderMark(std::string_view bytes);

}  // namespace platform
