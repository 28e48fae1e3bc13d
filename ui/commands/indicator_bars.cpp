#include "ui/commands/indicator_bars.h"

#include <cmath>

namespace qv {

void TIndicatorBars::AddSample(double speed) {
  samples_[position_] = speed;
  position_ = (position_ + 1) % kSamples;
}

int TIndicatorBars::BarHeight(double sample, double scale) {
  if (!(sample > 0)) return 0;
  if (sample > scale) return kFullBar;
  // Halves round to even, as the original graph did.
  return static_cast<int>(std::nearbyint(sample * 20 / scale)) + 1;
}

bool TIndicatorBars::Step(std::vector<int>& heights) {
  heights.assign(kSamples, 0);
  int count = 0;
  double largest = 0;
  for (double s : samples_)
    if (s >= 0) {
      ++count;
      if (s > largest) largest = s;
    }
  if (count == 0) return false;
  // Bars first, on the scale the samples were taken against: a sample above it fills its bar.
  for (int i = 0; i < kSamples; ++i) heights[i] = BarHeight(samples_[(position_ + i) % kSamples], scale_);
  if (largest > scale_) {
    scale_ *= 1.1;
    return true;
  }
  if (2 * largest < scale_ && scale_ * 0.909 > kScaleFloor) {
    scale_ *= 0.909;
    return true;
  }
  return false;
}

}  // namespace qv
