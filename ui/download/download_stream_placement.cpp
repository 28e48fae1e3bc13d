// Placing an item's streams on its missing segments, and their staggered starts.
#include <algorithm>

#include "engine/core/closing_flag.h"
#include "engine/download/segment_placement.h"
#include "engine/log/log.h"
#include "ui/download/download_controller_internal.h"

namespace qv {

using namespace download_detail;

namespace {

// A direct stream needs the item's reserved file and the link a page walk chose; without either only a
// new page walk can go on.
bool CanStreamDirect(const TFileData& item) { return item.QvFile && item.FileHandle != -1 && !item.BaseUrl.empty(); }

}  // namespace

void TDownloadController::StartStreams(TFileData& item, int threads, bool staggered) {
  if (!loader_ || IsFinishing(item.FileId)) return;
  if (!IsVexa()) {
    LogFmt(LOG_REST, item.FileId, "Attempt to run extra threads... %s", {IntArrayToStr(item.Slots)});
    if (RunningStreams(item) != 0) return;
    StartSingleStream(item);
    return;
  }
  if (!CanStreamDirect(item)) {
    if (RunningStreams(item) == 0) StartDownload(item);
    return;
  }
  // Idle slots above the wanted count are dropped, so a lowered stream count is not filled up again.
  while (static_cast<int>(item.Slots.size()) > std::max(threads, 1) && item.Slots.back().Segment < 0)
    item.Slots.pop_back();
  if (RunningStreams(item) >= threads) return;
  if (!staggered || StreamStagger.count() <= 0) {
    PlaceAndStartStreams(item, threads);
    return;
  }
  // Slot i starts i x StreamStagger from now; until then it holds no segment.
  if (static_cast<int>(item.Slots.size()) < threads) item.Slots.resize(static_cast<std::size_t>(threads), TSlot{-1, Now()});
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < item.Slots.size(); ++i) {
    if (item.Slots[i].Segment != -1) continue;
    item.Slots[i].Segment = kSlotWaiting;
    waitingSlots_.push_back({item.FileId, item.Generation, static_cast<std::int32_t>(i),
                             now + StreamStagger * static_cast<int>(i)});
  }
  UpdateThreadCount(item);
  StartDueStreams();
}

void TDownloadController::StartDueStreams() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<TWaitingSlot> due;
  auto late = std::stable_partition(waitingSlots_.begin(), waitingSlots_.end(),
                                    [&](const TWaitingSlot& w) { return w.Due > now; });
  due.assign(std::make_move_iterator(late), std::make_move_iterator(waitingSlots_.end()));
  waitingSlots_.erase(late, waitingSlots_.end());
  for (const TWaitingSlot& w : due) {
    if (IsClosing()) break;
    TFileData* item = manager_.FindById(w.FileId);
    // A slot of an earlier start, a paused, finished or gone item, or a slot taken meanwhile: not ours.
    if (!item || item->Generation != w.Generation || w.Slot < 0 ||
        static_cast<std::size_t>(w.Slot) >= item->Slots.size() || item->Slots[w.Slot].Segment != kSlotWaiting)
      continue;
    item->Slots[w.Slot].Segment = -1;
    const std::int32_t first = item->State == fsDownloading && IsVexa() && w.Slot < preferences_.ThreadPerFile &&
                                       loader_ && CanStreamDirect(*item)
                                   ? LargestGapPosition(*item)
                                   : -1;
    if (first >= 0) item->Slots[w.Slot] = TSlot{first, Now()};
    UpdateThreadCount(*item);
    LogFmt(LOG_ALG, item->FileId, "Staggered slot %d starts at %d, Current = %s",
           {w.Slot, first, IntArrayToStr(item->Slots)});
    if (first >= 0)
      loader_->DownloadDirect(item->FileId, item->BaseUrl, first, item->SegmentSize, 0, w.Slot, item->Generation,
                              item->FileSize);
  }
  ArmStaggerTimer();
}

void TDownloadController::ArmStaggerTimer() {
  if (!staggerWindow_) return;
  if (waitingSlots_.empty()) {
    platform::KillTimer(staggerWindow_, kStaggerTimer);
    return;
  }
  auto next = waitingSlots_.front().Due;
  for (const auto& w : waitingSlots_) next = std::min(next, w.Due);
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
  platform::SetTimer(staggerWindow_, kStaggerTimer, std::max(wait, std::chrono::milliseconds(1)));
}

void TDownloadController::PlaceAndStartStreams(TFileData& item, int threads) {
  TSlotSet started;
  CalculateThreadPositions(item, threads, started);
  UpdateThreadCount(item);
  for (std::size_t i = 0; i < started.size() && i < item.Slots.size(); ++i) {
    if (!started.test(i)) continue;
    loader_->DownloadDirect(item.FileId, item.BaseUrl, item.Slots[i].Segment, item.SegmentSize, 0,
                            static_cast<std::int32_t>(i), item.Generation, item.FileSize);
  }
  // The placement keeps new streams off the first two segments while a slot is free; with no stream
  // holding data, one free slot takes the first missing segment.
  const bool anyHolds =
      std::any_of(item.Slots.begin(), item.Slots.end(), [](const TSlot& slot) { return slot.Segment >= 0; });
  if (anyHolds) return;
  for (std::size_t i = 0; i < item.Slots.size(); ++i) {
    if (item.Slots[i].Segment != -1) continue;
    const std::int32_t first = item.FirstMissingSegment();
    if (first < 0) return;
    item.Slots[i] = TSlot{first, TDateTime{}};
    UpdateThreadCount(item);
    loader_->DownloadDirect(item.FileId, item.BaseUrl, first, item.SegmentSize, 0, static_cast<std::int32_t>(i),
                            item.Generation, item.FileSize);
    return;
  }
  if (RunningStreams(item) == 0) StartSingleStream(item);
}

void TDownloadController::StartSingleStream(TFileData& item) {
  if (!CanStreamDirect(item)) {
    // Nothing reserved yet (the first start failed while offline), or no link known: the page walk
    // starts again.
    StartDownload(item);
    return;
  }
  const std::int32_t first = item.FirstMissingSegment();
  if (first < 0) return;
  item.Slots.assign(1, TSlot{first, TDateTime{}});
  UpdateThreadCount(item);
  loader_->DownloadDirect(item.FileId, item.BaseUrl, first, item.SegmentSize, 0, 0, item.Generation, item.FileSize);
}

}  // namespace qv
