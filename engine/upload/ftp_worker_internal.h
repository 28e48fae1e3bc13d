// What the FTP worker's files share: the queued commands, the requests in flight, the transfers'
// callbacks and the worker thread's class. Not part of the public interface.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/unique_fd.h"
#include "engine/service/curl.h"
#include "engine/upload/ftp_trace.h"
#include "engine/upload/ftp_worker.h"

namespace qv::ftp_detail {

// ---------------------------------------------------------------------------------------------------
// Commands and the queue shared with the main thread.

struct TCommand {
  std::int32_t Type = 0;
  TFtpOwner Owner = nullptr;
  std::string Login;
  std::string Password;
  std::string FilePath;
  std::string Server;
  std::string FolderName;
  std::string Lines;
  bool Resume = false;
  std::int64_t FolderId = 0;
  platform::HWND Window = 0;
  bool SafeModeOn = false;
};

struct TWorkerShared {
  std::mutex Lock;
  std::condition_variable Ended;
  std::deque<std::unique_ptr<TCommand>> Queue;
  CURLM* Multi = nullptr;  // set while the worker can be woken
  // Whether a cancel or a stop was queued since the worker last took the queue: a transfer's progress
  // check looks at the queue only then, since libcurl may hold the worker inside one transfer for long.
  std::atomic<bool> InterruptPending{false};
  bool Running = false;
  bool ExitHookSet = false;
};

// The state shared with the main thread (ftp_worker.cpp).
TWorkerShared& Shared();
// True when a stop, or a cancel of owner's requests, waits in the queue.
bool InterruptQueued(TFtpOwner owner);

// ---------------------------------------------------------------------------------------------------
// Requests in flight.

enum TStep : std::uint8_t {
  stFinished = 0,
  stUpload = 1,
  stListing = 2,
  stServerList = 3,
  stWaitForFile = 4,  // an earlier transfer of the same server file has not ended yet
  stLogin = 10,
  stPasswordPage = 11,
  stJobs = 14,
};

struct TJob {
  std::string Path;
  std::int32_t Kind = 0;
  std::string PostData;
};

struct TFtpUploadContext {
  std::uint8_t Step = stFinished;
  std::int32_t Type = 0;  // the command type that made it
  TCurlHandle Transfer;
  bool InMulti = false;
  TUniqueFd FileHandle;
  platform::HWND Window = 0;
  std::int64_t BytesDone = 0;
  std::int64_t FileSize = 0;
  std::string Body;
  TFtpOwner Owner = nullptr;
  std::string Login;
  std::string Password;
  std::string Server;
  std::string FilePath;
  std::int64_t LastBytes = 0;
  bool Cancelled = false;
  bool Resume = false;
  std::int64_t ResumeOffset = 0;
  std::int64_t ReadPos = 0;  // where the next read of the local file starts
  bool ReadFailed = false;
  std::string RemoteName;
  TFtpTrace Trace;
  std::int64_t FolderId = 0;
  std::int32_t JobKind = 0;
  std::deque<TJob> Jobs;
  bool LoginTried = false;
  bool LoginRunning = false;
  int Redirects = 0;  // followed within the current request
};

// ---------------------------------------------------------------------------------------------------
// libcurl callbacks (ftp_worker_callbacks.cpp). They never let an exception through a C frame.

std::size_t WriteToBody(char* data, std::size_t size, std::size_t count, void* user);
std::size_t ReadFromFile(char* buffer, std::size_t size, std::size_t count, void* user);
// A cancelled request stops even while it waits for the server rather than for our data.
int CancelCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
int DebugToTrace(CURL*, curl_infotype type, char* data, std::size_t size, void* user);

// Posts a result of the request to its window; nothing once it is cancelled.
void PostMessageOf(TFtpUploadContext& c, std::int32_t kind, const std::string& text);

// ---------------------------------------------------------------------------------------------------
// The worker thread.

// Its methods live by concern: the loop and the requests' bookkeeping in ftp_worker_loop.cpp, the
// uploads in ftp_upload_session.cpp, the web pages in ftp_page_requests.cpp.
class TFtpWorker {
 public:
  TFtpWorker(platform::HWND defaultWindow, const TFtpWorkerOptions& options, CURLM* multi)
      : defaultWindow_(defaultWindow), options_(options), multi_(multi) {}

  void Run();

 private:
  using Context = TFtpUploadContext;

  Context& NewContext(platform::HWND window, const TCommand& command);
  void FreeContext(Context& c);
  void Attach(Context& c);
  void Detach(Context& c);
  void NewTransfer(Context& c);
  void SetVerbose(Context& c);
  void SetStallLimits(Context& c);
  void Rejoin(Context& c);

  void HandleCommand(const TCommand& command);
  void RequestServerList(const TCommand& command);
  void RequestPassword(const TCommand& command);
  void StartUpload(const TCommand& command);
  void StartJobChain(const TCommand& command);
  void Cancel(TFtpOwner owner);

  bool SameServerFileBusy(const Context& c) const;
  void BeginUploadTransfers(Context& c);
  void StartListing(Context& c);
  void StartSending(Context& c, std::int64_t appendFrom);
  void StartWaitingUploads();

  void StartFirstJob(Context& c);
  void LogInForJob(Context& c);

  void HandleFinished();
  // A page request answered with a redirect to its own host goes on there (true); any other answer is
  // left to the request's completion, which reports an unexpected status.
  bool FollowRedirect(Context& c, CURLcode result);
  void Complete(Context& c, CURLcode result);
  void CompleteUpload(Context& c, CURLcode result);
  void CompleteListing(Context& c);
  void CompleteServerList(Context& c, CURLcode result);
  void CompleteLogin(Context& c, CURLcode result);
  void CompletePasswordPage(Context& c, CURLcode result);
  void CompleteJob(Context& c, CURLcode result);
  // The message kind that reports a failure of the context's request.
  std::int32_t FailureKind(const Context& c) const;

  long ResponseCode(Context& c) const;
  std::string EffectiveUrl(Context& c) const;

  platform::HWND defaultWindow_;
  TFtpWorkerOptions options_;
  CURLM* multi_;
  std::vector<std::unique_ptr<Context>> contexts_;
  bool stop_ = false;
};

}  // namespace qv::ftp_detail
