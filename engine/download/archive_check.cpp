#include "engine/download/archive_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"

namespace qv {
namespace {

constexpr std::uint8_t kMarker[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr std::uint16_t kLongBlock = 0x8000;  // an added size follows the head
constexpr std::uint16_t kLargeFile = 0x0100;  // file heads: the high 32 bits of the sizes follow
constexpr std::uint8_t kFileHead = 0x74;
constexpr std::uint8_t kNewSubHead = 0x7A;
constexpr std::uint64_t kHighPackSizeOffset = 32;

class FileReader {
 public:
  explicit FileReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::int64_t size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? st.st_size : -1;
  }
  // True when all `n` bytes came.
  bool readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

 private:
  int fd_;
};

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::uint8_t TestRar(const std::string& fileName) {
  FileReader file(fileName);
  if (!file.ok()) return rarCannotOpen;
  const std::int64_t signedSize = file.size();
  if (signedSize < 0) return rarCannotOpen;
  const auto fileSize = static_cast<std::uint64_t>(signedSize);
  if (fileSize < 7) return rarNotRar;
  std::uint8_t head[7];
  if (!file.readAt(0, head, 7)) return rarShortRead;
  if (std::memcmp(head, kMarker, 7) != 0) return rarNotRar;

  std::uint64_t pos = 7;
  for (;;) {
    if (pos == fileSize) return rarGood;
    std::uint64_t left = fileSize - pos;
    if (left < 7) return rarDamaged;
    if (!file.readAt(pos, head, 7)) return rarShortRead;
    const std::uint8_t type = head[2];
    const std::uint16_t flags = U16(head + 3);
    const std::uint16_t headSize = U16(head + 5);
    std::uint64_t size = headSize;
    std::uint64_t consumed = 7;
    if (flags & kLongBlock) {
      if (left - 7 < 4) return rarDamaged;
      std::uint8_t add[4];
      if (!file.readAt(pos + 7, add, 4)) return rarShortRead;
      size += U32(add);
      consumed = 11;
    }
    // Members above 4 GiB keep the high half of their packed size further in the head.
    if ((type == kFileHead || type == kNewSubHead) && (flags & kLargeFile) && (flags & kLongBlock) &&
        headSize >= kHighPackSizeOffset + 4) {
      if (left < kHighPackSizeOffset + 4) return rarDamaged;
      std::uint8_t high[4];
      if (!file.readAt(pos + kHighPackSizeOffset, high, 4)) return rarShortRead;
      // A sum beyond 64 bits would wrap to a size that may fit the file exactly: such a head is damaged.
      if (__builtin_add_overflow(size, static_cast<std::uint64_t>(U32(high)) << 32, &size)) return rarDamaged;
    }
    // A head smaller than what was read of it is broken.
    if (size == 0 || size < consumed) return rarDamaged;
    if (left - consumed < size - consumed) return rarDamaged;
    pos += size;
  }
}

int TestRarThread(std::unique_ptr<TTestRarArg> arg) {
  const std::uint8_t result = TestRar(arg->FileName);
  auto answer = std::make_unique<TRarMessageArg>();
  answer->Result = result;
  answer->FileName = arg->FileName;
  // A window that is gone, now or before it reads the answer, leaves the record to be freed here.
  platform::PostRecord(arg->Window, arg->Message, std::move(answer), result);
  return result;
}

bool StartTestRar(const std::string& fileName, platform::HWND window, platform::UINT message) {
  auto arg = std::make_shared<std::unique_ptr<TTestRarArg>>(
      std::make_unique<TTestRarArg>(TTestRarArg{fileName, window, message}));
  return platform::StartThread([arg] { TestRarThread(std::move(*arg)); }, kTestRarStackSize);
}

}  // namespace qv
