/*
 * Measures how late a precise Qt timer fires on the thread's event loop. Each tick compares the
 * time since the last sample with kTick; between Begin and End the worst lateness is kept and
 * ticks later than overMs are counted.
 */
#include "bench/support/stall_meter.h"

#include <algorithm>

namespace qvbench {
namespace {

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

// last_ starts at construction, so a sample taken before any Begin has a time to measure from.
TStallMeter::TStallMeter(double overMs) : last_(std::chrono::steady_clock::now()), overMs_(overMs) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kTick);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Sample(); });
  timer_.start();
}

void TStallMeter::Begin() {
  on_ = true;
  worst_ = 0;
  over_ = 0;
  last_ = std::chrono::steady_clock::now();
}

double TStallMeter::End() {
  // One last sample covers the stretch since the last tick, so a stall still going on at End is
  // counted.
  Sample();
  on_ = false;
  return worst_;
}

void TStallMeter::Sample() {
  const auto now = std::chrono::steady_clock::now();
  // Lateness beyond the interval: a tick that comes early gives a negative value, which never
  // raises worst_.
  const double late = Ms(now - last_) - Ms(kTick);
  last_ = now;
  // last_ moves on even when off, so the next sample measures one interval and not the time since
  // the last Begin.
  if (!on_) return;
  worst_ = std::max(worst_, late);
  if (late > overMs_) ++over_;
}

}  // namespace qvbench
