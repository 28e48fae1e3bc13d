#include "ui/download/download_controller.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/download/archive_check.h"
#include "engine/core/byte_count.h"
#include "engine/core/closing_flag.h"
#include "engine/log/error_log.h"
#include "engine/core/errors.h"
#include "engine/core/path_text.h"
#include "engine/core/sys_error.h"
#include "engine/download/file_moves.h"
#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "engine/download/qv_file.h"
#include "engine/download/segment_placement.h"
#include "engine/core/string_wrapper.h"
#include "engine/core/texts.h"
#include "engine/core/unique_fd.h"
#include "engine/service/url_text.h"
#include "ui/common/message_window.h"

namespace qv {
namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

constexpr LRESULT kGoOn = 0;
constexpr LRESULT kStop = -1;
constexpr std::uintptr_t kStaggerTimer = 1;
// Posted to the controller's own window by a worker that finished a completed file.
constexpr platform::UINT kFileFinished = platform::WM_APP + 1;

TDateTime Now() { return std::chrono::system_clock::now(); }

}  // namespace

// What a worker does with a completed file and what it found, for the user-interface thread.
struct TDownloadController::TFinishJob {
  std::string FileId;
  std::int64_t FileSize = 0;
  std::string TempFileName;
  TUniqueFd Fd;  // the item's descriptor while the worker has it
  bool Truncated = false;
  std::string Moved;       // the finished file's name; empty when a step failed
  std::string FailedCall;  // the step that failed
  int Error = 0;
  std::atomic<bool> Done{false};
  std::thread Worker;

  void Run() {
    const int fd = Fd.Get();
    // Cut the bitmap and trailer off and make the data durable before the name says "finished".
    if (::ftruncate(fd, FileSize) != 0) {
      Fail("SetEndOfFile()");
      return;
    }
    Truncated = true;
    if (::fsync(fd) != 0) {
      Fail("fsync()");
      return;
    }
    const std::string target = RemoveQvExt(TempFileName);
    std::string moved = TempFileName;
    if (target != TempFileName) {
      int code = 0;
      moved = MoveWithoutReplacing(TempFileName, target, code);
      if (moved.empty()) {
        Error = code;
        FailedCall = "MoveFile()";
        return;
      }
      SyncFolder(moved);
    }
    Moved = moved;
  }
  void Fail(const char* call) {
    Error = errno;
    FailedCall = call;
  }
};

TDownloadController::TDownloadController(TDownloadManager& manager, TPreferences& preferences, TLoginInfo& login,
                                         ILoaderPtr loader, platform::HWND window)
    : manager_(manager), preferences_(preferences), login_(login), loader_(std::move(loader)), window_(window) {
  staggerWindow_ = platform::CreateWindow([this](platform::UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == platform::WM_TIMER) {
      platform::KillTimer(staggerWindow_, kStaggerTimer);
      StartDueStreams();
    } else if (msg == kFileFinished) {
      if (!IsClosing()) ApplyFinished();
    }
    return 0;
  });
}

namespace {
constexpr platform::UINT kBoundMessages[] = {KEL_CHECK_JOB,        KEL_CHECK_INFO, KEL_FILE_INFO,
                                             KEL_MALLOC_DISK_SPACE_INFO, KEL_INIT_DOWNLOAD_INFO, KEL_DOWNLOAD,
                                             KEL_CHECK_FREE_STATE, KEL_LOGIN_INFO, KEL_VEXA_LOST,
                                             KEL_RAR_TEST_RESULT};
}  // namespace

TDownloadController::~TDownloadController() {
  // A file being finished is finished: the worker owns its descriptor and names only its own paths.
  for (auto& job : finishing_) job->Worker.join();
  if (staggerWindow_) platform::DestroyWindow(staggerWindow_);
  if (bound_)
    for (auto msg : kBoundMessages) bound_->Bind(msg, {});
}

