// The 10-byte x87 extended-precision float of the program's property streams, converted to and from
// double explicitly (long double differs between platforms, so its bytes are never copied).
#pragma once

#include <array>
#include <cstdint>

namespace qv {

std::array<std::uint8_t, 10> DoubleToExtended(double value);
// Values beyond double's range become infinities, tiny ones zero or subnormals.
double ExtendedToDouble(const std::array<std::uint8_t, 10>& bytes);

}  // namespace qv
