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

}  // namespace qv
