// A stream's start reports: the reservation of a new file and the start, with its file or its error.
#include <cerrno>

#include "engine/core/byte_count.h"
#include "engine/core/closing_flag.h"
#include "engine/core/errors.h"
#include "engine/core/path_text.h"
#include "engine/core/sys_error.h"
#include "engine/core/texts.h"
#include "engine/download/file_moves.h"
#include "engine/download/qv_file.h"
#include "engine/log/error_log.h"
#include "engine/log/log.h"
#include "engine/service/url_text.h"
#include "ui/download/download_controller_internal.h"

namespace qv {

using namespace download_detail;

void TDownloadController::KelMallocDiskSpaceInfo(std::unique_ptr<TMallocDiskSpaceInfo> info) {
  if (IsClosing() || !info) return;
  try {
    Log(LOG_EVENT, info->FileId, "KEL_MALLOC_DISK_SPACE_INFO event");
    NoteActivity();
    TFileData* item = manager_.FindById(info->FileId);
    // Only a starting item is being reserved; a late report never moves an item that went on.
    if (item && item->State == fsStarting) {
      item->State = fsAllocating;
      item->FileName = info->FileName;
      item->FileSize = info->FileSize;
      item->BaseUrl = info->Url;
      item->Links = info->Links;
      Repaint(*item);
    }
    Log(LOG_EVENT, info->FileId, "KEL_MALLOC_DISK_SPACE_INFO done");
  } catch (const std::exception& e) {
    LogException(info->FileId, e);
  }
}

void TDownloadController::KelInitDownloadInfo(std::unique_ptr<TInitDownloadInfo> info) {
  if (!info) return;
  if (info->SizeOnly && !IsClosing()) {
    if (Hooks.SizeOnlyReport) Hooks.SizeOnlyReport(std::move(info));
    return;
  }
  try {
    if (!IsClosing()) {
      if (!info->ErrorText.empty())
        LogFmt(LOG_EVENT, info->FileId, "KEL_INIT_DOWNLOAD_INFO event FileId=%s, ErrorMessage=%s",
               {info->FileId, info->ErrorText});
      else if (!info->FileHandle.Valid())
        LogFmt(LOG_EVENT, info->FileId, "KEL_INIT_DOWNLOAD_INFO event FileId=%s, FileName=\"%s\", BaseURL=%s",
               {info->FileId, info->FileName, info->BaseUrl});
      else
        LogFmt(LOG_EVENT, info->FileId,
               "KEL_INIT_DOWNLOAD_INFO event FileId=%s, FileName=\"%s\", QvFileName=\"%s\", BaseURL=%s",
               {info->FileId, info->FileName, info->TempFileName, info->BaseUrl});
      if (info->ErrorText.empty()) NoteActivity();
      TFileData* item = manager_.FindById(info->FileId);
      if (item && info->Generation == item->Generation && IsActiveState(item->State))
        InitDownload(*item, *info);
      else
        Log(LOG_EVENT, info->FileId, "KEL_INIT_DOWNLOAD_INFO of an earlier start or a gone item: ignored");
      Log(LOG_EVENT, info->FileId, "KEL_INIT_DOWNLOAD_INFO done");
    }
  } catch (const std::exception& e) {
    LogException(info->FileId, e);
  }
  // A reserved file nobody adopted (gone item, earlier start, closing, internal error) is not left
  // behind full-size without a trailer.
  DiscardReportedFile(*info);
}

void TDownloadController::InitDownload(TFileData& item, TInitDownloadInfo& info) {
  // A start that failed before the link page chose a link brings none: the item keeps the one its
  // streams use, so that the streams started after a failed restart know where to go.
  if (!info.BaseUrl.empty()) item.BaseUrl = info.BaseUrl;
  if (!info.Links.empty()) item.Links = info.Links;
  const bool slotInside = info.Slot >= 0 && static_cast<std::size_t>(info.Slot) < item.Slots.size();

  if (info.ErrorText.empty()) {
    const bool itemHasFile = item.FileHandle != -1;
    const bool reportHasFile = info.FileHandle.Valid();
    if (itemHasFile == reportHasFile)
      throw EVyqError(itemHasFile ? "Start report brings a file for an item that has one."
                                  : "Start report brings no file for an item that has none.");
    if (reportHasFile) {
      const std::int32_t segmentSize = info.SegmentSize > 0 ? info.SegmentSize : preferences_.SegmentSize;
      if (item.FileSize == 0 && segmentSize > 0) {
        // An empty file has no segment to wait for: it is complete as soon as it exists.
        item.SegmentSize = segmentSize;
        item.Bits.clear();
        item.DoneSegments = 0;
        item.FileHandle = info.FileHandle.Release();
        item.TempFileName = info.TempFileName;
        item.FileName = BaseName(item.TempFileName);
        item.State = fsDownloading;
        CompleteDownload(item);
        Repaint(item);
        return;
      }
      if (item.FileSize <= 0 || segmentSize <= 0) throw EVyqError("Start report for a file of unknown size.");
      const std::int64_t count = (item.FileSize + segmentSize - 1) / segmentSize;
      if (count > TQvFile::kMaxSegmentCount) throw EVyqError("Start report for a file of too many segments.");
      item.SegmentSize = segmentSize;
      item.Bits.assign(static_cast<std::size_t>(count), false);
      item.DoneSegments = 0;
      item.FileHandle = info.FileHandle.Release();
      item.TempFileName = info.TempFileName;
      item.FileName = BaseName(item.TempFileName);
      TQvFile& qv = TQvFile::Create(item);
      if (!qv.WriteTrailer(item.FileHandle)) {
        const int code = errno;
        AddErrorFmt(ERR_FILE_IO, "Id=%s KEL_INIT_DOWNLOAD_INFO handler WriteTrailer() fails: error %d (%s)",
                    {item.FileId, code, SysErrorText(code)});
        FatalFileError(item, TextFmt("SFileIoError", {code, SysErrorText(code)}));
        return;
      }
    }
    item.State = fsDownloading;
    voucherRetries_.erase(item.FileId);
    UpdateThreadCount(item);
    StartStreams(item, preferences_.ThreadPerFile);
    Repaint(item);
    // The profile learns the new partial file now, so a crash from here on resumes into it instead of
    // starting a second copy.
    if (reportHasFile && Hooks.SaveSettings) Hooks.SaveSettings();
    return;
  }

  if (info.ErrorText == "No such voucher") {
    Log(LOG_TRACE, item.FileId, "No such voucher error occures. Restart.");
    if (++voucherRetries_[item.FileId] <= kVoucherRetries) {
      StartDownload(item);
      return;
    }
    voucherRetries_.erase(item.FileId);
    Fail(item, info.ErrorText);
    return;
  }

  if (info.WaitRequired) {
    ServiceWait = true;
    ServiceWaitSeconds = info.WaitSeconds;
    item.State = fsWaiting;
    for (auto& slot : item.Slots) slot.Segment = -1;
    UpdateThreadCount(item);
    if (ServiceWaitSeconds > 0) {
      if (Hooks.SetServiceText) Hooks.SetServiceText(FormatWaitText(ServiceWaitSeconds));
    } else {
      if (Hooks.SetServiceText) Hooks.SetServiceText(info.ErrorText);
      // A wait of unknown length still ends: the parallel-download refusal holds 150 s, any other a minute.
      ServiceWaitSeconds = info.ErrorText == Text("SDownloadErrorParallel") ? -150 : -kDefaultServiceWait;
    }
  } else {
    if (slotInside) item.Slots[info.Slot].Segment = -1;
    UpdateThreadCount(item);
    if (item.ThreadCount > 0) return;  // the item goes on with its other streams
    const bool connected = !Hooks.Connected || Hooks.Connected();
    if (info.StoppedByService) {
      item.State = fsQuotaExceeded;
    } else if (!connected) {
      item.State = fsDownloading;  // left for the stall restart
    } else if (info.NoAnswer && Hooks.CheckConnectionNow && Hooks.CheckConnectionNow()) {
      // The service did not answer, and the program still counts itself connected only because it has
      // not looked since the last answer: the connection is looked at now and decides (a lost one leaves
      // the item for the stall restart), not how long ago the last look happened to be.
      item.State = fsDownloading;
      awaitingConnection_.push_back({item.FileId, item.Generation});
      Log(LOG_EVENT, item.FileId, "No answer from the service: the connection decides");
    } else {
      item.State = fsError;
    }
  }
  item.ErrorText = info.ErrorText;
  Repaint(item);
  if (Hooks.RefreshFileInfoPanel) Hooks.RefreshFileInfoPanel();
  PostCheckJob();
}

void TDownloadController::ConnectionChecked(bool reachable) {
  const auto awaiting = std::move(awaitingConnection_);
  awaitingConnection_.clear();
  if (!reachable) return;  // the items stay for the stall restart
  // The connection works, so the service itself did not answer those starts: they failed.
  for (const auto& [fileId, generation] : awaiting) {
    TFileData* item = manager_.FindById(fileId);
    if (!item || item->Generation != generation || item->State != fsDownloading || RunningStreams(*item) > 0)
      continue;  // restarted, paused or running again meanwhile
    Fail(*item, item->ErrorText);
    if (Hooks.RefreshFileInfoPanel) Hooks.RefreshFileInfoPanel();
  }
}

}  // namespace qv
