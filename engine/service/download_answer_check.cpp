// The checks at a stream's first data: the answer is the one asked for, and a new file is reserved.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>

#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/text_ops.h"
#include "engine/core/texts.h"
#include "engine/log/error_log.h"
#include "engine/log/log.h"
#include "engine/service/download_stream.h"
#include "engine/service/download_stream_internal.h"
#include "engine/service/service_pages.h"

namespace qv {
namespace {

// Serialises choosing a free name and reserving the file, so two streams never pick the same name.
std::mutex FileCreateLock;

std::string FileChangedText() {
  return "The file has changed on the service since its download began: its size is no longer the size of "
         "the partial file. Delete the item and add the link again to download the file as it is now.";
}

}  // namespace

std::int64_t stream_detail::RangeStartOf(const TDownloadContext& ctx) {
  return static_cast<std::int64_t>(ctx.Segment) * ctx.SegmentSize;
}

using namespace stream_detail;

bool CheckExHeaderInfo(TDownloadContext& ctx) {
  const std::string guest = HeaderValue("Guest-Limit:", ctx.HeaderText);
  const std::string error = HeaderValue("Download-Error:", ctx.HeaderText);
  const std::int32_t n = DigitsToInt(guest);
  if (n > 0) {
    LogFmt(LOG_TRACE, ctx.FileId, "400 CheckExHeaderInfo: GuestLimit=%s", {guest});
    // A wait the service asks for holds admission like the link page's wait does.
    Report(ctx, [&](TInitDownloadInfo& r) {
      r.ErrorText = guest;
      r.WaitSeconds = n;
      r.WaitRequired = true;
    });
    return true;
  }
  if (guest == "IP connections") {
    LogFmt(LOG_TRACE, ctx.FileId, "400 CheckExHeaderInfo: GuestLimit=%s", {guest});
    Report(ctx, [&](TInitDownloadInfo& r) {
      r.ErrorText = Text("SDownloadErrorParallel");
      r.WaitRequired = true;
    });
    return true;
  }
  if (!guest.empty()) {
    ReportError(ctx, guest);
    return true;
  }
  if (!error.empty()) {
    ReportError(ctx, error);
    return true;
  }
  return false;
}

bool ProcessData(TDownloadContext& ctx) {
  const int status = HeaderStatus(ctx.HeaderText);
  const std::int64_t start = RangeStartOf(ctx);
  // Data is taken only from where it was asked: a range needs a 206 starting at its first byte, and a
  // whole answer (200) serves only a stream that asked from byte 0.
  const TContentRange range = ContentRangeOf(ctx.HeaderText);
  bool accepted = (status == 206 && range.Start == start) || (status == 200 && start == 0);
  // And only of the file the item holds: a size that differs means the file was replaced meanwhile.
  if (accepted && ctx.FileSize >= 0) {
    std::string_view length;
    std::int64_t total = -1;
    if (status == 206)
      total = range.Total;
    else if (!FindHeader(ctx.HeaderText, "Content-Length", length) || !ParseInt64(length, total))
      total = -1;
    if (total != ctx.FileSize) {
      AddError(ERR_HTTP, Format("Id=%s, ProcessData(): the file's size is %d, the item's %d",
                                {ctx.FileId, total, ctx.FileSize}));
      ctx.ErrorText = FileChangedText();
      ReportError(ctx, ctx.ErrorText);
      return false;
    }
  }
  if (accepted) {
    if (ctx.PageMode) Report(ctx, [](TInitDownloadInfo&) {});
    return true;
  }
  if (status == 400 && CheckExHeaderInfo(ctx)) return false;
  AddError(ERR_HTTP, Format("Id=%s, ProcessData(): Unexpected HTTP code %d", {ctx.FileId, status}));
  ctx.ErrorText = HttpStatusText(status);
  ReportError(ctx, ctx.ErrorText);
  return false;
}

bool ProcessFirstData(TDownloadContext& ctx) {
  Log(LOG_TRACE, ctx.FileId, "ExtractContentLength(CtxHeader)");
  bool is400 = false;
  try {
    ctx.ContentLength = ExtractContentLength(ctx.HeaderText, ctx.ErrorText, is400);
  } catch (const std::exception& e) {
    AddError(ERR_HI_LEVEL, Format("Id=%s ProcessFirstData() fails:", {ctx.FileId}));
    LogException(ctx.FileId, e);
    ctx.ContentLength = -1;
    ctx.ErrorText = InvalidAnswerText("CONTENT-LENGTH");
  }
  if (ctx.ContentLength == -1) {
    if (is400 && CheckExHeaderInfo(ctx)) {
      ctx.ErrorText.clear();  // the service's own words were reported; nothing more to say
      return false;
    }
    // An answer without a usable length cannot be reserved on disk.
    if (ctx.ErrorText.empty()) ctx.ErrorText = InvalidAnswerText("CONTENT-LENGTH");
    ReportError(ctx, ctx.ErrorText);
    return false;
  }
  // Counted without overflow even for a length near the 64-bit maximum.
  const std::int64_t segments = ctx.ContentLength < 0 ? 0
                                                      : ctx.ContentLength / ctx.SegmentSize +
                                                            (ctx.ContentLength % ctx.SegmentSize != 0 ? 1 : 0);
  if (ctx.ContentLength < 0 || segments > std::numeric_limits<std::int32_t>::max()) {
    ctx.ErrorText = InvalidAnswerText("CONTENT-LENGTH");
    ReportError(ctx, ctx.ErrorText);
    return false;
  }
  if (ctx.SizeOnly) {
    Report(ctx, [&](TInitDownloadInfo& r) { r.FileSize = ctx.ContentLength; });
    Log(LOG_TRACE, ctx.FileId, "INIT_DOWNLOAD posted");
    return false;
  }
  Log(LOG_TRACE, ctx.FileId, std::string("Ctx.FileWasCreated = ") + (ctx.Resume ? "True" : "False"));
  if (ctx.Resume) return true;

  auto malloc = std::make_unique<TMallocDiskSpaceInfo>();
  malloc->FileId = ctx.FileId;
  malloc->FileName = ctx.FileName;
  malloc->FileSize = ctx.ContentLength;
  malloc->Url = ctx.Url;
  malloc->Links = ctx.Links;
  ctx.ResultPosted = true;
  SendRecord(ctx.Window, KEL_MALLOC_DISK_SPACE_INFO, std::move(malloc));
  Log(LOG_TRACE, ctx.FileId, "Malloc disk space notification have been post");

  std::string folder = ctx.Folder;
  auto isFolder = [&folder] {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  // Two downloads starting at once both find the folder missing; the one whose mkdir comes second finds
  // it made by the other, which is just as good.
  const bool folderReady =
      !folder.empty() && (isFolder() || ::mkdir(folder.c_str(), 0777) == 0 || (errno == EEXIST && isFolder()));
  if (!folderReady) {
    std::string error = TextFmt("SCanNotCreateDir", {folder});
    AddError(ERR_FILE_IO, Format("Id=%s CreateDir('%s') fails.", {ctx.FileId, folder}));
    ReportError(ctx, error);
    Log(LOG_WEB, ctx.FileId, error);
    return false;
  }
  if (folder.back() != '/') folder += '/';

  std::string error;
  {
    std::lock_guard<std::mutex> lock(FileCreateLock);
    // Another program may take a name between the test and the creation: the exclusive create then
    // fails and the next free name is tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = UniqueFileName(folder + ctx.FileName);
      ctx.TempFileName = TempFileNameOf(name);
      LogFmt(LOG_TRACE, ctx.FileId, "MakeEmptyFile: %s", {ctx.TempFileName});
      ctx.FileHandle.Reset(MakeEmptyFile(ctx.TempFileName, error, ctx.ContentLength));
      LogFmt(LOG_TRACE, ctx.FileId, "MakeEmptyFile done!: %s", {ctx.TempFileName});
      if (ctx.FileHandle.Valid() || errno != EEXIST) break;
    }
  }
  if (ctx.FileHandle.Valid()) {
    LogFmt(LOG_TRACE, ctx.FileId, "QvFile was created: %s", {ctx.TempFileName});
    if (!Report(ctx, [](TInitDownloadInfo&) {})) {
      // The report's record closed the file when it was dropped; a full-size file without a trailer
      // would be nobody's, so the file this stream created goes again.
      ::unlink(ctx.TempFileName.c_str());
      LogFmt(LOG_TRACE, ctx.FileId, "Start report not taken: %s removed", {ctx.TempFileName});
      return false;
    }
    Log(LOG_TRACE, ctx.FileId, "INIT_DOWNLOAD posted");
    return true;
  }
  LogFmt(LOG_TRACE, ctx.FileId, "MakeEmptyFile('%s', %d) fails: %s", {ctx.TempFileName, ctx.ContentLength, error});
  AddError(ERR_FILE_IO,
             Format("Id=%s, MakeEmptyFile('%s', %d) fails: %s", {ctx.FileId, ctx.TempFileName, ctx.ContentLength, error}));
  ReportError(ctx, error);
  Log(LOG_WEB, ctx.FileId, error);
  return false;
}

}  // namespace qv
