/*
 * Asks the kernel once per thread and keeps the answer in thread-local storage.
 */
#include "engine/core/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace qv {

int CurrentThreadIdForLog() {
  thread_local const int id = static_cast<int>(::syscall(SYS_gettid));
  return id;
}

}  // namespace qv
