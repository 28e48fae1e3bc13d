#include "engine/core/scrambler.h"

#include <cstddef>
#include <cstdint>

namespace qv {
namespace {

// Fixed for ever: files scrambled by one installation are read by every other.
constexpr std::uint8_t kKey[] = {0x5A, 0xC3, 0x17, 0x9E, 0x64, 0x2B, 0xD8, 0x41,
                                 0xB6, 0x0F, 0x7D, 0xE2, 0x39, 0x95, 0x4C, 0xA7};

std::uint8_t Pad(std::size_t i) {
  return static_cast<std::uint8_t>(kKey[i % sizeof kKey] ^ static_cast<std::uint8_t>(i * 29 + (i >> 4) * 7));
}

}  // namespace

std::string ScrambleText(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Add, then rotate: a plain XOR would show runs of equal bytes as runs.
    auto b = static_cast<std::uint8_t>(static_cast<std::uint8_t>(out[i]) + Pad(i));
    b = static_cast<std::uint8_t>((b << 3) | (b >> 5));
    out[i] = static_cast<char>(b);
  }
  return out;
}

std::string UnscrambleText(std::string_view t) {
  std::string out(t);
  UnscrambleTextInPlace(out);
  return out;
}

void UnscrambleTextInPlace(std::string& t) { UnscramblePartInPlace(t.data(), t.size(), 0); }

void UnscramblePartInPlace(char* part, std::size_t size, std::size_t offset) {
  for (std::size_t i = 0; i < size; ++i) {
    auto b = static_cast<std::uint8_t>(part[i]);
    b = static_cast<std::uint8_t>((b >> 3) | (b << 5));
    part[i] = static_cast<char>(static_cast<std::uint8_t>(b - Pad(offset + i)));
  }
}

}  // namespace qv
