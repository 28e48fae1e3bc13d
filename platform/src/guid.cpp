/*
 * Makes random version-4 GUIDs from kernel random bytes and converts them to and from the
 * 38-character braced text form. The bytes go big-endian into Data1, Data2 and Data3, so the text
 * shows them in the order they were drawn. Parsing accepts hex digits of either case and takes the
 * version and variant bits as written.
 */
#include "platform/guid.h"

#include <cstdio>
#include <sys/random.h>

namespace platform {

GUID NewGuid() {
  std::uint8_t bytes[16];
  std::size_t got = 0;
  // getrandom may fill fewer bytes than asked or fail, so the loop keeps asking for what is still
  // missing until all 16 bytes are set.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  GUID g;
  g.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  // Keeps the low 12 bits and sets the top nibble to 4. For example, bytes 0xAB 0xCD become 0x0BCD
  // | 0x4000 = 0x4BCD.
  g.Data3 = static_cast<std::uint16_t>(((bytes[6] << 8) | bytes[7]) & 0x0FFF) | 0x4000;  // version 4
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  // Forces the top two bits of this byte to 10.
  g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

std::string GuidToString(const GUID& g) {
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  // Two braces, 32 hex digits and 4 dashes make 38 characters; the buffer has one more byte for
  // snprintf's terminating NUL.
  return std::string(buf, 38);
}

std::optional<GUID> GuidFromString(const std::string& text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  // These are the dash positions in the braced form: '{' plus 8 digits puts the first dash at 9.
  static const int dashes[] = {9, 14, 19, 24};
  std::uint8_t nibbles[32];
  int n = 0;
  for (int i = 1; i < 37; ++i) {
    if (i == dashes[0] || i == dashes[1] || i == dashes[2] || i == dashes[3]) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    char c = text[i];
    // -1 marks a character that is not a hex digit.
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return std::nullopt;
    nibbles[n++] = static_cast<std::uint8_t>(v);
  }
  // Folds count nibbles into one big-endian value. For example, nibbles 4, B, C, D give 0x4BCD.
  auto take = [&](int from, int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | nibbles[from + i];
    return v;
  };
  GUID g;
  g.Data1 = take(0, 8);
  g.Data2 = static_cast<std::uint16_t>(take(8, 4));
  g.Data3 = static_cast<std::uint16_t>(take(12, 4));
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(take(16 + 2 * i, 2));
  return g;
}

}  // namespace platform
