// Little-endian int32 fields of the hand-off payloads, independent of the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv::handoff {

// Puts the four bytes together lowest first, so 01 00 00 80 gives 0x80000001, which the cast turns
// into a negative int32. The caller must keep offset + 4 within the span, since indexing is
// unchecked.
inline std::int32_t ReadInt32LE(std::span<const std::uint8_t> bytes, std::size_t offset) {
  const std::uint32_t v = static_cast<std::uint32_t>(bytes[offset]) |
                          static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                          static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                          static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
  return static_cast<std::int32_t>(v);
}

inline void WriteInt32LE(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  bytes[offset] = static_cast<std::uint8_t>(v);
  bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
  bytes[offset + 2] = static_cast<std::uint8_t>(v >> 16);
  bytes[offset + 3] = static_cast<std::uint8_t>(v >> 24);
}

// Grows the vector by four bytes and writes the value into those last four, so the field lands at
// the old end.
inline void AppendInt32LE(std::vector<std::uint8_t>& out, std::int32_t value) {
  out.resize(out.size() + 4);
  WriteInt32LE(out, out.size() - 4, value);
}

}  // namespace qv::handoff
