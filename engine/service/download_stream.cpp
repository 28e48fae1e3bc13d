// The stream's thread: its start, the transfer loop with its libcurl callbacks, and its last report.
#include "engine/service/download_stream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/core/closing_flag.h"
#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/text_ops.h"
#include "engine/log/log.h"
#include "engine/service/curl.h"
#include "engine/service/curl_trace.h"
#include "engine/service/download_stream_internal.h"
#include "engine/service/messages.h"
#include "engine/service/quarvel.h"
#include "engine/service/qv_regexp.h"
#include "engine/service/redirect_rule.h"
#include "engine/service/segment_hand_over.h"
#include "engine/core/texts.h"
#include "engine/service/url_text.h"

namespace qv {
namespace {

using namespace stream_detail;

constexpr int kFreeUserWaitSeconds = 65;
constexpr long kTransferBufferSize = 256 * 1024;

// The sockets of one stream, so that a stop answered on the hand-over's courier thread ends the
// transfer at once. Until bytes arrive the receiving thread cannot learn of the stop, and a throttled
// server may send nothing for a while: the stopped stream would hold its connection (and the program's
// close would wait for it) until then. Lives longer than the curl handle, whose cached connections are
// closed through it.
class TStreamSockets {
 public:
  void Install(CURL* h) {
    CurlCheck(curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &TStreamSockets::Open));
    CurlCheck(curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this));
    CurlCheck(curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &TStreamSockets::Close));
    CurlCheck(curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this));
  }
  // From any thread: the connection in use is shut down (the receiving thread's wait ends with an error
  // it ignores, as the stream was stopped) and no further one is opened.
  void StopNow() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (socket_ != CURL_SOCKET_BAD) ::shutdown(socket_, SHUT_RDWR);
  }

 private:
  static curl_socket_t Open(void* user, curlsocktype, curl_sockaddr* address) {
    auto& self = *static_cast<TStreamSockets*>(user);
    std::lock_guard lock(self.mutex_);
    if (self.stopped_) return CURL_SOCKET_BAD;
    const curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    // The newest one is the one in use: a redirect's connection replaces the first.
    if (s != CURL_SOCKET_BAD) self.socket_ = s;
    return s;
  }
  // Under the lock, so a stop never shuts down a number that was closed and given to someone else.
  static int Close(void* user, curl_socket_t s) {
    auto& self = *static_cast<TStreamSockets*>(user);
    std::lock_guard lock(self.mutex_);
    if (self.socket_ == s) self.socket_ = CURL_SOCKET_BAD;
    return ::close(s);
  }

  std::mutex mutex_;
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  bool stopped_ = false;
};

// What one transfer knows besides the context.
struct TTransfer {
  TDownloadContext* Ctx = nullptr;
  TStreamSockets* Sockets = nullptr;
  bool Checked = false;     // the answer was checked at its first data
  bool Closing = false;     // the program closed during the transfer
  std::string CallbackError;  // an exception caught inside a callback
  // The received segments on their way to the main window; made at the first data.
  std::unique_ptr<TSegmentHandOver> HandOver;
};

// A name the transfer can write under: the link's file name, or the identifier when the link names
// none; control characters never reach the file system.
std::string SafeFileName(const TDownloadContext& ctx) {
  std::string name = FileNameFromUrl(ctx.Url);
  if (name.empty() || name == "." || name == "..") name = ctx.FileId;
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == '/') c = '_';
  return name;
}

void ResetContext(TDownloadContext& ctx) {
  ctx.DataBuffer.clear();
  ctx.HeaderText.clear();
  ctx.FileName = SafeFileName(ctx);
  ctx.FileHandle.Reset();
  ctx.TempFileName.clear();
  ctx.DownloadInfo.reset();
}

// The start delay, cut short when the program closes.
bool DelayUnlessClosing(std::int32_t ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (IsClosing()) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(100)));
  }
  return !IsClosing();
}

// A redirect answer to the transfer, as its head (the last one received) shows it: the body that comes
// with it is not the file.
bool IsRedirectAnswer(const TDownloadContext& ctx) {
  std::string_view location;
  return IsRedirectStatus(HeaderStatus(ctx.HeaderText)) && FindHeader(ctx.HeaderText, "Location", location) &&
         !Trim(location).empty();
}

// After a transfer ended: the address its redirect answer leads to (libcurl resolves a relative
// Location), empty when the answer was none.
std::string RedirectTarget(CURL* h) {
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || !IsRedirectStatus(status)) return {};
  char* target = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) return {};
  return target;
}

std::string EffectiveUrl(CURL* h) {
  char* url = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return {};
  return url;
}

// A download server may send the transfer on over http or https only: libcurl would also read a
// file:// or any other scheme it knows when told to.
bool IsWebAddress(std::string_view url) { return StartsNoCase(url, "http://") || StartsNoCase(url, "https://"); }

// ---- libcurl callbacks: no exception may cross libcurl ----

