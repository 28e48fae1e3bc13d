// How the stand-in receiver writes texts into its blocks: bytes outside printable ASCII (and the
// backslash) as \xNN, so every value stays on one line.
#pragma once

#include <cstdio>
#include <string>

namespace qvtest {

inline std::string EscapeReceived(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace qvtest
