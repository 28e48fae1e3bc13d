// The file-information chain: items being checked ask the service, one at a time, whether their file exists.
#include "engine/core/closing_flag.h"
#include "engine/core/texts.h"
#include "engine/log/log.h"
#include "ui/download/download_controller_internal.h"

namespace qv {

using namespace download_detail;

void TDownloadController::KelCheckInfo() {
  if (IsClosing() || !loader_) return;
  for (TFileData* item : UrlListItems()) {
    if (item->State == fsCheckAndQueue || item->State == fsCheckAndHold) {
      loader_->QueryFileInfo(item->FileId, item->Referer);
      return;
    }
  }
}

void TDownloadController::KelFileInfo(std::unique_ptr<TFileInfo> info) {
  if (IsClosing() || !info) return;
  try {
    LogFmt(LOG_EVENT, info->FileId, "KEL_FILE_INFO event FileId=%s, Status=%s FileName=\"%s\", URL=%s",
           {info->FileId, std::to_string(info->Status), info->FileName, info->Url});
    NoteActivity();
    PostCheckInfo();
    if (TFileData* item = manager_.FindById(info->FileId)) HandleFileInfo(*item, *info);
    Log(LOG_EVENT, info->FileId, "KEL_FILE_INFO done");
  } catch (const std::exception& e) {
    LogException(info->FileId, e);
  }
}

void TDownloadController::HandleFileInfo(TFileData& item, const TFileInfo& info) {
  // The answer concerns items still being checked (and, for "exists", paused or stopped ones); a late
  // or repeated answer never moves an item that has gone on meanwhile.
  const bool checking = item.State == fsCheckAndQueue || item.State == fsCheckAndHold;
  switch (info.Status) {
    case fiStatusNotFound:
      if (!checking) return;
      item.State = fsInvalidUrl;
      item.ErrorText = Text("SInvalidFileId");
      break;
    case fiStatusExists:
      if (item.State == fsCheckAndHold || item.State == fsPaused || item.State == fsQuotaExceeded) {
        item.State = fsPaused;
      } else if (item.State == fsCheckAndQueue) {
        item.State = fsWaiting;
        PostCheckJob();
      } else {
        return;
      }
      item.SizeText = info.SizeText;
      item.FileName = info.FileName;
      item.PasswordState = info.PasswordRequired ? pcsRequired : pcsNone;
      break;
    case fiStatusFailed:
      if (!checking) return;
      item.State = fsError;
      item.ErrorText = info.ErrorText;
      break;
    default:
      return;
  }
  Repaint(item);
}

}  // namespace qv
