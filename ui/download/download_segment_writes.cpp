// Received segments written into the partial file, and whether their stream goes on or stops.
#include <algorithm>

#include "engine/core/closing_flag.h"
#include "engine/core/sys_error.h"
#include "engine/core/texts.h"
#include "engine/download/file_moves.h"
#include "engine/log/error_log.h"
#include "engine/log/log.h"
#include "ui/download/download_controller_internal.h"

namespace qv {

using namespace download_detail;

LRESULT TDownloadController::KelDownload(const TDownloadInfo& info) {
  if (IsClosing()) return kStop;
  TFileData* found = manager_.FindById(info.FileId);
  if (!found) return kStop;
  TFileData& item = *found;
  // A stream of an earlier start: stopped, and kept away from the slots and counts of this one.
  if (info.Generation != item.Generation) return kStop;
  const bool slotInside = info.Slot >= 0 && static_cast<std::size_t>(info.Slot) < item.Slots.size();
  if (slotInside) item.Slots[info.Slot].Time = Now();

  LRESULT answer = kStop;
  bool ruleStop = false;
  if (item.State == fsDownloading) {
    if (!info.ErrorText.empty()) {
      AddErrorFmt(ERR_DOWNLOAD, "KEL_DOWNLOAD receive error %s", {info.ErrorText});
    } else if (!slotInside || item.Slots[info.Slot].Segment != info.Segment) {
      // Not the segment this slot's stream was placed on: not ours to write.
      LogFmt(LOG_NEWSEG, item.FileId, "Segment %d from slot %d does not belong to it", {info.Segment, info.Slot});
    } else {
      NoteActivity();
      if (item.RenewalCount > 0) --item.RenewalCount;
      answer = WriteSegment(item, info);
      // A stop after a written segment is the continue rule's, not a failure.
      ruleStop = answer == kStop && item.State == fsDownloading && info.Segment >= 0 &&
                 info.Segment < item.SegmentCount() &&
                 item.Bits[info.Segment];
    }
  } else if (item.State == fsStarting && !info.ErrorText.empty()) {
    AddErrorFmt(ERR_DOWNLOAD, "KEL_DOWNLOAD receive error %s", {info.ErrorText});
    if (slotInside) item.Slots[info.Slot].Segment = -1;
    Fail(item, info.ErrorText);
  }
  if (answer == kStop) StreamStopped(item, info, ruleStop);
  return answer;
}

LRESULT TDownloadController::WriteSegment(TFileData& item, const TDownloadInfo& info) {
  TSlot& slot = item.Slots[info.Slot];
  const std::int32_t count = item.SegmentCount();
  const std::int32_t segment = info.Segment;
  const std::int32_t run = std::max(info.Count, 1);
  if (segment < 0 || segment >= count || item.SegmentSize <= 0 || item.FileHandle == -1) {
    AddErrorFmt(ERR_FILE_IO, "Id=%s KEL_DOWNLOAD: segment %d outside the file's %d segments",
                {item.FileId, segment, count});
    slot.Segment = -1;
    return kStop;
  }
  const std::int64_t offset = static_cast<std::int64_t>(segment) * item.SegmentSize;
  // One segment: a full one, or the file's short last one. A run: full segments only.
  const std::int64_t expected = run == 1 ? std::min<std::int64_t>(item.SegmentSize, item.FileSize - offset)
                                         : static_cast<std::int64_t>(run) * item.SegmentSize;
  if (offset + info.Length > item.FileSize) {
    AddErrorFmt(ERR_FILE_IO, "BUG overflow: WasRead=%d, FileSize=%d, Segment=%d", {info.Length, item.FileSize, segment});
    LogFmt(LOG_NEWSEG, item.FileId, "BUG overflow: WasRead=%d, FileSize=%d, Segment=%d",
           {info.Length, item.FileSize, segment});
    slot.Segment = -1;
    return kStop;
  }
  if (info.Length != expected || info.Data == nullptr) {
    // A short segment is only the file's last one; anywhere else it would leave a hole marked done.
    LogFmt(LOG_NEWSEG, item.FileId, "Short segment refused: Length=%d, Segment=%d, expected %d",
           {info.Length, segment, expected});
    slot.Segment = -1;
    return kStop;
  }
  // The continue rule, segment by segment: the run is taken up to the first segment the stream may
  // not go on into (written, or held by another stream, or the slot is above the stream count).
  auto mayGoOn = [&](std::int32_t next) {
    return item.State == fsDownloading && info.Slot < preferences_.ThreadPerFile && IsSegmentFree(item, next);
  };
  std::int32_t taken = 1;
  while (taken < run && mayGoOn(segment + taken)) ++taken;
  const std::int64_t bytes = run == 1 ? info.Length : static_cast<std::int64_t>(taken) * item.SegmentSize;
  int error = 0;
  if (!WriteAllAt(item.FileHandle, info.Data, static_cast<std::size_t>(bytes), offset, error)) {
    AddErrorFmt(ERR_FILE_IO, "Id=%s KEL_DOWNLOAD handler WriteFiler() fails: error %d (%s)",
                {item.FileId, error, SysErrorText(error)});
    slot.Segment = -1;
    FatalFileError(item, TextFmt("SFileIoError", {error, SysErrorText(error)}));
    return kStop;
  }
  writeBehind_.Wrote(item.FileHandle, bytes);
  for (std::int32_t i = 0; i < taken; ++i) item.MarkSegmentDone(segment + i);
  item.AddReceived(static_cast<std::int32_t>(bytes));
  if (item.DoneSegments == count) {
    slot.Segment = -1;
    CompleteDownload(item);
    return kStop;
  }
  const std::int32_t next = segment + taken;
  if (taken == run && mayGoOn(next)) {
    slot.Segment = next;
    slot.Time = Now();
    return kGoOn;
  }
  slot.Segment = -1;
  return kStop;
}

void TDownloadController::StreamStopped(TFileData& item, const TDownloadInfo& info, bool ruleStop) {
  if (info.Slot >= 0 && static_cast<std::size_t>(info.Slot) < item.Slots.size()) item.Slots[info.Slot].Segment = -1;
  UpdateThreadCount(item);
  if (item.State != fsStarting && item.State != fsDownloading) return;
  if (IsFinishing(item.FileId)) return;  // every segment is in; the file is being finished
  if (ruleStop) {
    // The stream met written or held data; the missing rest gets streams at once, not after a rest.
    if (item.FirstMissingSegment() >= 0 && (IsVexa() || item.ThreadCount == 0))
      StartStreams(item, preferences_.ThreadPerFile, false);
  }
  if (item.ThreadCount > 0) return;
  ++item.RenewalCount;
  if (item.RenewalCount > 5) {
    item.RenewalCount = 0;
    Fail(item, info.ErrorText);
    return;
  }
  item.RestCycle = 2 << item.RenewalCount;  // 4, 8, 16, 32, 64
  LogFmt(LOG_REST, item.FileId, "REST! RenewalCount = %d, RestCycle = %d", {item.RenewalCount, item.RestCycle});
}

void TDownloadController::FatalFileError(TFileData& item, const std::string& text) {
  Fail(item, text);
  if (Hooks.ShowFatalError) Hooks.ShowFatalError(TextFmt("SFatalErrorWithArg", {text}));
}

}  // namespace qv
