// The FTP worker thread's loop: its commands, the requests in flight on the multi handle, their ends.
#include <algorithm>

#include "engine/core/errors.h"
#include "engine/log/log.h"
#include "engine/log/mask_secrets.h"
#include "engine/core/service_settings.h"
#include "engine/service/redirect_rule.h"
#include "engine/upload/ftp_worker_internal.h"

namespace qv::ftp_detail {
namespace {

// Each curl_multi_poll waits at most this long. After it, the loop takes the queue again and calls
// perform even if no socket became ready.
constexpr int kPollMs = 1000;

}  // namespace

// A zero window falls back to the default window given at start. The context sits in a unique_ptr,
// so its address stays fixed while contexts_ grows; the callbacks are given that address as their
// user data.
TFtpUploadContext& TFtpWorker::NewContext(platform::HWND window, const TCommand& command) {
  auto c = std::make_unique<Context>();
  c->Type = command.Type;
  c->Window = window ? window : defaultWindow_;
  c->Owner = command.Owner;
  c->Login = command.Login;
  c->Password = command.Password;
  c->Resume = command.Resume;
  c->FolderId = command.FolderId;
  contexts_.push_back(std::move(c));
  return *contexts_.back();
}

// Detaching first means the multi handle no longer refers to the easy handle when the context, and
// with it its transfer, is destroyed.
void TFtpWorker::FreeContext(Context& c) {
  Detach(c);
  auto it = std::find_if(contexts_.begin(), contexts_.end(), [&](const auto& p) { return p.get() == &c; });
  if (it != contexts_.end()) contexts_.erase(it);
}

// Adding a handle twice is avoided through InMulti. If the add fails, this throws and InMulti
// stays false.
void TFtpWorker::Attach(Context& c) {
  if (!c.Transfer || c.InMulti) return;
  if (curl_multi_add_handle(multi_, c.Transfer.get()) != CURLM_OK) throw EQvError("Can not start the transfer.");
  c.InMulti = true;
}

void TFtpWorker::Detach(Context& c) {
  if (c.Transfer && c.InMulti) curl_multi_remove_handle(multi_, c.Transfer.get());
  c.InMulti = false;
}

// Removing and re-adding an easy handle makes libcurl start it again with its current options.
// FollowRedirect uses this to run the same handle on the new URL.
void TFtpWorker::Rejoin(Context& c) {
  Detach(c);
  Attach(c);
}

// Any previous handle is detached before it is replaced, so the multi handle never holds a freed
// one. The redirect count starts again for each new transfer.
void TFtpWorker::NewTransfer(Context& c) {
  Detach(c);
  c.Transfer.reset(curl_easy_init());
  if (!c.Transfer) throw EQvError("Can not create a transfer.");
  c.Redirects = 0;
  curl_easy_setopt(c.Transfer.get(), CURLOPT_NOSIGNAL, 1L);
  // Uploads and the upload side's pages use no proxy, also none named by the environment
  // (http_proxy, ftp_proxy, all_proxy).
  CurlCheck(CurlSetOptStr(c.Transfer.get(), CURLOPT_PROXY, ""));
  // The CA option is set only when a CA file is configured.
  if (const std::string ca = CaFile(); !ca.empty()) CurlCheck(CurlSetOptStr(c.Transfer.get(), CURLOPT_CAINFO, ca));
  // Redirects of pages are followed by FollowRedirect, within the page's own host only: the login and
  // its session never go to another host.
  curl_easy_setopt(c.Transfer.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c.Transfer.get(), CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.ConnectTimeout.count()));
  curl_easy_setopt(c.Transfer.get(), CURLOPT_PRIVATE, &c);
}

// libcurl calls the debug function only in verbose mode. DebugToTrace is also where Set-Cookie
// headers are captured, so a transfer without this call records no cookies.
void TFtpWorker::SetVerbose(Context& c) {
  CURL* t = c.Transfer.get();
  CurlCheck(curl_easy_setopt(t, CURLOPT_VERBOSE, 1L));
  CurlCheck(curl_easy_setopt(t, CURLOPT_DEBUGFUNCTION, DebugToTrace));
  CurlCheck(curl_easy_setopt(t, CURLOPT_DEBUGDATA, &c));
}

