// Typed values taken from a fuzz input front to back, so one input can describe records for a writer
// to write and read back. Whatever the input lacks at its end reads as zero or empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qvfuzz {

class TFuzzInput {
 public:
  TFuzzInput(const std::uint8_t* data, std::size_t size) : data_(reinterpret_cast<const char*>(data), size) {}

  bool Empty() const { return pos_ >= data_.size(); }
  std::uint8_t Byte() { return Empty() ? 0 : static_cast<std::uint8_t>(data_[pos_++]); }
  bool Bool() { return Byte() & 1; }
  // Little-endian, from as many bytes as the type has.
  template <typename T>
  T Number() {
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::uint64_t>(Byte()) << (8 * i);
    T value;
    std::memcpy(&value, &u, sizeof value);
    return value;
  }
  // A length of one byte (two when the first is 255: long texts stay reachable), then that many bytes.
  std::string Text() {
    std::size_t length = Byte();
    if (length == 255) length += Number<std::uint16_t>();
    const std::string_view text = data_.substr(pos_ < data_.size() ? pos_ : data_.size(), length);
    pos_ += text.size();
    return std::string(text);
  }
  std::string Rest() {
    const std::string rest(Empty() ? std::string_view() : data_.substr(pos_));
    pos_ = data_.size();
    return rest;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

}  // namespace qvfuzz
