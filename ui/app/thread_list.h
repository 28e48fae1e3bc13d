// The loader threads that are running, as the main window learns them from KEL_THREAD_START and
// KEL_THREAD_FINISH. The close waits for this list to empty, within a bound.
#pragma once

#include <cstdint>
#include <vector>

namespace qv {

class TThreadList {
 public:
  // The close waits in steps of this length and gives up once the waited time exceeds the limit.
  static constexpr int CloseWaitStepMs = 20;
  static constexpr int CloseWaitLimitMs = 5000;

  void Add(std::uint32_t threadId) { ids_.push_back(threadId); }
  // Removes the first occurrence; an unknown identifier changes nothing.
  void Remove(std::uint32_t threadId);
  bool Empty() const { return ids_.empty(); }
  const std::vector<std::uint32_t>& Ids() const { return ids_; }

 private:
  std::vector<std::uint32_t> ids_;
};

}  // namespace qv
