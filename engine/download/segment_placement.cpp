/*
 * Chooses start segments for a file's download streams from its bitmap of written segments.
 * CollectGaps turns the bitmap into runs of missing segments. CalculateThreadPositions spreads
 * idle slots over those runs, giving each slot to the run with the largest share per stream, and
 * spaces the new starts evenly within each run. LargestGapPosition returns one position for a
 * single extra stream. Both refuse a stream's segment and the two after it.
 */
#include "engine/download/segment_placement.h"

#include <algorithm>
#include <vector>

#include "engine/log/log.h"

namespace qv {
namespace {

// One maximal run of unwritten segments, covering [Start, Start + Length).
struct TGap {
  std::int32_t Start = 0;
  std::int32_t Length = 0;
  std::int32_t Threads = 0;  // streams counted or planned in the run
  std::int32_t Placed = 0;   // streams already at a position in the run
};

// The position after the last bit counts as written, so a run that reaches the end is closed too.
// For the bits 1,0,0,1,0 this yields {1,2} and {4,1}.
std::vector<TGap> CollectGaps(const std::vector<bool>& bits) {
  std::vector<TGap> gaps;
  gaps.reserve(8);
  const auto count = static_cast<std::int32_t>(bits.size());
  std::int32_t start = -1;
  for (std::int32_t i = 0; i <= count; ++i) {
    bool written = i == count || bits[i];
    if (!written && start < 0) start = i;
    if (written && start >= 0) {
      gaps.push_back({start, i - start, 0, 0});
      start = -1;
    }
  }
  return gaps;
}

}  // namespace

void CalculateThreadPositions(TFileData& item, int threadCount, TSlotSet& started) {
  started.reset();
  auto gaps = CollectGaps(item.Bits);
  if (gaps.empty()) return;

  // A slot already inside a run counts as both planned and placed there. Idle slots (-1) fall in
  // no run, because every Start is at least 0.
  for (const TSlot& slot : item.Slots) {
    for (TGap& gap : gaps) {
      if (gap.Start <= slot.Segment && slot.Segment < gap.Start + gap.Length) {
        ++gap.Threads;
        ++gap.Placed;
        break;
      }
    }
  }

  const auto now = std::chrono::system_clock::now();
  if (threadCount > 0 && item.Slots.size() < static_cast<std::size_t>(threadCount))
    item.Slots.resize(static_cast<std::size_t>(threadCount), TSlot{-1, now});

  int freeSlots = 0;
  for (const TSlot& slot : item.Slots)
    if (slot.Segment == -1) ++freeSlots;
  if (freeSlots == 0) return;

  // Each idle slot goes to the run with the largest length per stream once it is added, and the
  // earlier run wins a tie. Take a run of 100 segments with one stream and a run of 40 with none:
  // the shares are 50 against 40, so the first run wins. The next slot sees 33 against 40, so the
  // second run wins.
  for (int n = 0; n < freeSlots; ++n) {
    TGap* best = nullptr;
    double bestShare = 0;
    for (TGap& gap : gaps) {
      double share = static_cast<double>(gap.Length) / (gap.Threads + 1);
      if (!best || share > bestShare) {
        best = &gap;
        bestShare = share;
      }
    }
    ++best->Threads;
  }

  const std::int32_t segmentCount = item.SegmentCount();
  for (std::size_t i = 0; i < item.Slots.size(); ++i) {
    if (item.Slots[i].Segment != -1) continue;
    TGap* gap = nullptr;
    for (TGap& g : gaps) {
      // The first run still short of its planned streams takes this slot.
      if (g.Threads > 0 && g.Length > 0 && g.Placed < g.Threads) {
        gap = &g;
        break;
      }
    }
    if (!gap) break;
    // 64-bit product: files of hundreds of millions of segments stay correct.
    auto candidate = static_cast<std::int32_t>(
        gap->Start + static_cast<std::int64_t>(gap->Length) * gap->Placed / gap->Threads);
    // The candidate sits at Placed/Threads of the run. For a 100-segment run at 0 with one stream
    // placed and two planned, that is 50. A refused candidate leaves the slot idle and does not
    // advance the run's count.
    bool refused = candidate < 0 || candidate >= segmentCount;
    for (const TSlot& slot : item.Slots) {
      std::int64_t s = slot.Segment;
      if (s == candidate || s + 1 == candidate || s + 2 == candidate) refused = true;
    }
    if (refused) continue;
    ++gap->Placed;
    item.Slots[i].Segment = candidate;
    item.Slots[i].Time = now;
    // Only slots 0 to 255 fit in the bitset. Later slots are still placed but are not reported.
    if (i <= 255) started.set(i);
  }
  LogFmt(LOG_ALG, item.FileId, "CalculateThreadPositions finised, Current = %s", {IntArrayToStr(item.Slots)});
}

std::int32_t LargestGapPosition(const TFileData& item) {
  std::vector<std::int32_t> streams;
  for (const TSlot& slot : item.Slots)
    if (slot.Segment >= 0) streams.push_back(slot.Segment);
  std::sort(streams.begin(), streams.end());
  auto refused = [&](std::int64_t candidate) {
    for (std::int32_t s : streams)
      if (s == candidate || s + 1 == candidate || s + 2 == candidate) return true;
    return false;
  };
  // A share must beat the best so far. A share of 0 never wins, and on a tie the earlier position
  // is kept.
  std::int32_t best = -1;
  double bestShare = 0;
  auto consider = [&](std::int64_t candidate, double share) {
    if (share > bestShare && !refused(candidate)) {
      best = static_cast<std::int32_t>(candidate);
      bestShare = share;
    }
  };
  for (const TGap& gap : CollectGaps(item.Bits)) {
    const std::int64_t end = static_cast<std::int64_t>(gap.Start) + gap.Length;
    auto first = std::lower_bound(streams.begin(), streams.end(), gap.Start);
    // The part before the first stream of the run: nobody works through it.
    const std::int64_t untaken = (first == streams.end() || *first >= end) ? end : *first;
    if (untaken > gap.Start) consider(gap.Start, static_cast<double>(untaken - gap.Start));
    for (auto it = first; it != streams.end() && *it < end; ++it) {
      const std::int64_t stop = (it + 1 != streams.end() && *(it + 1) < end) ? *(it + 1) : end;
      const std::int64_t ahead = stop - *it;
      // A stream at 10 whose stretch ends at 21 has 11 ahead. The candidate is 10 + 6 = 16 with
      // share 5, the part the new stream would take over.
      consider(*it + (ahead + 1) / 2, static_cast<double>(ahead / 2));
    }
  }
  return best;
}

}  // namespace qv
