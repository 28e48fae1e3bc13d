/*
 * Counts the bytes written through each descriptor on the writing thread. Every kickBytes it
 * queues a duplicated descriptor for a worker thread, which runs the sync callback on it with the
 * lock released.
 */
#include "engine/download/write_behind.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace qv {
namespace {

void SyncData(int fd) {
  // A failure here only leaves more for the fsync that finishes the file, which reports its own.
  (void)::fdatasync(fd);
}

}  // namespace

// thread_ is declared last, so Run starts only after the limit, the callback and the queue exist.
TWriteBehind::TWriteBehind(std::int64_t kickBytes, TSync sync)
    : kickBytes_(kickBytes > 0 ? kickBytes : kDefaultKickBytes),
      sync_(sync ? std::move(sync) : TSync(&SyncData)),
      thread_([this] { Run(); }) {}

TWriteBehind::~TWriteBehind() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    waiting_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

void TWriteBehind::Wrote(int fd, std::int64_t bytes) {
  if (fd < 0 || bytes <= 0) return;
  std::int64_t& gathered = gathered_[fd];
  gathered += bytes;
  if (gathered < kickBytes_) return;
  // The count restarts even when the request below is dropped, so the next request comes only
  // after another kickBytes.
  gathered = 0;
  {
    std::lock_guard lock(mutex_);
    if (stop_ || waiting_.size() >= kMaxWaiting) return;
    if (std::any_of(waiting_.begin(), waiting_.end(), [fd](const TRequest& r) { return r.Original == fd; })) return;
    TUniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.Valid()) return;
    waiting_.push_back({fd, std::move(copy)});
  }
  wake_.notify_one();
}

void TWriteBehind::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
    if (stop_) return;
    TUniqueFd fd = std::move(waiting_.front().Fd);
    waiting_.pop_front();
    lock.unlock();
    // The lock is released during the sync, so Wrote never waits behind the disk.
    sync_(fd.Get());
    fd.Reset();
    lock.lock();
  }
}

}  // namespace qv
