/*
 * Maps Windows code page and charset numbers to iconv encoding names and decodes bytes through
 * them. A number with no name falls back to reading the bytes as UTF-8 with a warning attached to
 * the result. The text form of a code page number is parsed with empty text meaning the system
 * code page.
 */
#include "engine/core/codepage.h"

#include "engine/core/text_ops.h"

namespace qv {
namespace {

constexpr std::string_view kUtf8 = "UTF-8";

}  // namespace

std::optional<std::string> IconvNameForCodepage(int codepage) {
  switch (codepage) {
    // The system code page and UTF-8 both decode as UTF-8.
    case kCodepageSystem:
    case kCodepageUtf8: return std::string(kUtf8);
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 936: return "GBK";
    case 950: return "BIG5";
    case 54936: return "GB18030";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 50220: return "ISO-2022-JP";
    case 10000: return "MACINTOSH";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    default: break;
  }
  // Covers 28591 to 28599 as ISO-8859-1 to -9 (28595 gives ISO-8859-5); 28603 and 28605 fall
  // outside that range, so they are listed above.
  if (codepage >= 28591 && codepage <= 28599) return "ISO-8859-" + std::to_string(codepage - 28590);
  if (codepage < 1 || codepage > 65535) return std::nullopt;
  // Any other number from 1 to 65535 is passed on as "CP" plus the number, 1251 giving CP1251.
  return "CP" + std::to_string(codepage);
}

std::optional<int> CodepageForCharset(int charset) {
  switch (charset) {
    case 0: return kCodepageSystem;  // ANSI_CHARSET
    case 1: return kCodepageSystem;  // DEFAULT_CHARSET
    case 77: return 10000;           // MAC_CHARSET
    case 128: return 932;            // SHIFTJIS_CHARSET
    case 129: return 949;            // HANGUL_CHARSET
    case 134: return 936;            // GB2312_CHARSET
    case 136: return 950;            // CHINESEBIG5_CHARSET
    case 161: return 1253;           // GREEK_CHARSET
    case 162: return 1254;           // TURKISH_CHARSET
    case 163: return 1258;           // VIETNAMESE_CHARSET
    case 177: return 1255;           // HEBREW_CHARSET
    case 178: return 1256;           // ARABIC_CHARSET
    case 186: return 1257;           // BALTIC_CHARSET
    case 204: return 1251;           // RUSSIAN_CHARSET
    case 222: return 874;            // THAI_CHARSET
    case 238: return 1250;           // EASTEUROPE_CHARSET
    case 255: return 437;            // OEM_CHARSET
    default: return std::nullopt;
  }
}

std::optional<int> ParseCodepageNumber(std::string_view text) {
  text = Trim(text, kSpacesAndTabs);
  if (text.empty()) return kCodepageSystem;
  // Nine digits stay below 2147483647, so longer text is refused and an accepted value always fits
  // an int.
  if (text.size() > 9) return std::nullopt;
  const auto value = ParseInteger<int>(text);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

TDecodedText DecodeCodepage(std::string_view bytes, int codepage) {
  const auto name = IconvNameForCodepage(codepage);
  if (!name) {
    TDecodedText result = DecodeText(bytes, kUtf8);
    result.warning = "unknown code page " + std::to_string(codepage) + ", read as UTF-8";
    return result;
  }
  TDecodedText result = DecodeText(bytes, *name);
  // A warning from DecodeText for a named code page is replaced by the same unknown-code-page text
  // as the fallback.
  if (result.warning) result.warning = "unknown code page " + std::to_string(codepage) + ", read as UTF-8";
  return result;
}

}  // namespace qv
