// The partial file's trailer: the check that runs before any of its values sizes a buffer or names a
// file. Input: 64 trailer bytes, then 8 bytes of file length.
#include <cstdint>
#include <cstring>

#include "engine/download/qv_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < qv::TQvFile::kTrailerSize + 8) return 0;
  qv::TQvFile qv;
  std::memcpy(qv.Image.data(), data, qv::TQvFile::kTrailerSize);
  std::int64_t length = 0;
  std::memcpy(&length, data + qv::TQvFile::kTrailerSize, sizeof length);
  if (qv::IsSoundTrailer(qv, length)) {
    // Whatever passes is within the limits the reader relies on.
    if (qv.SegmentCount() <= 0 || qv.SegmentSize() <= 0 || qv.BitmapOffset() <= 0) __builtin_trap();
    qv.FileId();
  }
  return 0;
}
