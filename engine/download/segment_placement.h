// Where the further streams of a premium download start: the runs of missing segments are found and
// the free stream slots spread over them, the longest share first, away from running streams.
#pragma once

#include <bitset>

#include "engine/download/file_data.h"

namespace qv {

using TSlotSet = std::bitset<256>;

// Grows `item.Slots` to `threadCount` entries (new ones idle), places idle slots into the gaps and
// returns the slots placed (those numbered 0..255) in `started`.
void CalculateThreadPositions(TFileData& item, int threadCount, TSlotSet& started);

// Where one more stream of an item starts now: the start of the longest run of missing segments that no
// stream works through, or the middle of the longest stretch a stream still has ahead of it (from its
// segment to the next stream or the end of the run), whichever leaves the new stream more to do; the
// earlier one when equal. Never on a stream's segment or the two after it. -1 when nothing is left.
std::int32_t LargestGapPosition(const TFileData& item);

}  // namespace qv
