// UTF-8 checks and the lossless UTF-8 <-> UTF-16 conversions of the hand-off payloads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::handoff {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// nullopt when the text is not well-formed UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// nullopt when the text holds an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);
// The text as valid UTF-8 for showing it: each byte that is not part of a well-formed sequence becomes
// "\xNN" (two upper-case hexadecimal digits), so a file name in another encoding can still be named.
std::string PrintableUtf8(std::string_view text);

}  // namespace qv::handoff
