/*
 * Keeps the identifiers of running loader threads, dropping one on removal.
 */
#include "ui/app/thread_list.h"

#include <algorithm>

namespace qv {

void TThreadList::Remove(std::uint32_t threadId) {
  auto it = std::find(ids_.begin(), ids_.end(), threadId);
  if (it != ids_.end()) ids_.erase(it);
}

}  // namespace qv
