/*
 * Converts between IEEE doubles and the 10-byte x87 extended format by moving bits. The 11-bit
 * exponent is rebiased to 15 bits, and the 52-bit fraction is shifted up under an explicit integer
 * bit at bit 63. The eight mantissa bytes are stored little-endian, followed by two bytes holding
 * the sign and exponent.
 */
#include "engine/core/extended_float.h"

#include <cmath>
#include <cstring>

namespace qv {

std::array<std::uint8_t, 10> DoubleToExtended(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 63) & 1);
  const int exp11 = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
  std::uint16_t exp15 = 0;
  std::uint64_t mantissa = 0;
  if (exp11 == 0x7FF) {
    exp15 = 0x7FFF;
    // Infinity keeps only the integer bit. A NaN also sets bit 62 and keeps its fraction bits
    // shifted up by 11.
    mantissa = (std::uint64_t{1} << 63) | (frac ? (std::uint64_t{1} << 62) | (frac << 11) : 0);
  } else if (exp11 != 0) {
    // Example: 1.0 has exponent 1023, which gives 16383 (0x3FFF) and mantissa 0x8000000000000000.
    exp15 = static_cast<std::uint16_t>(exp11 - 1023 + 16383);
    mantissa = (std::uint64_t{1} << 63) | (frac << 11);
  } else if (frac != 0) {
    // A subnormal double is a normal extended number.
    int top = 51;
    while (!((frac >> top) & 1)) --top;
    // The smallest subnormal, frac 1 with top 0, gets exponent 16383 - 1074 = 15309, that is
    // 2^-1074.
    exp15 = static_cast<std::uint16_t>(top - 1074 + 16383);
    mantissa = frac << (63 - top);
  }
  std::array<std::uint8_t, 10> out{};
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  const std::uint16_t top = static_cast<std::uint16_t>((sign << 15) | exp15);
  out[8] = static_cast<std::uint8_t>(top & 0xFF);
  out[9] = static_cast<std::uint8_t>(top >> 8);
  return out;
}

double ExtendedToDouble(const std::array<std::uint8_t, 10>& bytes) {
  std::uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | bytes[static_cast<std::size_t>(i)];
  const std::uint16_t top = static_cast<std::uint16_t>(bytes[8] | (bytes[9] << 8));
  const bool negative = (top >> 15) != 0;
  const int exp15 = top & 0x7FFF;
  double value;
  if (exp15 == 0x7FFF) {
    // Shifting out the integer bit tests the rest of the mantissa: a zero fraction means infinity,
    // anything else a NaN.
    value = (mantissa << 1) == 0 ? HUGE_VAL : std::nan("");
  } else if (mantissa == 0) {
    value = 0.0;
  } else {
    // Exact for every value a double can hold; others are rounded once to 53 bits first.
    value = std::ldexp(static_cast<double>(mantissa), exp15 - 16383 - 63);
  }
  return negative ? -value : value;
}

}  // namespace qv
