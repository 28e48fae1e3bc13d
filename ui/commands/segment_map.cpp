/*
 * Maps a bit per segment onto the pixel columns of a framed strip. SegmentAtColumn picks the
 * segment under each inner column, SegmentMapRuns merges neighbouring columns of the same state
 * into runs, and DrawSegmentMap fills each run blue or white inside a gray image with a black
 * frame.
 */
#include "ui/commands/segment_map.h"

#include <QPainter>

namespace qv {

std::int64_t SegmentAtColumn(std::int64_t segmentCount, int width, int x) {
  if (width < 3) return 0;
  const std::int64_t inner = width - 2;
  // The column centre is x - 0.5, scaled by N / inner and truncated; e.g. N = 10, width = 12
  // (inner 10): x = 1 gives 10 * 1 / 20 = 0, x = 10 gives 10 * 19 / 20 = 9.
  return segmentCount * (2 * static_cast<std::int64_t>(x) - 1) / (2 * inner);
}

std::vector<TSegmentRun> SegmentMapRuns(const std::vector<bool>& bits, int width) {
  std::vector<TSegmentRun> runs;
  if (bits.empty() || width < 3) return runs;
  const auto n = static_cast<std::int64_t>(bits.size());
  for (int x = 1; x <= width - 2; ++x) {
    std::int64_t s = SegmentAtColumn(n, width, x);
    if (s >= n) s = n - 1;
    const bool written = bits[static_cast<std::size_t>(s)];
    // Columns come in increasing order, so a run only grows while the state stays the same.
    if (!runs.empty() && runs.back().Written == written && runs.back().X2 == x - 1)
      runs.back().X2 = x;
    else
      runs.push_back({x, x, written});
  }
  return runs;
}

QImage DrawSegmentMap(const std::vector<bool>& bits, int width, int height) {
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  // The gray stays visible when the image is too small to draw in, and in the columns left of and
  // right of the runs.
  image.fill(QColor(128, 128, 128));
  if (width < 3 || height < 3) return image;
  QPainter p(&image);
  const int inner = height - 2;
  for (const auto& run : SegmentMapRuns(bits, width))
    p.fillRect(run.X1, 1, run.X2 - run.X1 + 1, inner, run.Written ? QColor(Qt::blue) : QColor(Qt::white));
  p.setPen(Qt::black);
  // Drawn last, so the frame sits on the outermost pixels over any fill.
  p.drawRect(0, 0, width - 1, height - 1);
  return image;
}

}  // namespace qv
