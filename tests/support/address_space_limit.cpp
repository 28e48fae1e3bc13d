#include "support/address_space_limit.h"

#include <fstream>
#include <string>

namespace qvtest {
namespace {

// What the process maps now, in bytes (VmSize, which the kernel counts against RLIMIT_AS); 0 when unknown.
rlim_t MappedNow() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      unsigned long long kib = 0;
      status >> kib;
      return static_cast<rlim_t>(kib) * 1024;
    }
    std::getline(status, key);
  }
  return 0;
}

}  // namespace

TAddressSpaceLimit::TAddressSpaceLimit(std::size_t headroom) {
  if (::getrlimit(RLIMIT_AS, &saved_) != 0) return;
  const rlim_t mapped = MappedNow();
  if (mapped == 0) return;
  rlimit limit = saved_;
  limit.rlim_cur = mapped + headroom;
  if (saved_.rlim_max != RLIM_INFINITY && limit.rlim_cur > saved_.rlim_max) return;
  active_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
}

TAddressSpaceLimit::~TAddressSpaceLimit() {
  if (active_) ::setrlimit(RLIMIT_AS, &saved_);
}

}  // namespace qvtest
