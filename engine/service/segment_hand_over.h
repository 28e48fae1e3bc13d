// The hand-over of a stream's received segments to the main window, off the receiving path.
//
// The main window accepts every run of segments itself (it writes them at their offsets, sets their map
// bits after the write and answers go on or stop), and a sent message blocks its sender until the
// handler returns. If the receiving thread sent the runs itself, the socket would sit unread while the
// main window writes. So the bytes are double-buffered: the receiving thread fills one buffer while a
// courier thread of the stream sends the other one's run and waits for its answer. The receiver only
// waits when its buffer is full and the previous run is still unanswered, which bounds the memory to two
// buffers per stream.
//
// A "stop" answer ends the stream at the next run: whatever was received beyond the refused run is
// dropped, never handed on. Runs reach the main window in order, one at a time, from one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace qv {

class TSegmentHandOver {
 public:
  // Sends `count` full segments starting at `segment` (count x segment size bytes at `data`) and returns
  // the main window's answer: true go on, false stop. Runs on the courier thread.
  using TSend = std::function<bool(std::int32_t segment, const char* data, std::int32_t length, std::int32_t count)>;

  // `batch`: at most this many full segments per run (and per buffer).
  TSegmentHandOver(std::int32_t segmentSize, std::int32_t batch, std::int32_t firstSegment, TSend send);
  // Waits for the run in flight and ends the courier.
  ~TSegmentHandOver();
  TSegmentHandOver(const TSegmentHandOver&) = delete;
  TSegmentHandOver& operator=(const TSegmentHandOver&) = delete;

  // Takes received bytes. A run leaves as soon as the courier is free; when the buffer is full the call
  // waits for the answer to the previous run. False once a run was answered stop (nothing more is taken).
  bool Take(const char* data, std::size_t size);
  // Waits until every run handed to the courier is answered; false when one was answered stop.
  bool Drain();
  // At the end of the transfer: Drain, then the full segments still held are sent from the calling
  // thread, run by run. False when a run was answered stop. Afterwards Held() is the shorter rest.
  bool Flush();

  // The received bytes not yet handed on, and the segment they start at (valid after Drain or Flush).
  std::string_view Held() const { return {buffers_[fill_].data(), filled_}; }
  std::int32_t NextSegment() const { return next_; }
  // Segments answered go on so far.
  std::int64_t Accepted();

 private:
  void HandOver(std::size_t segments);  // with mutex_ held
  void Courier();

  const std::size_t segmentSize_;
  const std::size_t batch_;
  const std::size_t capacity_;
  TSend send_;
  std::vector<char> buffers_[2];
  int fill_ = 0;            // the buffer being filled
  std::size_t filled_ = 0;  // bytes in it
  std::int32_t next_;       // first segment of the filled buffer

  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;     // a run is with the courier
  bool stopped_ = false;  // a run was answered stop
  bool quit_ = false;
  const char* runData_ = nullptr;
  std::int32_t runSegment_ = 0, runLength_ = 0, runCount_ = 0;
  std::int64_t accepted_ = 0;
  std::thread courier_;
};

}  // namespace qv
