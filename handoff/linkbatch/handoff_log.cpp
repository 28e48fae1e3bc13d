/*
 * Sends hand-off log lines to a sink that can be replaced, or, when none is set, to the platform's
 * debug output with a thread and type prefix.
 */
#include "handoff/linkbatch/handoff_protocol.h"

#include <cstdio>
#include <mutex>

#include "platform/debug_output.h"
#include "platform/process.h"

namespace qv::handoff {
namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

HandoffLogSink& Sink() {
  static HandoffLogSink sink;
  return sink;
}

}  // namespace

void SetHandoffLogSink(HandoffLogSink sink) {
  std::lock_guard guard(SinkLock());
  Sink() = std::move(sink);
}

void HandoffLog(const std::string& line) {
  HandoffLogSink sink;
  {
    std::lock_guard guard(SinkLock());
    // The sink is copied under the lock and called outside it, so a slow sink does not hold up
    // other threads and a sink that calls SetHandoffLogSink does not deadlock.
    sink = Sink();
  }
  if (sink) {
    sink(line);
    return;
  }
  if (!platform::DebugOutputWanted()) return;
  char head[64];
  std::snprintf(head, sizeof head, "ThreadId = %4d, Type = %5s: ", platform::CurrentThreadId(), "IPC");
  platform::OutputDebugString(head + line + "\n");
}

}  // namespace qv::handoff
