// The encodings browsers decode pages in, and the labels by which pages and servers name them. Browsers
// agree on one closed list: a label outside it (UTF-7, UTF-32, EBCDIC, a converter's private aliases)
// names no encoding at all, so the page falls back to what it would be without the label. Decoding such
// a page otherwise would show the scanner text the user never sees, or hide from it text the user sees.
#pragma once

#include <optional>
#include <string_view>

namespace platform::html {

// Two encodings that no converter provides and the page decoding does itself.
// "replacement": labels of encodings that let text smuggle markup past a reader (ISO-2022-KR, HZ...);
// any content at all reads as one U+FFFD.
inline constexpr std::string_view kReplacementEncoding = "replacement";
// "x-user-defined": ASCII as itself, every byte from 0x80 on as a character of its own in U+F780..U+F7FF.
inline constexpr std::string_view kUserDefinedEncoding = "x-user-defined";

// The converter's (iconv's) name for the encoding `label` names, or one of the two names above; nothing
// when browsers know no such label. ASCII blanks at either end and ASCII case do not count.
std::optional<std::string_view> EncodingForLabel(std::string_view label);

}  // namespace platform::html