void TDownloadController::Bind(TMessageWindow& window) {
  bound_ = &window;
  auto noResult = [](auto fn) {
    return [fn](WPARAM w, LPARAM l) -> LRESULT {
      fn(w, l);
      return 0;
    };
  };
  window.Bind(KEL_CHECK_JOB, noResult([this](WPARAM, LPARAM) { KelCheckJob(); }));
  window.Bind(KEL_CHECK_INFO, noResult([this](WPARAM, LPARAM) { KelCheckInfo(); }));
  window.Bind(KEL_FILE_INFO, noResult([this](WPARAM w, LPARAM) {
                KelFileInfo(std::unique_ptr<TFileInfo>(reinterpret_cast<TFileInfo*>(w)));
              }));
  window.Bind(KEL_MALLOC_DISK_SPACE_INFO, noResult([this](WPARAM w, LPARAM) {
                KelMallocDiskSpaceInfo(std::unique_ptr<TMallocDiskSpaceInfo>(reinterpret_cast<TMallocDiskSpaceInfo*>(w)));
              }));
  window.Bind(KEL_INIT_DOWNLOAD_INFO, noResult([this](WPARAM w, LPARAM) {
                KelInitDownloadInfo(std::unique_ptr<TInitDownloadInfo>(reinterpret_cast<TInitDownloadInfo*>(w)));
              }));
  window.Bind(
      KEL_DOWNLOAD,
      [this](WPARAM w, LPARAM) -> LRESULT {
        const auto* info = reinterpret_cast<const TDownloadInfo*>(w);
        return info ? KelDownload(*info) : kStop;
      },
      kStop);
  window.Bind(KEL_CHECK_FREE_STATE, noResult([this](WPARAM w, LPARAM) {
                KelCheckFreeState(std::unique_ptr<TFreeCheckInfo>(reinterpret_cast<TFreeCheckInfo*>(w)));
              }));
  window.Bind(KEL_LOGIN_INFO, noResult([this](WPARAM w, LPARAM l) {
                std::unique_ptr<TStringWrapper> text(reinterpret_cast<TStringWrapper*>(l));
                const auto state = static_cast<std::int64_t>(static_cast<LPARAM>(w));
                KelLoginInfo(state, state == -1 && text ? text->Text : std::string());
              }));
  window.Bind(KEL_VEXA_LOST, noResult([this](WPARAM, LPARAM) { KelVexaLost(); }));
  window.Bind(KEL_RAR_TEST_RESULT, noResult([this](WPARAM w, LPARAM) {
                std::unique_ptr<TRarMessageArg> arg(reinterpret_cast<TRarMessageArg*>(w));
                // Logged here, whoever shows the verdict: a good archive shows nothing else.
                if (arg)
                  Log(LOG_SYS, "MainForm", "Archive check " + std::to_string(arg->Result) + ": " + arg->FileName);
                if (Hooks.RarTestResult && !IsClosing()) Hooks.RarTestResult(std::move(arg));
              }));
}

// ---- small operations ----

int TDownloadController::ActiveCount() const {
  int n = 0;
  for (const auto& item : manager_.Items())
    if (IsActiveState(item->State)) ++n;
  return n;
}

void TDownloadController::PostCheckJob() { platform::PostMessage(window_, KEL_CHECK_JOB, 0, 0); }
void TDownloadController::PostCheckInfo() { platform::PostMessage(window_, KEL_CHECK_INFO, 0, 0); }

std::vector<TFileData*> TDownloadController::UrlListItems() const {
  if (Hooks.UrlListOrder) return Hooks.UrlListOrder();
  std::vector<TFileData*> items;
  for (const auto& item : manager_.Items())
    if (item->State != fsDone) items.push_back(item.get());
  return items;
}

void TDownloadController::Repaint(TFileData& item) {
  if (Hooks.Repaint) Hooks.Repaint(item);
}

void TDownloadController::NoteActivity() {
  if (Hooks.NoteActivity) Hooks.NoteActivity();
}

std::string TDownloadController::LoginName() const {
  return (login_.State == asVexa || login_.State == asFree) ? login_.UserName : std::string();
}

std::string TDownloadController::DownloadFolder(const TFileData& item) const {
  return item.Folder.empty() ? preferences_.Folder : item.Folder;
}

int TDownloadController::RunningStreams(const TFileData& item) {
  int n = 0;
  for (const auto& slot : item.Slots)
    if (slot.Segment >= 0 || slot.Segment == kSlotWaiting) ++n;
  return n;
}

void TDownloadController::UpdateThreadCount(TFileData& item) { item.ThreadCount = RunningStreams(item); }

bool TDownloadController::IsSegmentFree(const TFileData& item, std::int32_t segment) const {
  if (segment < 0 || segment >= item.SegmentCount() || item.Bits[segment]) return false;
  for (const auto& slot : item.Slots)
    if (slot.Segment == segment) return false;
  return true;
}

