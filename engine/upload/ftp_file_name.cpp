#include "engine/core/text_ops.h"
#include "engine/upload/ftp_file_name.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qv {
namespace {

// а..я (U+0430..U+044F) in alphabet order.
constexpr std::array<const char*, 32> kLower = {"a", "b", "v",  "g",  "d",  "e",  "zh", "z", "i", "y", "k",
                                                "l", "m", "n",  "o",  "p",  "r",  "s",  "t", "u", "f", "h",
                                                "ts", "ch", "sh", "sh", "",   "y",  "",   "e", "yu", "ya"};

// The Latin text of a Cyrillic letter, or nullptr when the code point is not in the table.
const char* LowerLatin(char32_t c, bool& upper) {
  upper = false;
  if (c >= 0x430 && c <= 0x44F) return kLower[c - 0x430];
  if (c >= 0x410 && c <= 0x42F) {
    upper = true;
    return kLower[c - 0x410];
  }
  switch (c) {
    case 0x451: return "yo";
    case 0x401: upper = true; return "yo";
    case 0x456: return "i";
    case 0x406: upper = true; return "i";
    case 0x454: return "e";
    case 0x404: upper = true; return "e";
    case 0x457: return "yi";
    case 0x407: upper = true; return "yi";
    default: return nullptr;
  }
}

bool Kept(unsigned char c) {
  return c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Decodes one UTF-8 character at s[i]; false (and length 1) for a byte that starts no valid sequence.
bool DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  int extra;
  if (b0 < 0x80) {
    cp = b0;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1F;
    extra = 1;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F;
    extra = 2;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07;
    extra = 3;
  } else {
    return false;
  }
  if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  len = static_cast<std::size_t>(extra) + 1;
  return true;
}

}  // namespace

std::string TransliterateFileName(std::string_view name) {
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    char32_t cp = 0;
    std::size_t len = 1;
    if (!DecodeUtf8(name, i, cp, len)) {
      out += '_';
      i += 1;
      continue;
    }
    i += len;
    if (cp < 0x80 && Kept(static_cast<unsigned char>(cp))) {
      out += static_cast<char>(cp);
      continue;
    }
    bool upper = false;
    if (const char* latin = LowerLatin(cp, upper)) {
      if (upper)
        out += Upper(latin);
      else
        out += latin;
      continue;
    }
    out += '_';
  }
  // Never empty, and never a name of the folder itself or of its parent: "ъ.ь." would become "..".
  if (out.empty() || out == "." || out == "..") out.assign(std::max<std::size_t>(out.size(), 1), '_');
  return out;
}

}  // namespace qv
