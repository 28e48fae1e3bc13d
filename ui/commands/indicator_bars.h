// The drop indicator's speed graph without its window: a ring of 42 samples of the total download
// speed and the scale that one full bar stands for, which follows the samples by 10 % steps.
#pragma once

#include <array>
#include <vector>

namespace qv {

class TIndicatorBars {
 public:
  static constexpr int kSamples = 42;
  static constexpr double kInitialScale = 102400;
  // The scale never shrinks to this or below.
  static constexpr double kScaleFloor = 1024;
  static constexpr int kFullBar = 21;

  // Writes a sample (bytes per second; negative: none) at the ring position and advances it.
  void AddSample(double speed);
  // One redraw's step: the bar heights, oldest first (0 where no bar), drawn with the scale as it
  // stood, then the scale's step for the next redraw (up when a sample exceeds it, down when twice the
  // largest stays below it). Returns whether the scale changed.
  bool Step(std::vector<int>& heights);
  double Scale() const { return scale_; }
  void SetScale(double scale) { scale_ = scale; }
  int Position() const { return position_; }

  // The height of one sample's bar on a scale.
  static int BarHeight(double sample, double scale);

 private:
  std::array<double, kSamples> samples_ = [] {
    std::array<double, kSamples> a{};
    a.fill(-1);
    return a;
  }();
  int position_ = 0;
  double scale_ = kInitialScale;
};

}  // namespace qv
