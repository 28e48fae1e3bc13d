// Admission by account tier, the start or resume of an item, and the start and pause of chosen items.
#include "engine/core/closing_flag.h"
#include "engine/core/texts.h"
#include "ui/download/download_controller_internal.h"

namespace qv {

using namespace download_detail;

bool TDownloadController::CanStartDownload() const {
  const int active = ActiveCount();
  if (login_.State == asLoggingIn) return false;
  if (login_.State == asVexa) return active < preferences_.MaxDownloadFiles;
  return active == 0;
}

void TDownloadController::KelCheckJob() {
  if (IsClosing() || login_.State == asLoggingIn) return;
  if ((login_.State == asNotLoggedIn || login_.State == asFree) && ServiceWait) return;
  int active = ActiveCount();
  auto canStart = [&] {
    if (login_.State == asVexa) return active < preferences_.MaxDownloadFiles;
    return active == 0;
  };
  bool started = false, reachedEnd = true;
  for (TFileData* item : UrlListItems()) {
    if (!canStart()) {
      reachedEnd = false;
      break;
    }
    if (item->State != fsWaiting) continue;
    StartDownload(*item);
    started = true;
    if (IsActiveState(item->State)) ++active;
  }
  if (reachedEnd && started) {
    if (Hooks.StoreColumnLayouts) Hooks.StoreColumnLayouts();
    if (Hooks.SaveSettings) Hooks.SaveSettings();
  }
}

void TDownloadController::StartDownload(TFileData& item) {
  // A complete file being finished is not started again (it has no missing segment and no open file).
  if (IsFinishing(item.FileId)) return;
  if (FirstStart) {
    FirstStart = false;
    if (Hooks.RefreshActions) Hooks.RefreshActions();
  }
  // A new start: streams of earlier starts are told to stop when they next report.
  ++item.Generation;
  item.State = fsStarting;
  if (item.QvFile)
    ResumeDownload(item);
  else
    StartNewDownload(item);
  Repaint(item);
}

void TDownloadController::StartNewDownload(TFileData& item) {
  item.Slots.assign(1, TSlot{0, Now()});
  UpdateThreadCount(item);
  const std::string name = LoginName();
  if (loader_)
    loader_->Download(item.FileId, item.LinkPassword, DownloadFolder(item), name,
                      name.empty() ? std::string() : login_.Password, preferences_.SegmentSize, 0, false, IsVexa(),
                      item.MirrorIndex, false, item.Generation);
}

void TDownloadController::ResumeDownload(TFileData& item) {
  const std::int32_t first = item.FirstMissingSegment();
  if (first < 0) {
    // Every segment is on disk but the file was never finished (its move failed before): finish it now.
    item.Slots.clear();
    UpdateThreadCount(item);
    if (item.FileHandle != -1 && item.SegmentCount() > 0) {
      item.State = fsDownloading;
      CompleteDownload(item);
    } else {
      Fail(item, Text("SInvalidQvFile"));
    }
    return;
  }
  item.Slots.assign(1, TSlot{first, Now()});
  UpdateThreadCount(item);
  const std::string name = LoginName();
  if (loader_)
    loader_->Download(item.FileId, item.LinkPassword, preferences_.Folder, name,
                      name.empty() ? std::string() : login_.Password, item.SegmentSize, first, true, IsVexa(),
                      item.MirrorIndex, false, item.Generation, item.FileSize);
}

void TDownloadController::StartItems(const std::vector<TFileData*>& items) {
  for (TFileData* item : items) {
    if (item->State == fsPaused || item->State == fsError || item->State == fsQuotaExceeded)
      item->State = fsWaiting;
    else if (item->State == fsCheckAndHold)
      item->State = fsCheckAndQueue;
    Repaint(*item);
  }
  // Items put back to be checked (3 becomes 2) are in the file-information chain already, which asks
  // about one item at a time: asking again here would run a second chain beside it.
  if (!items.empty()) PostCheckJob();
}

void TDownloadController::PauseItems(const std::vector<TFileData*>& items) {
  bool freed = false;
  for (TFileData* item : items) {
    if (item->State == fsWaiting || item->State == fsStarting || item->State == fsDownloading) {
      freed = freed || item->State != fsWaiting;
      item->State = fsPaused;
      for (auto& slot : item->Slots) slot.Segment = -1;
      UpdateThreadCount(*item);
    } else if (item->State == fsCheckAndQueue) {
      item->State = fsCheckAndHold;
    }
    Repaint(*item);
  }
  if (freed) PostCheckJob();
  flushCounter_ = 0;
  manager_.FlushSegmentMaps();
}

void TDownloadController::RestartActiveDownloads() {
  for (TFileData* item : UrlListItems())
    if (item->State == fsStarting || item->State == fsDownloading) StartDownload(*item);
}

}  // namespace qv
