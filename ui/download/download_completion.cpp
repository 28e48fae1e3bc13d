// Finishing a completed file off the user-interface thread, then the finished item.
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "engine/core/closing_flag.h"
#include "engine/core/path_text.h"
#include "engine/core/sys_error.h"
#include "engine/core/texts.h"
#include "engine/download/archive_check.h"
#include "engine/download/file_moves.h"
#include "engine/download/qv_file.h"
#include "engine/log/error_log.h"
#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "engine/service/url_text.h"
#include "ui/download/download_controller_internal.h"

namespace qv {

using namespace download_detail;

void TDownloadController::TFinishJob::Run() {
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

void TDownloadController::TFinishJob::Fail(const char* call) {
  Error = errno;
  FailedCall = call;
}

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

}  // namespace qv