size_t HeaderCollector(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<TTransfer*>(user);
  if (IsClosing()) {
    t.Closing = true;
    return 0;
  }
  try {
    std::string_view line(data, size * count);
    // Each answer of a redirected transfer starts with its status line; only the last one counts.
    if (line.rfind("HTTP/", 0) == 0) t.Ctx->HeaderText.clear();
    t.Ctx->HeaderText.append(line);
  } catch (const std::exception& e) {
    t.CallbackError = e.what();
    return 0;
  }
  return size * count;
}

bool CheckAnswer(TDownloadContext& ctx) {
  return (!ctx.PageMode || ctx.Resume) ? ProcessData(ctx) : ProcessFirstData(ctx);
}

size_t SegmentWriter(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<TTransfer*>(user);
  TDownloadContext& ctx = *t.Ctx;
  const size_t k = size * count;
  if (IsClosing()) {
    t.Closing = true;
    return 0;
  }
  try {
    // The body of a redirect that the transfer follows is not the file.
    if (!t.Checked && IsRedirectAnswer(ctx)) return k;
    if (!t.Checked) {
      t.Checked = true;
      if (!CheckAnswer(ctx)) return 0;
      ctx.ResultPosted = true;  // from here on the stream ends with a delivery or a stop
      t.HandOver = std::make_unique<TSegmentHandOver>(
          ctx.SegmentSize, ctx.SegmentBatch, ctx.Segment,
          [&ctx, sockets = t.Sockets](std::int32_t segment, const char* run, std::int32_t length,
                                      std::int32_t segments) {
            const bool goOn = DeliverAt(ctx, segment, run, length, {}, segments) != -1;
            if (!goOn && sockets) sockets->StopNow();
            return goOn;
          });
    }
    // The answer "stop" to an earlier run ends the transfer here; the bytes beyond it are dropped.
    return t.HandOver->Take(data, k) ? k : 0;
  } catch (const std::exception& e) {
    t.CallbackError = e.what();
    return 0;
  }
}

// ---- transfer ----

// Performs the transfer and follows its redirects itself: libcurl would send the page walk's session
// cookie along to any port of the service's host (its cookies know no ports) and over a step down from
// https to http. A step the credentials' rule allows keeps the cookies; any other step is still taken, as
// a download server may send the file from elsewhere, but without them from there on.
CURLcode PerformFollowing(TTransfer& t, CURL* h) {
  TDownloadContext& ctx = *t.Ctx;
  bool cookiesDropped = false;
  for (int redirects = 0;; ++redirects) {
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK || t.Checked) return rc;
    const std::string target = RedirectTarget(h);
    if (target.empty() || !IsWebAddress(target)) return rc;  // the answer is checked as it stands
    if (redirects >= kMaxServiceRedirects) return CURLE_TOO_MANY_REDIRECTS;
    if (IsClosing()) return CURLE_ABORTED_BY_CALLBACK;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (!cookiesDropped && !NextRedirect(EffectiveUrl(h), status, target).Follow) {
      CurlCheck(CurlSetOptStr(h, CURLOPT_COOKIELIST, "ALL"));
      cookiesDropped = true;
      LogFmt(LOG_WEB, ctx.FileId, "Redirect %d to %s: followed without the session", {status, target});
    }
    CurlCheck(CurlSetOptStr(h, CURLOPT_URL, target));
  }
}

