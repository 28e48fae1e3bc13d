// Little-endian reading and writing of the program's binary files, over bytes held in memory. A reader
// never reads past its end: every read says whether the bytes were there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qv {

// A cursor over a borrowed string_view, so the bytes must outlive the reader. A failed read leaves
// the position unchanged, so a caller can still report where the data ended.
class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool atEnd() const { return pos_ >= data_.size(); }
  // Clamps past-the-end positions to the end, after which every nonzero read fails.
  void seek(std::size_t pos) { pos_ = pos > data_.size() ? data_.size() : pos; }

  bool read(void* out, std::size_t count) {
    // Compared with remaining before anything is added to pos_, so a huge count cannot wrap the
    // check.
    if (count > remaining()) return false;
    if (count) std::memcpy(out, data_.data() + pos_, count);
    pos_ += count;
    return true;
  }
  bool readBytes(std::size_t count, std::string& out) {
    if (count > remaining()) return false;
    out.assign(data_.data() + pos_, count);
    pos_ += count;
    return true;
  }
  bool skip(std::size_t count) {
    if (count > remaining()) return false;
    pos_ += count;
    return true;
  }
  bool readU8(std::uint8_t& v) { return read(&v, 1); }
  bool readI8(std::int8_t& v) { return read(&v, 1); }
  bool readI16(std::int16_t& v) { return readLe(v); }
  bool readU16(std::uint16_t& v) { return readLe(v); }
  bool readI32(std::int32_t& v) { return readLe(v); }
  bool readU32(std::uint32_t& v) { return readLe(v); }
  bool readI64(std::int64_t& v) { return readLe(v); }
  bool readU64(std::uint64_t& v) { return readLe(v); }

 private:
  template <typename T>
  bool readLe(T& v) {
    unsigned char b[sizeof(T)];
    if (!read(b, sizeof b)) return false;
    std::uint64_t u = 0;
    // Walks the bytes from last to first so b[0] ends lowest: bytes 01 02 give 0x0201. Signed
    // types get their bits back through the cast, so FF FF read as int16 gives -1.
    for (std::size_t i = sizeof b; i-- > 0;) u = (u << 8) | b[i];
    v = static_cast<T>(u);
    return true;
  }
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Appends to an owned string in the same little-endian order the reader expects; data() or take()
// hand out the result.
class ByteWriter {
 public:
  void write(const void* data, std::size_t count) { buf_.append(static_cast<const char*>(data), count); }
  void writeBytes(std::string_view s) { buf_.append(s); }
  void writeU8(std::uint8_t v) { buf_.push_back(static_cast<char>(v)); }
  void writeI8(std::int8_t v) { buf_.push_back(static_cast<char>(v)); }
  // Signed values go through the unsigned type of equal width so their two's-complement bits are
  // written as they are: -1 becomes FF FF.
  void writeI16(std::int16_t v) { writeLe(static_cast<std::uint16_t>(v)); }
  void writeU16(std::uint16_t v) { writeLe(v); }
  void writeI32(std::int32_t v) { writeLe(static_cast<std::uint32_t>(v)); }
  void writeU32(std::uint32_t v) { writeLe(v); }
  void writeI64(std::int64_t v) { writeLe(static_cast<std::uint64_t>(v)); }
  void writeU64(std::uint64_t v) { writeLe(v); }
  const std::string& data() const { return buf_; }
  std::string take() { return std::move(buf_); }
  std::size_t size() const { return buf_.size(); }

 private:
  template <typename U>
  void writeLe(U v) {
    // Writes the lowest byte first, the mirror of readLe.
    for (std::size_t i = 0; i < sizeof(U); ++i) buf_.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
  }
  std::string buf_;
};

}  // namespace qv
