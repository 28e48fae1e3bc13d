// Length-prefixed strings of the program's binary files: a 32-bit little-endian signed length, then the
// bytes. The empty string is four zero bytes; a length of 0 or less reads as empty.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/core/byte_stream.h"

namespace qv {

// Raises EVyqError for a text longer than 2 GiB - 1 (the format cannot hold it).
void WriteStreamString(ByteWriter& out, std::string_view s);
void WriteStreamString(std::ostream& out, std::string_view s);

// False (nothing consumed, s unchanged) when fewer than four bytes remain or the length exceeds the
// bytes that remain; the length is checked before anything is allocated, so a damaged file cannot make
// the reader allocate gigabytes.
bool ReadStreamString(ByteReader& in, std::string& s);
// For a stream whose size cannot be learned, reads in bounded chunks and fails at its end.
bool ReadStreamString(std::istream& in, std::string& s);

}  // namespace qv
