/*
 * Builds, writes and checks the 64-byte trailer of a partial-download file. Create fills the
 * trailer from an item and attaches it, and the getters read fields back from that same byte
 * image, whether built here or read from disk. IsSoundTrailer vets a read image against the file's
 * length before anything trusts it. BuildBitmap turns the owner's segment bits into the bitmap
 * area, which WriteTrailer writes together with the trailer and WriteSegmentMap rewrites alone at
 * the file-size offset.
 */
#include "engine/download/qv_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/download/file_data.h"

namespace qv {
namespace {

constexpr std::uint8_t kMagic[8] = {'V', 'Y', 'Q', 'F', 'I', 'L', 'E', 0};

template <typename T>
void PutLe(std::uint8_t* p, T v) {
  // Going through the unsigned type keeps the shifts well defined for negative values; bytes go
  // out least significant first.
  auto u = static_cast<std::make_unsigned_t<T>>(v);
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

template <typename T>
T GetLe(const std::uint8_t* p) {
  std::make_unsigned_t<T> u = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
  return static_cast<T>(u);
}

bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

std::uint32_t TQvFile::BitmapReadBytesFor(std::int64_t segmentCount) {
  // Rounds up to whole 4-byte words: 33 segments give (33 + 31) / 32 * 4 = 8 bytes.
  return static_cast<std::uint32_t>((segmentCount + 31) / 32 * 4);
}

TQvFile& TQvFile::Create(TFileData& item) {
  auto qv = std::make_unique<TQvFile>();
  qv->Owner = &item;
  auto* p = qv->Image.data();
  std::memcpy(p, kMagic, sizeof kMagic);
  PutLe<std::uint32_t>(p + 8, kVersion);
  // Longer identifiers are cut to 31 bytes, the room the short string has.
  std::string id = item.FileId.substr(0, kMaxIdLength);
  p[12] = static_cast<std::uint8_t>(id.size());
  std::memcpy(p + 13, id.data(), id.size());
  PutLe<std::int64_t>(p + 44, item.FileSize);
  PutLe<std::int32_t>(p + 52, item.SegmentSize);
  PutLe<std::int32_t>(p + 56, item.SegmentCount());
  PutLe<std::uint32_t>(p + 60, BitmapReadBytesFor(item.SegmentCount()));
  item.QvFile = std::move(qv);
  return *item.QvFile;
}

std::string TQvFile::FileId() const {
  // The length byte is capped so a damaged byte cannot read past the 31-byte field.
  std::size_t n = std::min<std::size_t>(Image[12], kMaxIdLength);
  return std::string(reinterpret_cast<const char*>(Image.data() + 13), n);
}
std::int64_t TQvFile::BitmapOffset() const { return GetLe<std::int64_t>(Image.data() + 44); }
std::int32_t TQvFile::SegmentSize() const { return GetLe<std::int32_t>(Image.data() + 52); }
std::int32_t TQvFile::SegmentCount() const { return GetLe<std::int32_t>(Image.data() + 56); }
std::uint32_t TQvFile::BitmapReadBytes() const { return GetLe<std::uint32_t>(Image.data() + 60); }
bool TQvFile::HasMagic() const { return std::memcmp(Image.data(), kMagic, sizeof kMagic) == 0; }

std::vector<std::uint8_t> TQvFile::BuildBitmap() const {
  std::int32_t count = SegmentCount();
  // A zero or negative count gives an empty area; with no owner every byte stays zero.
  std::vector<std::uint8_t> area(count > 0 ? static_cast<std::size_t>(count) : 0, 0);
  if (!Owner) return area;
  const auto& bits = Owner->Bits;
  // Bits beyond the stored count are not written, and segments with no bit stay zero.
  std::size_t n = std::min<std::size_t>(bits.size(), static_cast<std::size_t>(count > 0 ? count : 0));
  for (std::size_t i = 0; i < n; ++i)
    if (bits[i]) area[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  return area;
}

bool TQvFile::WriteTrailer(int fd) const {
  if (fd < 0) return false;
  auto area = BuildBitmap();
  // The trailer follows the bitmap directly, so the file ends with it.
  area.insert(area.end(), Image.begin(), Image.end());
  return WriteAllAt(fd, area.data(), area.size(), BitmapOffset());
}

void TQvFile::WriteSegmentMap(int fd) const {
  if (fd < 0) return;
  ::fdatasync(fd);
  auto area = BuildBitmap();
  WriteAllAt(fd, area.data(), area.size(), BitmapOffset());
}

bool IsSoundTrailer(const TQvFile& qv, std::int64_t fileLength) {
  if (!qv.HasMagic()) return false;
  const std::int64_t size = qv.BitmapOffset();
  const std::int64_t segSize = qv.SegmentSize();
  const std::int64_t count = qv.SegmentCount();
  if (size <= 0 || segSize <= 0 || segSize > TQvFile::kMaxSegmentSize) return false;
  if (count <= 0 || count > TQvFile::kMaxSegmentCount) return false;
  // For example, size 10,000,001 with segment size 1,000,000 needs 10,000,000 / 1,000,000 + 1 = 11
  // segments.
  if (count != (size - 1) / segSize + 1) return false;
  if (qv.BitmapReadBytes() != TQvFile::BitmapReadBytesFor(count)) return false;
  // An empty or over-long identifier length rejects the trailer.
  if (qv.Image[12] == 0 || qv.Image[12] > TQvFile::kMaxIdLength) return false;
  // The writer leaves one byte per segment; the rounded form is also read. A length shorter than the data
  // and its trailer cannot hold them (and must not wrap the subtraction).
  const auto trailer = static_cast<std::int64_t>(TQvFile::kTrailerSize);
  if (fileLength < trailer || fileLength - trailer < size) return false;
  const std::int64_t tail = fileLength - trailer - size;
  // For 11 segments the area may be 11 bytes, as written, or 4, as rounded.
  return tail == count || tail == static_cast<std::int64_t>(qv.BitmapReadBytes());
}

}  // namespace qv
