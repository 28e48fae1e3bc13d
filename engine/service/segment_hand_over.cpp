#include "engine/service/segment_hand_over.h"

#include <algorithm>
#include <cstring>

namespace qv {

TSegmentHandOver::TSegmentHandOver(std::int32_t segmentSize, std::int32_t batch, std::int32_t firstSegment,
                                   TSend send)
    : segmentSize_(static_cast<std::size_t>(std::max(segmentSize, 1))),
      batch_(static_cast<std::size_t>(std::max(batch, 1))),
      capacity_(segmentSize_ * batch_),
      send_(std::move(send)),
      next_(firstSegment) {
  buffers_[0].resize(capacity_);
  buffers_[1].resize(capacity_);
}

TSegmentHandOver::~TSegmentHandOver() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (courier_.joinable()) courier_.join();
}

bool TSegmentHandOver::Take(const char* data, std::size_t size) {
  // The copy is made under the lock: the courier may hand the full segments of the filling buffer on
  // itself when it finishes a run.
  std::unique_lock lock(mutex_);
  while (size > 0) {
    if (stopped_) return false;
    if (filled_ == capacity_) {
      // No room left: the run in flight must be answered before this buffer can go.
      changed_.wait(lock, [&] { return !busy_ || stopped_ || filled_ < capacity_; });
      if (stopped_) return false;
      if (!busy_ && filled_ == capacity_) HandOver(filled_ / segmentSize_);
      continue;
    }
    const std::size_t n = std::min(capacity_ - filled_, size);
    std::memcpy(buffers_[fill_].data() + filled_, data, n);
    filled_ += n;
    data += n;
    size -= n;
    // While the courier is busy the buffer keeps filling, so receiving overlaps writing.
    if (!busy_ && filled_ >= segmentSize_) HandOver(filled_ / segmentSize_);
  }
  return !stopped_;
}

void TSegmentHandOver::HandOver(std::size_t segments) {
  char* run = buffers_[fill_].data();
  const std::size_t bytes = segments * segmentSize_;
  const std::size_t rest = filled_ - bytes;
  // The other buffer is free (its run was answered): the rest below one segment moves over to it.
  std::memcpy(buffers_[1 - fill_].data(), run + bytes, rest);
  runData_ = run;
  runSegment_ = next_;
  runLength_ = static_cast<std::int32_t>(bytes);
  runCount_ = static_cast<std::int32_t>(segments);
  busy_ = true;
  fill_ = 1 - fill_;
  filled_ = rest;
  next_ += static_cast<std::int32_t>(segments);
  if (!courier_.joinable()) courier_ = std::thread([this] { Courier(); });
  changed_.notify_all();
}

void TSegmentHandOver::Courier() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return quit_ || runData_ != nullptr; });
    if (runData_ == nullptr) return;
    const char* data = runData_;
    const std::int32_t segment = runSegment_, length = runLength_, count = runCount_;
    lock.unlock();
    bool goOn = false;
    try {
      goOn = send_(segment, data, length, count);
    } catch (...) {
      goOn = false;  // a run that could not be handed over ends the stream like a stop
    }
    lock.lock();
    runData_ = nullptr;
    busy_ = false;
    if (goOn)
      accepted_ += count;
    else
      stopped_ = true;
    // Full segments that arrived meanwhile leave now, not when the next bytes come in: a server that
    // sends in bursts may send nothing for a while.
    if (!stopped_ && filled_ >= segmentSize_) HandOver(filled_ / segmentSize_);
    changed_.notify_all();
  }
}

bool TSegmentHandOver::Drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  return !stopped_;
}

bool TSegmentHandOver::Flush() {
  if (!Drain()) return false;
  char* buf = buffers_[fill_].data();
  std::size_t offset = 0;
  while (filled_ - offset >= segmentSize_) {
    const std::size_t segments = std::min((filled_ - offset) / segmentSize_, batch_);
    const std::size_t bytes = segments * segmentSize_;
    const bool goOn = send_(next_, buf + offset, static_cast<std::int32_t>(bytes), static_cast<std::int32_t>(segments));
    std::lock_guard lock(mutex_);
    if (!goOn) {
      stopped_ = true;
      return false;
    }
    accepted_ += static_cast<std::int64_t>(segments);
    offset += bytes;
    next_ += static_cast<std::int32_t>(segments);
  }
  std::memmove(buf, buf + offset, filled_ - offset);
  filled_ -= offset;
  return true;
}

std::int64_t TSegmentHandOver::Accepted() {
  std::lock_guard lock(mutex_);
  return accepted_;
}

}  // namespace qv
