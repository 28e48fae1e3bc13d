// The partial-download file ("<final name>.qv"): the file's data, then a segment bitmap area of one
// byte per segment (bit i in byte i/8, least significant bit first), then a 64-byte trailer:
//   0  "VYQFILE\0"   8  version (1)   12  file id as a short string (length byte + 31 bytes)
//   44 bitmap offset = file size (i64)   52 segment size (i32)   56 segment count (i32)
//   60 bitmap bytes a reader reads = ceil(count / 32) * 4 (i32); all little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class TFileData;

class TQvFile {
 public:
  static constexpr std::size_t kTrailerSize = 64;
  static constexpr std::uint32_t kVersion = 1;
  static constexpr std::size_t kMaxIdLength = 31;
  // Bounds a trailer must keep to be trusted (a .qv file may come from anywhere).
  static constexpr std::int64_t kMaxSegmentSize = std::int64_t{1} << 30;
  static constexpr std::int64_t kMaxSegmentCount = 0x7fffffff;
  using Trailer = std::array<std::uint8_t, kTrailerSize>;

  TQvFile() = default;  // an empty trailer; OpenQvFile copies the one read from the file into it
  // Builds the trailer from the item's size, segment size and bit count; the item's QvFile becomes it.
  static TQvFile& Create(TFileData& item);

  TFileData* Owner = nullptr;
  Trailer Image{};

  // SegmentCount bytes, with bit i set for every set bit of the owner's bits.
  std::vector<std::uint8_t> BuildBitmap() const;
  // Writes the bitmap area and the trailer at the file size; true when both were written whole.
  bool WriteTrailer(int fd) const;
  // Rewrites only the bitmap area. The file's data is made durable first, so that a map on disk never
  // claims a segment whose bytes are not. Failures are ignored: the next flush tries again.
  void WriteSegmentMap(int fd) const;

  std::string FileId() const;
  std::int64_t BitmapOffset() const;
  std::int32_t SegmentSize() const;
  std::int32_t SegmentCount() const;
  std::uint32_t BitmapReadBytes() const;
  bool HasMagic() const;

  static std::uint32_t BitmapReadBytesFor(std::int64_t segmentCount);
};

// True when the trailer describes a file of `fileLength` bytes consistently: positive sizes within
// bounds, a segment count that matches the size, the rounded bitmap byte count, and a bitmap area of
// either length the format allows ending right before the trailer.
bool IsSoundTrailer(const TQvFile& qv, std::int64_t fileLength);

}  // namespace qv
