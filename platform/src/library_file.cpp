#include "platform/library_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/env.h"

namespace platform {
namespace {

using TEhdr = ElfW(Ehdr);
using TPhdr = ElfW(Phdr);

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// offset + count * unit fits within size, without overflow.
bool Fits(std::uint64_t offset, std::uint64_t count, std::uint64_t unit, std::uint64_t size) {
  if (offset > size) return false;
  if (unit != 0 && count > (size - offset) / unit) return false;
  return true;
}

constexpr unsigned char kNativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kNativeData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

}  // namespace

std::optional<std::string> SharedLibraryFault(const std::string& path) {
  const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return path + ": " + std::strerror(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  const auto size = static_cast<std::uint64_t>(st.st_size);

  TEhdr header{};
  if (size < sizeof header || !ReadAt(fd.get(), &header, sizeof header, 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    return path + " is not a shared library (no ELF header)";
  }
  if (header.e_ident[EI_CLASS] != kNativeClass || header.e_ident[EI_DATA] != kNativeData) {
    return path + " is a library for another kind of machine";
  }
  if (header.e_type != ET_DYN) return path + " is not a shared library";
  if (header.e_phnum == 0 || header.e_phentsize != sizeof(TPhdr)) {
    return path + " is damaged: its program header table is missing or malformed";
  }
  const auto cutShort = [&](std::uint64_t needed) {
    return path + " is cut short: the file has " + std::to_string(size) + " bytes, its header describes at least " +
           std::to_string(needed);
  };
  if (!Fits(header.e_phoff, header.e_phnum, sizeof(TPhdr), size)) {
    return cutShort(header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(TPhdr));
  }
  std::vector<TPhdr> segments(header.e_phnum);
  if (!ReadAt(fd.get(), segments.data(), segments.size() * sizeof(TPhdr), header.e_phoff)) {
    return path + " cannot be read";
  }
  for (const TPhdr& segment : segments) {
    // Every byte the loader maps from the file, and the dynamic section it reads, must be there.
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC && segment.p_type != PT_INTERP) continue;
    if (!Fits(segment.p_offset, segment.p_filesz, 1, size)) return cutShort(segment.p_offset + segment.p_filesz);
  }
  if (header.e_shnum != 0 && !Fits(header.e_shoff, header.e_shnum, header.e_shentsize, size)) {
    return cutShort(header.e_shoff + std::uint64_t{header.e_shnum} * header.e_shentsize);
  }
  return std::nullopt;
}

void* OpenSharedLibrary(const std::string& given, std::string* error) {
  // A bare name would be searched on the loader's path: a component is always named by its file.
  const std::string path = given.find('/') == std::string::npos ? "./" + given : given;
  if (auto fault = SharedLibraryFault(path)) {
    if (error) *error = std::move(*fault);
    return nullptr;
  }
  // Its code runs as this user: only a library that nobody else may change, in folders nobody else may
  // change (a folder named by a variable that su or sudo -E carried over may be another user's).
  if (auto refused = TrustedFileRefusal(path)) {
    if (error) *error = std::move(*refused);
    return nullptr;
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && error) {
    const char* why = ::dlerror();
    *error = why ? why : "cannot load " + path;
  }
  return handle;
}

}  // namespace platform
