// The name an uploaded file gets on the FTP server: ASCII letters, digits, "-", "." and "_" are kept,
// Cyrillic letters are written in Latin letters, everything else becomes "_".
#pragma once

#include <string>
#include <string_view>

namespace qv {

// name is UTF-8; each character outside the kept set and the Cyrillic table gives one "_" (a byte that
// is not valid UTF-8 too). Never empty: a name that vanishes entirely (only hard and soft signs) is "_".
std::string TransliterateFileName(std::string_view name);

}  // namespace qv
