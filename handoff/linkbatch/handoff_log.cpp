#include "handoff/linkbatch/handoff_protocol.h"

#include <cstdio>
#include <mutex>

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
    sink = Sink();
  }
  if (sink) {
    sink(line);
    return;
  }
  std::fprintf(stderr, "ThreadId = %4d, Type = %5s: %s\n", platform::CurrentThreadId(), "IPC", line.c_str());
}

}  // namespace qv::handoff
