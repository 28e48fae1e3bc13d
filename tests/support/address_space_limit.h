// A real shortage of address space for a few calls of a test: this process may map only a little more
// than it has mapped already, so a larger mapping fails with ENOMEM as it would on a machine whose memory
// has run out. Nothing in the program is replaced. The other threads of the process must not map more
// than the headroom while the limit holds.
#pragma once

#include <cstddef>
#include <sys/resource.h>

namespace qvtest {

class TAddressSpaceLimit {
 public:
  // Sets the soft limit to what the process maps now plus `headroom` bytes.
  explicit TAddressSpaceLimit(std::size_t headroom);
  // The earlier limit again.
  ~TAddressSpaceLimit();
  TAddressSpaceLimit(const TAddressSpaceLimit&) = delete;
  TAddressSpaceLimit& operator=(const TAddressSpaceLimit&) = delete;

  // False when the limit could not be set (the test cannot run as meant).
  bool Active() const { return active_; }

 private:
  rlimit saved_{};
  bool active_ = false;
};

}  // namespace qvtest