// With the defaults, a transfer below 1 byte/s for 60 s is cut. An FTP server reply is awaited at
// most StallTime. NOPROGRESS 0 is needed, because without it CancelCheck is never called.
void TFtpWorker::SetStallLimits(Context& c) {
  CURL* t = c.Transfer.get();
  CurlCheck(curl_easy_setopt(t, CURLOPT_LOW_SPEED_LIMIT, options_.StallBytesPerSecond));
  CurlCheck(curl_easy_setopt(t, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.StallTime.count())));
  CurlCheck(curl_easy_setopt(t, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(options_.StallTime.count())));
  CurlCheck(curl_easy_setopt(t, CURLOPT_NOPROGRESS, 0L));
  CurlCheck(curl_easy_setopt(t, CURLOPT_XFERINFOFUNCTION, CancelCheck));
  CurlCheck(curl_easy_setopt(t, CURLOPT_XFERINFODATA, &c));
}

long TFtpWorker::ResponseCode(Context& c) const {
  long code = 0;
  if (c.Transfer) curl_easy_getinfo(c.Transfer.get(), CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::string TFtpWorker::EffectiveUrl(Context& c) const {
  char* url = nullptr;
  if (c.Transfer && curl_easy_getinfo(c.Transfer.get(), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) return url;
  return {};
}

// An upload that fails once listing or sending has begun is reported as fmkDone, and before that
// as fmkInit. A job chain reports its current job's kind, or fmkGetFiles while it has none yet.
std::int32_t TFtpWorker::FailureKind(const Context& c) const {
  switch (c.Type) {
    case FTP_CMD_SERVER_INFO: return fmkServerInfo;
    case FTP_CMD_UPLOAD: return c.Step == stUpload || c.Step == stListing ? fmkDone : fmkInit;
    case FTP_CMD_GET_PASSWORD: return fmkGetPassword;
    default: return c.JobKind ? c.JobKind : fmkGetFiles;
  }
}

// --- the loop ---------------------------------------------------------------------------------------

void TFtpWorker::Run() {
  TWorkerShared& shared = Shared();
  for (;;) {
    std::deque<std::unique_ptr<TCommand>> batch;
    {
      // The whole queue is taken in one swap under the lock. The flag is cleared together with it,
      // because every cancel or stop queued so far is now in this batch.
      std::lock_guard guard(shared.Lock);
      batch.swap(shared.Queue);
      shared.InterruptPending.store(false, std::memory_order_release);
    }
    for (auto& command : batch) {
      if (stop_) break;  // the rest of the batch is freed unhandled
      HandleCommand(*command);
    }
    batch.clear();
    if (stop_) break;

    // perform runs the transfers and, with them, the callbacks. Finished requests are then
    // completed, and uploads held back for the same server file are retried before the poll
    // sleeps.
    int running = 0;
    curl_multi_perform(multi_, &running);
    HandleFinished();
    StartWaitingUploads();
    curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
  }

  // Every request still running is dropped without a message.
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) Detach(**it);
  // Every handle is removed from the multi handle before the contexts and their handles are freed.
  contexts_.clear();
  {
    std::lock_guard guard(shared.Lock);
    // The multi handle is cleared under the lock before curl_multi_cleanup. From then on, the
    // shared state no longer points to it while it is freed.
    shared.Multi = nullptr;  // no more wakeups
    shared.Queue.clear();
    shared.InterruptPending.store(false, std::memory_order_release);
  }
  curl_multi_cleanup(multi_);
  multi_ = nullptr;
  // Running turns false only after everything is freed. A stop that waits on Ended sees the end
  // only then.
  std::lock_guard guard(shared.Lock);
  shared.Running = false;
  shared.Ended.notify_all();
}

void TFtpWorker::HandleCommand(const TCommand& command) {
  // Exceptions are logged and dropped here, so a failing command does not end the worker's loop.
  try {
    switch (command.Type) {
      case FTP_CMD_STOP:
        stop_ = true;
        break;
      case FTP_CMD_SERVER_INFO:
        RequestServerList(command);
        break;
      case FTP_CMD_UPLOAD:
        StartUpload(command);
        break;
      case FTP_CMD_GET_FILES:
      case FTP_CMD_ACOUNT_FILES:
      case FTP_CMD_ACOUNT_FOLDERS:
      case FTP_CMD_FILE_DELETE:
      case FTP_CMD_FOLDER_DELETE:
      case FTP_CMD_SET_SAFE_MODE:
        StartJobChain(command);
        break;
      case FTP_CMD_CANCEL:
        Cancel(command.Owner);
        break;
      case FTP_CMD_GET_PASSWORD:
        RequestPassword(command);
        break;
      default:
        LogFmt(LOG_UPLOAD, "", "Unknown FTP command %d", {command.Type});
        break;
    }
  } catch (const std::exception& e) {
    LogException("", e);
  } catch (...) {
  }
}

void TFtpWorker::HandleFinished() {
  int left = 0;
  // A finished handle that is no longer in contexts_ is skipped.
  while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    CURL* easy = m->easy_handle;
    const CURLcode result = m->data.result;
    auto it = std::find_if(contexts_.begin(), contexts_.end(),
                           [&](const auto& c) { return c->Transfer.get() == easy; });
    if (it == contexts_.end()) continue;
    Context& c = **it;
    try {
      if (FollowRedirect(c, result)) continue;
      Complete(c, result);
    } catch (const std::exception& e) {
      // A request that cannot go on reports why and ends.
      LogException("", e);
      // PostMessageOf posts nothing if the request has been cancelled.
      PostMessageOf(c, FailureKind(c), e.what());
      c.Step = stFinished;
    } catch (...) {
      c.Step = stFinished;
    }
    // A completion that moved the request to a next step, for example from the listing to the
    // upload, keeps the context alive.
    if (c.Step == stFinished) FreeContext(c);
  }
}

bool TFtpWorker::FollowRedirect(Context& c, CURLcode result) {
  const bool page = c.Step == stServerList || c.Step == stLogin || c.Step == stPasswordPage || c.Step == stJobs;
  // Only page steps whose transfer succeeded are looked at; uploads and listings are never
  // redirected here.
  if (result != CURLE_OK || !page) return false;
  const long code = ResponseCode(c);
  if (!IsRedirectStatus(code)) return false;
  char* location = nullptr;
  curl_easy_getinfo(c.Transfer.get(), CURLINFO_REDIRECT_URL, &location);
  const std::string target = location ? location : "";
  const TRedirectStep step = NextRedirect(EffectiveUrl(c), code, target);
  // Past kMaxServiceRedirects, or when NextRedirect refuses the target, the answer goes to
  // Complete as it is. The target is logged with its secrets masked.
  if (!step.Follow || c.Redirects >= kMaxServiceRedirects) {
    LogFmt(LOG_UPLOAD, "", "Redirect %d to %s not followed", {code, MaskSecrets(target)});
    return false;
  }
  ++c.Redirects;
  // The redirect's own body is dropped, so the next page does not get appended to it.
  c.Body.clear();
  CurlCheck(CurlSetOptStr(c.Transfer.get(), CURLOPT_URL, step.Url));
  if (step.AsGet) CurlCheck(curl_easy_setopt(c.Transfer.get(), CURLOPT_HTTPGET, 1L));
  Rejoin(c);
  return true;
}

void TFtpWorker::Complete(Context& c, CURLcode result) {
  switch (c.Step) {
    case stUpload: CompleteUpload(c, result); break;
    case stListing: CompleteListing(c); break;
    case stServerList: CompleteServerList(c, result); break;
    case stLogin: CompleteLogin(c, result); break;
    case stPasswordPage: CompletePasswordPage(c, result); break;
    case stJobs: CompleteJob(c, result); break;
    default: c.Step = stFinished; break;
  }
}

// Cancel only sets the flag. A running transfer stops in ReadFromFile or CancelCheck, and the
// context is freed once it finishes.
void TFtpWorker::Cancel(TFtpOwner owner) {
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it)
    if ((*it)->Owner == owner) (*it)->Cancelled = true;
}

}  // namespace qv::ftp_detail
