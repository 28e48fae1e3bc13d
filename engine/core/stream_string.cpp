/*
 * Writes and reads length-prefixed strings. The stream writer builds the whole record in a
 * ByteWriter and writes it in one call. Both readers compare the length with what is left before
 * they allocate.
 */
#include "engine/core/stream_string.h"

#include <cstdint>
#include <limits>

#include "engine/core/errors.h"

namespace qv {
namespace {

std::int32_t CheckedLength(std::string_view s) {
  // The prefix is a signed 32-bit value, so a longer text cannot be described.
  if (s.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw EVyqError("The text is too long to be stored.");
  return static_cast<std::int32_t>(s.size());
}

}  // namespace

void WriteStreamString(ByteWriter& out, std::string_view s) {
  out.writeI32(CheckedLength(s));
  out.writeBytes(s);
}

void WriteStreamString(std::ostream& out, std::string_view s) {
  ByteWriter w;
  WriteStreamString(w, s);
  out.write(w.data().data(), static_cast<std::streamsize>(w.size()));
}

bool ReadStreamString(ByteReader& in, std::string& s) {
  const std::size_t start = in.position();
  std::int32_t length;
  if (!in.readI32(length)) return false;
  // A negative length reads as empty, not as damage.
  if (length <= 0) {
    s.clear();
    return true;
  }
  // On this path the reader is moved back to before the length, and nothing has been allocated.
  if (static_cast<std::size_t>(length) > in.remaining()) {
    in.seek(start);
    return false;
  }
  return in.readBytes(static_cast<std::size_t>(length), s);
}

bool ReadStreamString(std::istream& in, std::string& s) {
  const auto start = in.tellg();
  unsigned char b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) {
    in.clear();
    // tellg gives -1 on an unseekable stream, which leaves no start to return to.
    if (start != std::istream::pos_type(-1)) in.seekg(start);
    return false;
  }
  // Bytes 05 00 00 00 give a length of 5.
  const auto length = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                                (static_cast<std::uint32_t>(b[2]) << 16) |
                                                (static_cast<std::uint32_t>(b[3]) << 24));
  if (length <= 0) {
    s.clear();
    return true;
  }
  auto fail = [&] {
    in.clear();
    if (start != std::istream::pos_type(-1)) in.seekg(start);
    return false;
  };
  const auto here = in.tellg();
  // When the stream can seek, its end is measured and the position restored, so a length past the
  // end fails before any read.
  if (here != std::istream::pos_type(-1)) {
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || end - here < length) return fail();
  }
  // Chunked, so an unseekable stream that ends early never made the full allocation.
  std::string value;
  constexpr std::size_t kChunk = 1 << 16;
  std::size_t left = static_cast<std::size_t>(length);
  while (left > 0) {
    const std::size_t n = left < kChunk ? left : kChunk;
    const std::size_t old = value.size();
    // A length of 200000 reads three chunks of 65536 bytes and then one of 3392.
    value.resize(old + n);
    if (!in.read(value.data() + old, static_cast<std::streamsize>(n))) return fail();
    left -= n;
  }
  // s is assigned only after the full read, so it keeps its old value on every failure.
  s = std::move(value);
  return true;
}

}  // namespace qv
