// The one-second timer's download duties: speeds, the service wait, segment-map flushes, rests, stalls.
#include "engine/core/byte_count.h"
#include "engine/core/closing_flag.h"
#include "engine/log/log.h"
#include "ui/download/download_controller_internal.h"

namespace qv {

using namespace download_detail;

// Runs one second's download duties while the program is not closing: speed sampling, the service
// wait, and three duties counted in calls rather than in measured time. The segment maps flush
// every 25th call, the rest cycle runs every 21st and the stall check every 60th, each by its own
// member counter that is reset when it fires. The service wait is counted only for an unlogged or
// free login; any other login clears it.
void TDownloadController::SecondTick() {
  if (IsClosing()) return;
  manager_.SpeedTick();
  if (login_.State == asNotLoggedIn || login_.State == asFree) {
    CountServiceWait();
  } else {
    ClearServiceWait();
  }
  if (flushCounter_ >= 25) {
    flushCounter_ = 0;
    manager_.FlushSegmentMaps();
  }
  ++flushCounter_;
  if (++restCounter_ > 20) {
    restCounter_ = 0;
    RestCycleTick();
  }
  CheckStalledDownloads();
}

void TDownloadController::CountServiceWait() {
  if (ServiceWaitSeconds == 0) {
    // A wait without a countdown would hold admission for ever.
    if (ServiceWait) {
      ServiceWait = false;
      PostCheckJob();
    }
    return;
  }
  // The wait goes on only while some queue item is waiting or active; with none it ends at once,
  // without posting a check job.
  bool pending = false;
  for (TFileData* item : UrlListItems())
    if (item->State == fsWaiting || IsActiveState(item->State)) pending = true;
  if (!pending) {
    ServiceWait = false;
    ServiceWaitSeconds = 0;
    if (Hooks.SetServiceText) Hooks.SetServiceText({});
    return;
  }
  // A positive count ticks down to zero; a negative one, set for a wait of unknown length, ticks
  // up, so -150 ends after 150 calls.
  ServiceWaitSeconds += ServiceWaitSeconds > 0 ? -1 : 1;
  if (ServiceWaitSeconds > 0 && Hooks.SetServiceText) Hooks.SetServiceText(FormatWaitText(ServiceWaitSeconds));
  if (ServiceWaitSeconds == 0) {
    ServiceWait = false;
    if (Hooks.SetServiceText) Hooks.SetServiceText({});
    PostCheckJob();
  }
}

void TDownloadController::ClearServiceWait() {
  if (Hooks.SetServiceText && (ServiceWait || ServiceWaitSeconds != 0)) Hooks.SetServiceText({});
  ServiceWait = false;
  ServiceWaitSeconds = 0;
}

void TDownloadController::RestCycleTick() {
  manager_.RestCycleTick(preferences_.ThreadPerFile, [this](TFileData& item) { StartExtraThreads(item); });
}

void TDownloadController::CheckStalledDownloads() {
  if (++stallCounter_ < 60) return;
  stallCounter_ = 0;
  for (TFileData* item : UrlListItems()) {
    if (item->State != fsDownloading) continue;
    // A downloading item that is stalled or has no running stream gets a fresh start.
    if (item->IsStalled() || RunningStreams(*item) <= 0) {
      Log(LOG_WEB, item->FileId, "Reincarnation...");
      StartDownload(*item);
    }
  }
}

}  // namespace qv
