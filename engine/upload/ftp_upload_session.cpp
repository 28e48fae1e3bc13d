// An FTP upload: the local file opened, the server's copy listed for a resume, the file sent.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>

#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/path_text.h"
#include "engine/log/log.h"
#include "engine/upload/ftp_file_name.h"
#include "engine/upload/ftp_listing.h"
#include "engine/upload/ftp_server_list.h"
#include "engine/upload/ftp_worker_internal.h"

namespace qv::ftp_detail {
namespace {

constexpr std::int64_t kMaxUploadSize = 2147483648LL;  // 2^31
constexpr long kUploadBuffer = 256 * 1024;

std::string ContextIdentity(const TFtpUploadContext* c) {
  char buf[20];
  auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c));
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, 16);
  std::string hex(buf, end);
  for (char& ch : hex)
    if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 32);
  return std::string(8 - std::min<std::size_t>(8, hex.size()), '0') + hex;
}

}  // namespace

// --- uploads ----------------------------------------------------------------------------------------

void TFtpWorker::StartUpload(const TCommand& command) {
  Context& c = NewContext(0, command);
  LogFmt(LOG_UPLOAD, "",
         command.Resume ? "ContinueUploadFile(Cmd), Ctx was created: %s filepath = %s"
                        : "ProcessUploadFile(Cmd), Ctx was created: %s filepath = %s",
         {ContextIdentity(&c), command.FilePath});
  c.RemoteName = TransliterateFileName(BaseName(command.FilePath));
  c.Server = command.Server;
  c.FilePath = command.FilePath;

  auto fail = [&](const std::string& text) {
    PostMessageOf(c, fmkInit, text);
    FreeContext(c);
  };
  c.FileHandle.Reset(open(command.FilePath.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!c.FileHandle.Valid() || fstat(c.FileHandle.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("Can not open file.");
  posix_fadvise(c.FileHandle.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  c.FileSize = st.st_size;
  if (c.FileSize >= kMaxUploadSize) return fail("The size of the file increases maximum value 2Gb.");
  // The name came from a plain-HTTP page and goes into an ftp:// address with the account's password.
  if (!IsValidFtpServerName(c.Server)) return fail("Invalid FTP server name.");

  if (SameServerFileBusy(c)) {
    c.Step = stWaitForFile;
    return;
  }
  try {
    BeginUploadTransfers(c);
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

bool TFtpWorker::SameServerFileBusy(const Context& c) const {
  return std::any_of(contexts_.begin(), contexts_.end(), [&](const auto& other) {
    return other.get() != &c && other->Type == FTP_CMD_UPLOAD &&
           (other->Step == stUpload || other->Step == stListing) && other->Server == c.Server &&
           other->RemoteName == c.RemoteName;
  });
}

void TFtpWorker::StartWaitingUploads() {
  // Index loop: starting or freeing contexts changes the list.
  for (std::size_t i = 0; i < contexts_.size();) {
    Context& c = *contexts_[i];
    if (c.Step != stWaitForFile) {
      ++i;
      continue;
    }
    if (c.Cancelled) {
      FreeContext(c);
      continue;
    }
    if (!SameServerFileBusy(c)) {
      try {
        BeginUploadTransfers(c);
      } catch (const std::exception& e) {
        PostMessageOf(c, fmkInit, e.what());
        FreeContext(c);
        continue;
      }
    }
    ++i;
  }
}

void TFtpWorker::BeginUploadTransfers(Context& c) {
  if (c.Resume)
    StartListing(c);
  else
    StartSending(c, 0);
}

void TFtpWorker::StartListing(Context& c) {
  NewTransfer(c);
  CURL* t = c.Transfer.get();
  c.Trace = TFtpTrace::Open(c.Server, "Continue Upload file 2");
  c.Body.clear();
  CurlCheck(CurlSetOptStr(t, CURLOPT_URL, "ftp://" + c.Server + "/"));
  CurlCheck(CurlSetOptStr(t, CURLOPT_USERNAME, c.Login));
  CurlCheck(CurlSetOptStr(t, CURLOPT_PASSWORD, c.Password));
  curl_easy_setopt(t, CURLOPT_WRITEFUNCTION, WriteToBody);
  curl_easy_setopt(t, CURLOPT_WRITEDATA, &c);
  SetVerbose(c);
  SetStallLimits(c);
  Attach(c);
  c.Step = stListing;
}

void TFtpWorker::CompleteListing(Context& c) {
  // Whatever the listing's outcome: without a usable line for the file, the file is sent whole.
  const std::int64_t remote = RemoteFileSize(c.Body, c.RemoteName);
  c.Body.clear();
  // Appending is sound only onto a part of this file: a server copy larger than the local file is
  // not ours (or not what we have now), so the upload starts over.
  StartSending(c, remote > 0 && remote <= c.FileSize ? remote : 0);
}

void TFtpWorker::StartSending(Context& c, std::int64_t appendFrom) {
  NewTransfer(c);
  CURL* t = c.Transfer.get();
  c.Trace = TFtpTrace::Open(c.Server, c.Resume ? "Continue Upload file 1" : "Upload file");
  curl_easy_setopt(t, CURLOPT_UPLOAD, 1L);
  CurlCheck(CurlSetOptStr(t, CURLOPT_URL, "ftp://" + c.Server + "/" + c.RemoteName));
  CurlCheck(CurlSetOptStr(t, CURLOPT_USERNAME, c.Login));
  CurlCheck(CurlSetOptStr(t, CURLOPT_PASSWORD, c.Password));
  // Only what is sent is announced, so libcurl's own check catches a short transfer.
  curl_easy_setopt(t, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(c.FileSize - appendFrom));
  if (appendFrom > 0) curl_easy_setopt(t, CURLOPT_APPEND, 1L);
  curl_easy_setopt(t, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
  SetVerbose(c);
  curl_easy_setopt(t, CURLOPT_READDATA, &c);
  curl_easy_setopt(t, CURLOPT_READFUNCTION, ReadFromFile);
  SetStallLimits(c);
  c.ResumeOffset = 0;
  c.ReadPos = appendFrom;
  c.BytesDone = appendFrom;
  c.LastBytes = 0;
  c.ReadFailed = false;
  Attach(c);
  c.Step = stUpload;
}

void TFtpWorker::CompleteUpload(Context& c, CURLcode result) {
  c.Step = stFinished;
  c.LastBytes = 0;
  std::string error;
  if (c.ReadFailed)
    error = "Can not read file.";
  else if (result != CURLE_OK)  // a partial file (18) included: the retry resumes it
    error = Format("Curl error %d: %s", {static_cast<int>(result), CurlErrorText(result)});
  else if (c.BytesDone != c.FileSize)
    error = Format("Upload incomplete: %d of %d bytes sent.", {c.BytesDone, c.FileSize});
  if (!error.empty()) LogFmt(LOG_UPLOAD, "", "Upload of %s to %s failed: %s", {c.FilePath, c.Server, error});
  PostMessageOf(c, fmkDone, error);
}

}  // namespace qv::ftp_detail
