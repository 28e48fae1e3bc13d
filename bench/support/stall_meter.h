// The user-interface thread's lateness, measured by a timer on that thread: a 5 ms timer that notes how
// much later than due each of its turns came. Its turns are also the only moments it can look, so End()
// counts the stretch since its last turn too: a benchmark that notices its end in some other handler
// (the last slice of a job, a watch timer) would otherwise miss the pause just before.
#pragma once

#include <QTimer>
#include <chrono>

namespace qvbench {

class TStallMeter {
 public:
  // `overMs`: stalls longer than this are counted.
  explicit TStallMeter(double overMs = 100);
  TStallMeter(const TStallMeter&) = delete;
  TStallMeter& operator=(const TStallMeter&) = delete;

  // Starts a measurement (the timer runs from construction on, so its first turn is no start-up cost).
  void Begin();
  // Ends it, the stretch since the timer's last turn included; the longest stall in ms.
  double End();
  double WorstMs() const { return worst_; }
  int StallsOver() const { return over_; }

  static constexpr std::chrono::milliseconds kTick{5};

 private:
  void Sample();

  QTimer timer_;
  std::chrono::steady_clock::time_point last_;
  double overMs_;
  bool on_ = false;
  double worst_ = 0;
  int over_ = 0;
};

}  // namespace qvbench
