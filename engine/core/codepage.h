// Decoding 8-bit text files (language files) to UTF-8 through iconv. A file names its code page as a
// Windows code page number ("1251"); 0, a missing number and 65001 mean UTF-8, the system's own
// encoding. A byte-order mark overrides the number. UTF-8 input is checked here, not by iconv: what
// comes out is always well-formed UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

inline constexpr int kCodepageUtf8 = 65001;
inline constexpr int kCodepageSystem = 0;  // the system's code page: UTF-8 here

// The iconv name of a Windows code page number ("CP1251", "KOI8-R", "UTF-8", ...), or nothing when the
// number is not a code page this mapping knows the form of (negative, or beyond 65535).
std::optional<std::string> IconvNameForCodepage(int codepage);

// The code page of a Windows font character set number (204 RUSSIAN_CHARSET -> 1251, 0 ANSI -> the
// system's); nothing for an unknown one.
std::optional<int> CodepageForCharset(int charset);

// The code page number written in a file's code-page field: trimmed decimal digits, at most 9 of them;
// nothing for any other text. An empty text is the system's code page.
std::optional<int> ParseCodepageNumber(std::string_view text);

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

// Decodes by a Windows code page number (see IconvNameForCodepage); an unusable number falls back to
// UTF-8 with a warning.
TDecodedText DecodeCodepage(std::string_view bytes, int codepage);

// The byte-order mark at the start of `bytes`: its charset and length, or nothing.
struct TByteOrderMark {
  std::string charset;
  std::size_t length = 0;
};
std::optional<TByteOrderMark> DetectByteOrderMark(std::string_view bytes);

}  // namespace qv
