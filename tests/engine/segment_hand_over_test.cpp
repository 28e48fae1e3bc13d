// The double-buffered hand-over between a stream's receiving thread and the main window: runs arrive
// whole, in order and byte-identical whatever the chunking; receiving goes on while a run is being
// written; a stop ends the stream at the next run and nothing received after it is handed on.
#include "engine/service/segment_hand_over.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kSeg = 4096;

using qvtest::RandomBytes;

struct Run {
  std::int32_t segment, length, count;
  std::string bytes;
};

// The main window's side: records every run; answers go on until `stopAfter` runs were taken.
struct Window {
  std::mutex mutex;
  std::vector<Run> runs;
  int stopAfter = -1;
  std::thread::id courier;

  qv::TSegmentHandOver::TSend Send() {
    return [this](std::int32_t segment, const char* data, std::int32_t length, std::int32_t count) {
      std::lock_guard lock(mutex);
      runs.push_back({segment, length, count, std::string(data, static_cast<std::size_t>(length))});
      return stopAfter < 0 || static_cast<int>(runs.size()) < stopAfter;
    };
  }
};

TEST(SegmentHandOver, RunsAreWholeOrderedAndByteIdenticalForAnyChunking) {
  // Chunk sizes around the segment and the buffer size; the total is not a multiple of the segment.
  const std::vector<std::size_t> chunks = {1, 100, kSeg - 1, kSeg, kSeg + 1, 3 * kSeg + 5, 16 * kSeg, 70 * kSeg + 3};
  const std::string source = RandomBytes(200 * kSeg + 1234, 7);
  for (std::size_t chunk : chunks) {
    for (std::int32_t batch : {1, 8}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + ", batch " + std::to_string(batch));
      Window w;
      std::string rest;
      {
        qv::TSegmentHandOver h(kSeg, batch, 5, w.Send());
        for (std::size_t at = 0; at < source.size(); at += chunk)
          ASSERT_TRUE(h.Take(source.data() + at, std::min(chunk, source.size() - at)));
        ASSERT_TRUE(h.Flush());
        rest = std::string(h.Held());
        EXPECT_EQ(h.NextSegment(), 5 + static_cast<std::int32_t>(source.size() / kSeg));
        EXPECT_EQ(h.Accepted(), static_cast<std::int64_t>(source.size() / kSeg));
      }
      std::string joined;
      std::int32_t expected = 5;
      for (const auto& r : w.runs) {
        EXPECT_EQ(r.segment, expected);
        EXPECT_GE(r.count, 1);
        EXPECT_LE(r.count, batch);
        EXPECT_EQ(r.length, r.count * kSeg);
        expected += r.count;
        joined += r.bytes;
      }
      EXPECT_EQ(joined + rest, source);
      EXPECT_EQ(rest.size(), source.size() % kSeg);
    }
  }
}

TEST(SegmentHandOver, ReceivingGoesOnWhileARunIsWrittenAndStopsAtTwoBuffers) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> sent{0};
  constexpr std::int32_t kBatch = 4;
  qv::TSegmentHandOver h(kSeg, kBatch, 0, [&](std::int32_t, const char*, std::int32_t, std::int32_t count) {
    sent += count;
    released.wait();  // the main window is busy writing
    return true;
  });
  const std::string bytes = RandomBytes(kSeg, 1);
  // The first segment leaves at once; the next four fill the second buffer without waiting.
  for (int i = 0; i < 1 + kBatch; ++i) ASSERT_TRUE(h.Take(bytes.data(), bytes.size()));
  // A sixth one has no room until the first run is answered.
  auto blocked = std::async(std::launch::async, [&] { return h.Take(bytes.data(), bytes.size()); });
  EXPECT_EQ(blocked.wait_for(200ms), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(blocked.get());
  EXPECT_TRUE(h.Flush());
  EXPECT_EQ(sent.load(), 2 + kBatch);
}

TEST(SegmentHandOver, SegmentsThatCameDuringARunLeaveWhenItIsAnsweredWithoutWaitingForMoreBytes) {
  // A server that sends in bursts may send nothing after them for a while: what is already here must
  // not wait for the next bytes.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::condition_variable changed;
  int sent = 0;
  qv::TSegmentHandOver h(kSeg, 4, 0, [&](std::int32_t, const char*, std::int32_t, std::int32_t count) {
    released.wait();
    std::lock_guard lock(mutex);
    sent += count;
    changed.notify_all();
    return true;
  });
  const std::string bytes = RandomBytes(3 * kSeg, 5);
  ASSERT_TRUE(h.Take(bytes.data(), kSeg));           // leaves at once and is held by the window
  ASSERT_TRUE(h.Take(bytes.data() + kSeg, 2 * kSeg));  // waits in the other buffer
  release.set_value();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return sent == 3; }));
}

TEST(SegmentHandOver, StopEndsTheStreamAndNothingAfterItIsHandedOn) {
  const std::string source = RandomBytes(64 * kSeg, 3);
  Window w;
  w.stopAfter = 2;
  bool refused = false;
  {
    qv::TSegmentHandOver h(kSeg, 2, 0, w.Send());
    for (std::size_t at = 0; at < source.size() && !refused; at += kSeg) refused = !h.Take(source.data() + at, kSeg);
    EXPECT_FALSE(h.Drain());
    EXPECT_FALSE(h.Flush());
    EXPECT_FALSE(h.Take(source.data(), kSeg));
  }
  EXPECT_TRUE(refused);
  ASSERT_EQ(w.runs.size(), 2u);
  EXPECT_EQ(w.runs[1].segment, w.runs[0].count);  // the refused run is the second, nothing came after it
}

TEST(SegmentHandOver, ADestroyedHandOverAnswersTheRunInFlightFirst) {
  Window w;
  const std::string bytes = RandomBytes(2 * kSeg, 4);
  {
    qv::TSegmentHandOver h(kSeg, 8, 0, w.Send());
    ASSERT_TRUE(h.Take(bytes.data(), bytes.size()));
  }
  ASSERT_EQ(w.runs.size(), 1u);
  EXPECT_EQ(w.runs[0].bytes, bytes);
}

}  // namespace