void Transfer(TDownloadContext& ctx, CURL* h, TStreamSockets& sockets) {
  TTransfer t;
  t.Ctx = &ctx;
  t.Sockets = &sockets;
  try {
    ResetContext(ctx);
    // A transfer is never started without an address it can be sent to: the stream ends with the error
    // instead, and the main window treats it like any other failed stream.
    if (!IsWebUrl(ctx.Url)) {
      LogFmt(LOG_WEB, ctx.FileId, "No usable link to transfer in thread %d: '%s'", {ctx.Slot, ctx.Url});
      Deliver(ctx, nullptr, ctx.SegmentSize, CurlErrorText(CURLE_URL_MALFORMAT));
      return;
    }
    CurlCheck(CurlSetOptStr(h, CURLOPT_URL, ctx.Url));
    // Redirects are followed by PerformFollowing, which decides where the session cookie may go.
    CurlCheck(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    CurlCheck(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderCollector));
    CurlCheck(curl_easy_setopt(h, CURLOPT_HEADERDATA, &t));
    CurlCheck(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &SegmentWriter));
    CurlCheck(curl_easy_setopt(h, CURLOPT_WRITEDATA, &t));
    // A GET even after the page walk's form posts.
    CurlCheck(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    CurlCheck(curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kTransferBufferSize));
    if (ctx.Segment > 0) CurlCheck(CurlSetOptStr(h, CURLOPT_RANGE, std::to_string(RangeStartOf(ctx)) + "-"));
    Log(LOG_TRACE, ctx.FileId, "Curl.EasyPerform()");
    ctx.ErrorText.clear();

    if (!ctx.IsVexa && !WaitSeconds(kFreeUserWaitSeconds)) {
      ctx.ResultPosted = true;  // the program closes: end without a report
      return;
    }

    AttachTrace(h, ctx.FileId, "DOWNLOAD", true);
    const CURLcode rc = PerformFollowing(t, h);
    // Every run handed on is answered before anything else goes out, so the main window sees the
    // stream's messages in order and from one thread at a time.
    const bool goOn = !t.HandOver || t.HandOver->Drain();
    if (t.Closing || (rc != CURLE_OK && IsClosing())) {
      ctx.ResultPosted = true;
      return;
    }
    if (!goOn) return;  // stopped by the main window
    if (ctx.ErrorText.empty() && !t.CallbackError.empty()) ctx.ErrorText = t.CallbackError;
    // Full segments that arrived while the previous run was being written are not lost to a failure
    // that came after them.
    if (t.HandOver) {
      if (!t.HandOver->Flush()) return;
      ctx.Segment = t.HandOver->NextSegment();
    }
    if (!ctx.ErrorText.empty()) {
      LogFmt(LOG_TRACE, ctx.FileId, "Curl.EasyPerform() FAIL: SysErrorMessage='%s'", {ctx.ErrorText});
      Deliver(ctx, nullptr, ctx.SegmentSize, ctx.ErrorText);
      return;
    }
    if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR) {
      LogFmt(LOG_TRACE, ctx.FileId, "Curl.EasyPerform() FAIL: ErrorCode=%d", {static_cast<int>(rc)});
      long status = 0;
      if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        LogFmt(LOG_WEB, ctx.FileId, "HTTP response code = %d", {status});
      Deliver(ctx, nullptr, ctx.SegmentSize, CurlErrorText(rc));
      return;
    }
    if (rc != CURLE_OK) return;  // stopped by the main window, or a failure already reported

    // An answer without a body never reached the segment writer: check it now, so that an error page
    // or an empty answer is reported instead of leaving the item waiting.
    if (!t.Checked) {
      t.Checked = true;
      if (!CheckAnswer(ctx)) {
        if (!ctx.ErrorText.empty()) Deliver(ctx, nullptr, ctx.SegmentSize, ctx.ErrorText);
        return;
      }
    }
    // The last, shorter segment.
    const std::string_view held = t.HandOver ? t.HandOver->Held() : std::string_view();
    if (!held.empty()) {
      long status = 0;
      if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        Log(LOG_WEB, ctx.FileId, "Can not get HTTP response code, Curl.EasyGetInfo fails.");
        return;
      }
      if (status == 200 || status == 206) {
        LogFmt(LOG_TRACE, ctx.FileId, "Curl.EasyPerform() receives a data fragment with length = %d", {held.size()});
        Deliver(ctx, held.data(), static_cast<std::int32_t>(held.size()), {});
      } else {
        LogFmt(LOG_TRACE, ctx.FileId, "Curl.EasyPerform() FAIL: unexpected HTTP code %d", {status});
        Deliver(ctx, nullptr, 0, HttpStatusText(status));
      }
      return;
    }
    const bool emptyFile = ctx.PageMode && !ctx.Resume && ctx.ContentLength == 0;
    if ((!t.HandOver || t.HandOver->Accepted() == 0) && !emptyFile) {
      // accepted, but not one byte came: the stream must not end unheard
      Deliver(ctx, nullptr, ctx.SegmentSize, InvalidAnswerText("NODATA"));
    }
  } catch (const std::exception& e) {
    if (t.HandOver && !t.HandOver->Drain()) return;
    LogFmt(LOG_WEB, ctx.FileId, "DownloadInThread exception in thread %d", {ctx.Slot});
    Deliver(ctx, nullptr, ctx.SegmentSize, e.what());
  }
}

}  // namespace

int DownloadInThread(TLoaderRequest& data) {
  auto& ctx = RequestAs<TDownloadContext>(data);
  if (ctx.SegmentSize <= 0) throw EVyqError(Format("Invalid segment size %d.", {ctx.SegmentSize}));
  if (ctx.DelayMs > 0 && !DelayUnlessClosing(ctx.DelayMs)) {
    ctx.ResultPosted = true;
    return 0;
  }
  ResetContext(ctx);
  // The page walk builds the service's addresses, the login's included, from the identifier.
  if (ctx.PageMode && !IsValidFileId(ctx.FileId)) {
    ReportError(ctx, Text("SInvalidUrl"));
    return 0;
  }
  TStreamSockets sockets;  // before the handle, so it outlives the handle's connections
  TCurlHandle curl = TFreeBrenmorLoader::NewCurl(ctx.Proxy);
  if (!curl) throw EVyqError("Curl.EasyInit() fails.");
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  sockets.Install(h);
  if (ctx.PageMode && !PageWalk(ctx, h)) return 0;
  Transfer(ctx, h, sockets);
  return 0;
}

// The wrapper's report for a stream that ended without one (an exception, no curl handle): a page-walk
// stream reports with its start report, a direct stream with a segment delivery that carries the error.
void TDownloadContext::PostFailure(const std::string& errorText) {
  if (PageMode) {
    ReportError(*this, errorText);
    return;
  }
  Deliver(*this, nullptr, SegmentSize, errorText);
}

}  // namespace qv