void TDownloadController::Fail(TFileData& item, const std::string& text) {
  item.State = fsError;
  item.ErrorText = text;
  for (auto& slot : item.Slots) slot.Segment = -1;
  UpdateThreadCount(item);
  Repaint(item);
  PostCheckJob();
}

// ---- the file-information chain ----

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

// ---- admission and starts ----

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
  if (!items.empty()) {
    PostCheckJob();
    PostCheckInfo();
  }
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

// ---- reports ----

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
  item.BaseUrl = info.BaseUrl;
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
    item.State = info.StoppedByService ? fsQuotaExceeded : connected ? fsError : fsDownloading;
  }
  item.ErrorText = info.ErrorText;
  Repaint(item);
  if (Hooks.RefreshFileInfoPanel) Hooks.RefreshFileInfoPanel();
  PostCheckJob();
}

// ---- streams ----

void TDownloadController::StartStreams(TFileData& item, int threads, bool staggered) {
  if (!loader_ || IsFinishing(item.FileId)) return;
  if (!IsVexa()) {
    LogFmt(LOG_REST, item.FileId, "Attempt to run extra threads... %s", {IntArrayToStr(item.Slots)});
    if (RunningStreams(item) != 0) return;
    StartSingleStream(item);
    return;
  }
  if (!item.QvFile || item.FileHandle == -1) {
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
                                       loader_ && item->FileHandle != -1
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
  if (!item.QvFile || item.FileHandle == -1) {
    // Nothing reserved yet (the first start failed while offline): start from the beginning.
    StartDownload(item);
    return;
  }
  const std::int32_t first = item.FirstMissingSegment();
  if (first < 0) return;
  item.Slots.assign(1, TSlot{first, TDateTime{}});
  UpdateThreadCount(item);
  loader_->DownloadDirect(item.FileId, item.BaseUrl, first, item.SegmentSize, 0, 0, item.Generation, item.FileSize);
}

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

// ---- completion ----

bool TDownloadController::IsFinishing(const std::string& fileId) const {
  return std::any_of(finishing_.begin(), finishing_.end(),
                     [&](const auto& job) { return job->FileId == fileId; });
}

void TDownloadController::CompleteDownload(TFileData& item) {
  if (IsFinishing(item.FileId) || item.FileHandle == -1) return;
  auto job = std::make_unique<TFinishJob>();
  job->FileId = item.FileId;
  job->FileSize = item.FileSize;
  job->TempFileName = item.TempFileName;
  // The worker has the file now: no segment-map flush or delete touches it until it hands it back.
  job->Fd = TUniqueFd(item.FileHandle);
  item.FileHandle = -1;
  item.Slots.clear();
  UpdateThreadCount(item);
  item.MapDirty = false;
  TFinishJob& running = *job;
  finishing_.push_back(std::move(job));
  const platform::HWND window = staggerWindow_;
  running.Worker = std::thread([&running, window] {
    running.Run();
    running.Done.store(true);
    platform::PostMessage(window, kFileFinished, 0, 0);
  });
}

void TDownloadController::WaitForFinishing() {
  for (auto& job : finishing_) {
    if (job->Worker.joinable()) job->Worker.join();
    job->Done.store(true);
  }
  ApplyFinished();
}

void TDownloadController::ApplyFinished() {
  // Taken out first: the results run hooks that may start or finish other items.
  std::vector<std::unique_ptr<TFinishJob>> done;
  for (auto it = finishing_.begin(); it != finishing_.end();) {
    if ((*it)->Done.load()) {
      if ((*it)->Worker.joinable()) (*it)->Worker.join();
      done.push_back(std::move(*it));
      it = finishing_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& job : done) ApplyFinish(*job);
}

void TDownloadController::ApplyFinish(TFinishJob& job) {
  TFileData* found = manager_.FindById(job.FileId);
  // Deleted meanwhile: its descriptor closes with the job; a renamed file stays where it is.
  if (!found) return;
  TFileData& item = *found;
  if (!job.Moved.empty()) {
    CompletionDone(item, job.Moved);
    return;
  }
  AddErrorFmt(ERR_FILE_IO, "Id=%s KEL_DOWNLOAD handler %s fails: error %d (%s)",
              {item.FileId, job.FailedCall, job.Error, SysErrorText(job.Error)});
  // The file stays a partial file with every segment present, so the next start finishes it.
  if (item.FileHandle == -1) item.FileHandle = job.Fd.Release();
  if (job.Truncated && item.QvFile && item.FileHandle != -1) item.QvFile->WriteTrailer(item.FileHandle);
  FatalFileError(item, TextFmt("SFileIoError", {job.Error, SysErrorText(job.Error)}));
}

void TDownloadController::CompletionDone(TFileData& item, const std::string& moved) {
  item.CloseFile();
  item.TempFileName = moved + ".qv";
  item.FileName = BaseName(moved);
  item.State = fsDone;
  item.Slots.clear();
  UpdateThreadCount(item);
  item.MapDirty = false;
  voucherRetries_.erase(item.FileId);
  Log(LOG_EVENT, item.FileId, "Download complete: " + moved);
  if (IsClosing()) {
    // Finished by the close: recorded, and nothing new is started.
  } else if (Hooks.StartArchiveTest) {
    Hooks.StartArchiveTest(moved);
  } else {
    StartTestRar(moved, window_, KEL_RAR_TEST_RESULT);
  }
  PostCheckJob();
  if (Hooks.MoveToFileList) Hooks.MoveToFileList(item);
  if (!preferences_.NoMessageInTray && Hooks.ShowTrayMessage)
    Hooks.ShowTrayMessage(TextFmt("STrayFileDownloadComplete", {RemoveQvExt(item.FileName)}));
  Repaint(item);
  if (Hooks.SaveSettings) Hooks.SaveSettings();
}

// ---- free-user state, login ----

void TDownloadController::KelCheckFreeState(std::unique_ptr<TFreeCheckInfo> info) {
  if (IsClosing() || !info) return;
  const std::string shown = Hooks.ServiceText ? Hooks.ServiceText() : std::string();
  if (info->Number == 0 && info->Mode == 1) {
    if (!shown.empty() && Hooks.ShowTrayMessage) Hooks.ShowTrayMessage(Text("STrayCanDownload"));
    if (Hooks.SetServiceText) Hooks.SetServiceText({});
  } else if (info->Number != 0 || info->Mode != 0) {
    if (Hooks.SetServiceText) Hooks.SetServiceText(info->Message);
    if (info->Mode == 0 && Hooks.ShowInformation) Hooks.ShowInformation(info->Message);
  } else {
    if (TFileData* item = manager_.FindById(info->FileId); item && Hooks.OpenUrl) Hooks.OpenUrl(item->Url);
    if (Hooks.SetServiceText) Hooks.SetServiceText({});
  }
}

void TDownloadController::KelLoginInfo(std::int64_t state, const std::string& errorText) {
  if (IsClosing()) return;
  if (state == -1) {
    // The request failed (no network, service down): the account is not logged in for now, but the
    // stored name and password stay for the next start.
    login_.State = asNotLoggedIn;
    login_.KeepCredentials = !login_.UserName.empty();
    if (Hooks.AccountStateChanged) Hooks.AccountStateChanged();
    if (Hooks.LoginFailed) Hooks.LoginFailed(errorText);
    PostCheckJob();
    return;
  }
  const auto newState = static_cast<TAccountState>(state & 0xFF);
  if (newState != login_.State) FirstStart = true;
  login_.State = newState;
  login_.KeepCredentials = false;
  if (Hooks.AccountStateChanged) Hooks.AccountStateChanged();
  switch (newState) {
    case asNotLoggedIn:
      if (Hooks.InvalidLogin) Hooks.InvalidLogin();
      break;
    case asFree:
      if (Hooks.NoVexaNotice) Hooks.NoVexaNotice();
      break;
    case asVexa: RestartActiveDownloads(); break;
    default: break;
  }
  if (newState != asLoggingIn) PostCheckJob();
}

void TDownloadController::KelVexaLost() {
  if (IsClosing()) return;
  login_.State = asFree;
  if (Hooks.AccountStateChanged) Hooks.AccountStateChanged();
  if (Hooks.VexaLostNotice) Hooks.VexaLostNotice();
}

// ---- the one-second timer's duties ----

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
  bool pending = false;
  for (TFileData* item : UrlListItems())
    if (item->State == fsWaiting || IsActiveState(item->State)) pending = true;
  if (!pending) {
    ServiceWait = false;
    ServiceWaitSeconds = 0;
    if (Hooks.SetServiceText) Hooks.SetServiceText({});
    return;
  }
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
    if (item->IsStalled() || RunningStreams(*item) <= 0) {
      Log(LOG_WEB, item->FileId, "Reincarnation...");
      StartDownload(*item);
    }
  }
}

}  // namespace qv
