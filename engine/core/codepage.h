// Decoding 8-bit text files (language files) to UTF-8. A file names its code page as a Windows code page
// number ("1251"); 0, a missing number and 65001 mean UTF-8, the system's own encoding. A byte-order mark
// overrides the number. The decoding itself is the platform layer's (platform/text_decoding.h); the
// engine names it as its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text_decoding.h"

namespace qv {

using platform::DecodeText;
using platform::DetectByteOrderMark;
using platform::TByteOrderMark;
using platform::TDecodedText;
using platform::ToValidUtf8;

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

// Decodes by a Windows code page number (see IconvNameForCodepage); an unusable number falls back to
// UTF-8 with a warning.
TDecodedText DecodeCodepage(std::string_view bytes, int codepage);

}  // namespace qv
