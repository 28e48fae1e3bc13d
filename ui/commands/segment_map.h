// The segment map of the file-information panel: one pixel column per share of the file, blue where
// the segment under the column's centre is written, white where it is missing, gray without segments.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace qv {

// The segment shown by inner column x (1 .. width - 2): floor(N (2x - 1) / (2 (width - 2))), in 64-bit
// arithmetic so that files of millions of segments map right.
std::int64_t SegmentAtColumn(std::int64_t segmentCount, int width, int x);

struct TSegmentRun {
  int X1 = 0, X2 = 0;  // inner columns, inclusive
  bool Written = false;
};
// Neighbouring columns of the same colour as one run; empty when there is nothing to draw (no segments
// or a width below 3).
std::vector<TSegmentRun> SegmentMapRuns(const std::vector<bool>& bits, int width);

// The framed image (1-pixel black frame).
QImage DrawSegmentMap(const std::vector<bool>& bits, int width, int height);

}  // namespace qv
