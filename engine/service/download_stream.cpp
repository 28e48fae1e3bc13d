#include "engine/service/download_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/closing_flag.h"
#include "engine/service/curl.h"
#include "engine/service/curl_trace.h"
#include "engine/log/error_log.h"
#include "engine/core/errors.h"
#include "engine/core/path_text.h"
#include "engine/core/sys_error.h"
#include "engine/core/text_ops.h"
#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "engine/service/quarvel.h"
#include "engine/service/qv_regexp.h"
#include "engine/service/segment_hand_over.h"
#include "engine/service/service_pages.h"
#include "engine/core/service_settings.h"
#include "engine/core/texts.h"
#include "engine/service/url_text.h"

namespace qv {
namespace {

// Serialises choosing a free name and reserving the file, so two streams never pick the same name.
std::mutex FileCreateLock;

constexpr int kFreeUserWaitSeconds = 65;
constexpr long kTransferBufferSize = 256 * 1024;
constexpr int kMaxCopyNumber = 100000;

// The link page's outcome.
struct TGetLinkInfo {
  std::int32_t WaitTime = -1;
  std::string ErrorMessage;
  bool TransportFailed = false;
  bool IsVexa = false;
  bool WaitRequired = false;
  bool VexaTrafficLimit = false;
};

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

bool ParseInt64(std::string_view s, std::int64_t& v) {
  s = Trim(s);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// The value of a header line of the header block (the name without its colon), case-insensitive;
// false when there is no such line.
bool FindHeader(std::string_view headers, std::string_view name, std::string_view& value) {
  bool found = false;
  std::size_t pos = headers.find('\n');  // skip the status line
  while (pos != std::string_view::npos && pos + 1 < headers.size()) {
    std::size_t start = pos + 1;
    std::size_t end = headers.find('\n', start);
    std::string_view line = headers.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon != std::string_view::npos && Trim(line.substr(0, colon)).size() == name.size() &&
        FindNoCase(Trim(line.substr(0, colon)), name) == 0) {
      value = Trim(line.substr(colon + 1));
      found = true;  // the last one wins
    }
    pos = end;
  }
  return found;
}

// The first byte and the whole file's size of a "Content-Range: bytes N-M/L" answer; -1 each when
// absent or unreadable (an unknown size "*" included).
struct TContentRange {
  std::int64_t Start = -1;
  std::int64_t Total = -1;
};

TContentRange ContentRangeOf(std::string_view headers) {
  TContentRange range;
  std::string_view value;
  if (!FindHeader(headers, "Content-Range", value)) return range;
  if (FindNoCase(value, "bytes") != 0) return range;
  value = Trim(value.substr(5));
  auto dash = value.find('-');
  if (dash == std::string_view::npos || !ParseInt64(value.substr(0, dash), range.Start)) range.Start = -1;
  auto slash = value.find('/');
  if (slash == std::string_view::npos || !ParseInt64(value.substr(slash + 1), range.Total) || range.Total < 0)
    range.Total = -1;
  return range;
}

std::string FileChangedText() {
  return "The file has changed on the service since its download began: its size is no longer the size of "
         "the partial file. Delete the item and add the link again to download the file as it is now.";
}

std::int64_t RangeStartOf(const TDownloadContext& ctx) {
  return static_cast<std::int64_t>(ctx.Segment) * ctx.SegmentSize;
}

// Sends the start report; false when no window took it (it is gone), so nobody adopted what it carried.
template <typename Fill>
bool Report(TDownloadContext& ctx, Fill&& fill) {
  auto info = NewInitDownloadInfo(ctx);
  fill(*info);
  ctx.ResultPosted = true;
  return SendRecord(ctx.Window, KEL_INIT_DOWNLOAD_INFO, std::move(info)).has_value();
}

void ReportError(TDownloadContext& ctx, const std::string& text) {
  Report(ctx, [&](TInitDownloadInfo& r) { r.ErrorText = text; });
}

// Hands one segment or a run of full segments (or the stream's end with an error) to the main window
// and returns its answer; a window that is gone answers stop. Only one thread at a time delivers: the
// hand-over's courier while it has a run, the stream's own thread otherwise.
platform::LRESULT DeliverAt(TDownloadContext& ctx, std::int32_t segment, const char* data, std::int32_t length,
                            const std::string& error, std::int32_t count = 1) {
  if (!ctx.DownloadInfo) ctx.DownloadInfo = std::make_unique<TDownloadInfo>();
  TDownloadInfo& d = *ctx.DownloadInfo;
  d.FileId = ctx.FileId;
  d.Slot = ctx.Slot;
  d.Generation = ctx.Generation;
  d.Segment = segment;
  d.Length = length;
  d.Count = count;
  d.Data = data;
  d.ErrorText = error;
  auto answer = platform::SendMessage(ctx.Window, KEL_DOWNLOAD, reinterpret_cast<platform::WPARAM>(&d), 0);
  d.Data = nullptr;
  return answer.value_or(-1);
}

platform::LRESULT Deliver(TDownloadContext& ctx, const char* data, std::int32_t length, const std::string& error) {
  ctx.ResultPosted = true;
  return DeliverAt(ctx, ctx.Segment, data, length, error);
}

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

std::string InvalidAnswerText(const char* code) { return TextFmt("SDownloadErrorInvalidPageFormat", {code}); }

// ---- libcurl callbacks: no exception may cross libcurl ----

size_t PageWriter(char* data, size_t size, size_t count, void* user) {
  auto& ctx = *static_cast<TDownloadContext*>(user);
  if (IsClosing()) return 0;
  try {
    return AppendCappedAnswer(ctx.DataBuffer, data, size * count) ? size * count : 0;
  } catch (...) {
    return 0;
  }
}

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

// ---- page walk ----

// Every page of the walk may carry the login's session or a file password: redirects stay on the host.
bool PerformPage(TDownloadContext& ctx, CURL* h, std::string& errorText) {
  return TFreeBrenmorLoader::PerformWithinHost(h, ctx.FileId, 200, errorText, &ctx.DataBuffer);
}

bool GetLinkPage(TDownloadContext& ctx, CURL* h, std::vector<std::string>& links, TGetLinkInfo& info) {
  info.WaitTime = -1;
  info.WaitRequired = false;
  ctx.DataBuffer.clear();
  bool passwordSent = false;
  bool hasLoginForm = false;

  CurlCheck(CurlSetOptStr(h, CURLOPT_URL, FileIdToUrl(ctx.FileId)));
  AttachTrace(h, ctx.FileId, "Get link 1");
  info.TransportFailed = !PerformPage(ctx, h, info.ErrorMessage);
  if (info.TransportFailed) return false;
  std::int32_t code = ParseDownloadPage(ctx.DataBuffer, links, hasLoginForm, info.IsVexa, info.VexaTrafficLimit);

  if (code == dpNeedPassword && !ctx.FilePassword.empty()) {
    ctx.DataBuffer.clear();
    CurlCheck(CurlSetOptStr(h, CURLOPT_COPYPOSTFIELDS, "file_password=" + EscapeFormValue(ctx.FilePassword)));
    passwordSent = true;
    info.TransportFailed = !PerformPage(ctx, h, info.ErrorMessage);
    if (info.TransportFailed) return false;
    code = ParseDownloadPage(ctx.DataBuffer, links, hasLoginForm, info.IsVexa, info.VexaTrafficLimit);
  }

  if (code == dpUnknown) {
    std::string actionUrl;
    ParseGatewayForm(ctx.DataBuffer, ctx.FileId, info.ErrorMessage, actionUrl);
    if (!info.ErrorMessage.empty()) return false;
    if (actionUrl.empty()) {  // no form around the marker: nothing to post to
      info.ErrorMessage = InvalidAnswerText("GATEWAY");
      return false;
    }
    ctx.DataBuffer.clear();
    CurlCheck(CurlSetOptStr(h, CURLOPT_URL, actionUrl));
    CurlCheck(CurlSetOptStr(h, CURLOPT_COPYPOSTFIELDS, "gateway_result=1"));
    AttachTrace(h, ctx.FileId, "Get link 2");
    info.TransportFailed = !PerformPage(ctx, h, info.ErrorMessage);
    if (info.TransportFailed) return false;
    code = ParseDownloadPage(ctx.DataBuffer, links, hasLoginForm, info.IsVexa, info.VexaTrafficLimit);
  }

  info.WaitRequired = code > 0 || code == dpLimitParallel;
  if (code > 0) {
    info.WaitTime = code - dpIntervalBase;
    info.ErrorMessage = TextFmt("SDownloadErrorPleaseWait", {info.WaitTime});
    return false;
  }
  switch (code) {
    case dpLinksFound: return true;
    case dpNotExists: info.ErrorMessage = Text("SDownloadErrorNoFile"); break;
    case dpNeedPassword:
      info.ErrorMessage = Text(passwordSent ? "SDownloadErrorInvalidPassword" : "SDownloadErrorPassword");
      break;
    case dpTemporaryUnavailable: info.ErrorMessage = Text("SDownloadErrorTemporaryNoFile"); break;
    case dpLimitParallel: info.ErrorMessage = Text("SDownloadErrorParallel"); break;
    case dpLimitCountry: info.ErrorMessage = Text("SDownloadErrorCountryLimit"); break;
    case dpVexaTrafficLimit: info.ErrorMessage = Text("SVexaTrafficLimit"); break;
    default: info.ErrorMessage = InvalidAnswerText("GETLINK"); break;
  }
  return false;
}

const char* BoolText(bool b) { return b ? "-1" : "0"; }

// True when the walk chose a link and the transfer may start; otherwise it has reported.
bool PageWalk(TDownloadContext& ctx, CURL* h) {
  TGetLinkInfo info;
  try {
    CurlCheck(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &PageWriter));
    CurlCheck(curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx));
    LogFmt(LOG_TRACE, ctx.FileId, "Login('%s', '******', ErrorMessage);", {ctx.Login});

    if (!ctx.Login.empty()) {
      ctx.DataBuffer.clear();
      std::string url = WebUrl("/en/login.php?return=%2Fru%2Ffiles%2F" + ctx.FileId, FileIdPrefix(ctx.FileId));
      CurlCheck(CurlSetOptStr(h, CURLOPT_URL, url));
      CurlCheck(CurlSetOptStr(h, CURLOPT_COPYPOSTFIELDS, LoginFormBody(ctx.Login, ctx.Password)));
      AttachTrace(h, ctx.FileId, "Login");
      std::string error;
      bool ok = PerformPage(ctx, h, error) && CheckLoginPage(ctx.DataBuffer, error);
      // The session cookie carries the login from here on: the link page is asked with a GET, so the
      // account's name and password go to the login form only.
      CurlCheck(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
      if (!ok) {
        AddError(ERR_HI_LEVEL, Format("Id=%s Login('%s') fails: %s", {ctx.FileId, ctx.Login, error}));
        Log(LOG_TRACE, ctx.FileId, "Login FAIL.");
        Report(ctx, [&](TInitDownloadInfo& r) {
          r.ErrorText = error;
          r.WaitSeconds = -1;
        });
        Log(LOG_WEB, ctx.FileId, error);
        return false;
      }
    }

    Log(LOG_TRACE, ctx.FileId, "GetLink(S, IsVexa, ErrorMessage, WaitTime");
    std::vector<std::string> links;
    GetLinkPage(ctx, h, links, info);
    const auto n = links.size();
    const FormatArgs failArgs{BoolText(info.IsVexa), info.ErrorMessage, info.WaitTime};
    if (n == 0 && info.TransportFailed) {
      LogFmt(LOG_TRACE, ctx.FileId, "GetLink FAIL (return value): IsVexa=%s; ErrorMessage='%s'; WaitTime=%d", failArgs);
      AddError(ERR_HI_LEVEL, Format("Id=%s GetLink() fails: %s", {ctx.FileId, info.ErrorMessage}));
      Report(ctx, [&](TInitDownloadInfo& r) {
        r.ErrorText = info.ErrorMessage;
        r.WaitSeconds = info.WaitTime;
      });
      return false;
    }
    if (n == 0 && ctx.IsVexa && info.WaitRequired) {
      LogFmt(LOG_TRACE, ctx.FileId, "GetLink FAIL (vexa mode lost): IsVexa=%s; ErrorMessage='%s'; WaitTime=%d",
             failArgs);
      ctx.ResultPosted = true;
      platform::SendMessage(ctx.Window, KEL_VEXA_LOST, 0, 0);
      Report(ctx, [&](TInitDownloadInfo& r) {
        r.ErrorText = Text("SVexaLost");
        r.WaitRequired = true;
        r.StoppedByService = false;
        r.WaitSeconds = info.WaitTime;
      });
      return false;
    }
    if (n > 0) {
      std::string all;
      for (const auto& link : links) all += link + "\r\n";
      ctx.Links = all;
      ctx.Url = (ctx.MirrorIndex >= 0 && static_cast<std::size_t>(ctx.MirrorIndex) < n) ? links[ctx.MirrorIndex]
                                                                                          : links.front();
      return true;
    }
    if (info.WaitTime < 1)
      LogFmt(LOG_TRACE, ctx.FileId, "GetLink FAIL (return value): IsVexa=%s; ErrorMessage='%s'; WaitTime=%d", failArgs);
    else
      LogFmt(LOG_TRACE, ctx.FileId, "GetLink FAIL (please wait): IsVexa=%s; ErrorMessage='%s'; WaitTime=%d", failArgs);
    AddError(ERR_HI_LEVEL, Format("Id=%s GetLink() fails: %s", {ctx.FileId, info.ErrorMessage}));
    Report(ctx, [&](TInitDownloadInfo& r) {
      r.ErrorText = info.ErrorMessage;
      r.WaitRequired = info.WaitRequired;
      r.WaitSeconds = info.WaitTime;
      if (info.WaitTime < 1) r.StoppedByService = info.VexaTrafficLimit;
    });
    return false;
  } catch (const std::exception& e) {
    AddError(ERR_HI_LEVEL, Format("Id=%s DownloadInThread() fails:", {ctx.FileId}));
    std::string text = TextFmt("SUnhandledException", {ExceptionClassName(e), e.what()});
    Report(ctx, [&](TInitDownloadInfo& r) {
      r.ErrorText = text;
      r.WaitRequired = info.WaitRequired;
      r.WaitSeconds = info.WaitTime;
    });
    Log(LOG_WEB, ctx.FileId, text);
    return false;
  }
}

// ---- transfer ----

void Transfer(TDownloadContext& ctx, CURL* h, TStreamSockets& sockets) {
  TTransfer t;
  t.Ctx = &ctx;
  t.Sockets = &sockets;
  try {
    ResetContext(ctx);
    CurlCheck(CurlSetOptStr(h, CURLOPT_URL, ctx.Url));
    // The transfer is a GET without credentials; a download server may send it on to another host.
    CurlCheck(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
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
    const CURLcode rc = curl_easy_perform(h);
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

// ---- public helpers ----

std::unique_ptr<TInitDownloadInfo> NewInitDownloadInfo(TDownloadContext& ctx) {
  auto info = std::make_unique<TInitDownloadInfo>();
  info->FileId = ctx.FileId;
  info->BaseUrl = ctx.Url;
  info->Links = ctx.Links;
  info->TempFileName = ctx.TempFileName;
  info->FileHandle = std::move(ctx.FileHandle);
  info->Slot = ctx.Slot;
  info->Generation = ctx.Generation;
  info->SizeOnly = ctx.SizeOnly;
  info->SegmentSize = ctx.SegmentSize;
  info->FileSize = -1;
  return info;
}

std::string TempFileNameOf(const std::string& name) { return name + ".qv"; }

std::string UniqueFileName(const std::string& name) {
  auto taken = [](const std::string& n) {
    struct stat st {};
    return ::lstat(n.c_str(), &st) == 0 || ::lstat(TempFileNameOf(n).c_str(), &st) == 0;
  };
  if (!taken(name)) return name;
  for (int n = 1; n < kMaxCopyNumber; ++n) {
    std::string candidate = CopyName(name, n);
    if (!taken(candidate)) return candidate;
  }
  return CopyName(name, kMaxCopyNumber);
}

int MakeEmptyFile(const std::string& name, std::string& errorText, std::int64_t size) {
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    errorText = SysErrorText(err);
    errno = err;
    return -1;
  }
  // The lock travels with the handle to the main window, so no other instance opens the file meanwhile.
  ::flock(fd, LOCK_EX | LOCK_NB);
  auto fail = [&](int err) {
    errorText = SysErrorText(err);
    ::close(fd);
    ::unlink(name.c_str());
    errno = err;
    return -1;
  };
  if (size > 0) {
    if (::fallocate(fd, 0, 0, size) == 0) {
      Log(LOG_TRACE, "", "SetFilePointer done");
      Log(LOG_TRACE, "", "Write file done");
    } else {
      int err = errno;
      if (err != EOPNOTSUPP && err != ENOSYS) return fail(err);
      // A file system without reservation: write the last bytes, as far as they go.
      const std::int64_t chunk = std::min<std::int64_t>(size / 64000, 64000);
      Log(LOG_TRACE, "", "SetFilePointer done");
      if (chunk > 0) {
        std::vector<char> zeros(static_cast<std::size_t>(chunk), 0);
        std::int64_t done = 0;
        while (done < chunk) {
          ssize_t w = ::pwrite(fd, zeros.data() + done, static_cast<std::size_t>(chunk - done), size - chunk + done);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) return fail(w < 0 ? errno : ENOSPC);
          done += w;
        }
      }
      Log(LOG_TRACE, "", "Write file done");
    }
  }
  if (::fdatasync(fd) != 0) return fail(errno);
  Log(LOG_TRACE, "", "Flush buffers done");
  return fd;
}

int HeaderStatus(std::string_view headerText) {
  std::string_view line = headerText.substr(0, headerText.find('\n'));
  auto first = line.find(' ');
  if (first == std::string_view::npos) return -1;
  line = line.substr(first + 1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  line = line.substr(0, line.find_first_of(" \r"));
  int status = -1;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), status);
  return (ec == std::errc() && end == line.data() + line.size() && !line.empty()) ? status : -1;
}

std::string HeaderValue(std::string_view name, std::string_view headerText) {
  auto at = FindNoCase(headerText, name);
  if (at == std::string_view::npos) return {};
  std::string_view rest = headerText.substr(at + name.size());
  std::size_t end = 0;
  while (end < rest.size() && static_cast<unsigned char>(rest[end]) >= 32) ++end;
  return std::string(Trim(rest.substr(0, end)));
}

std::int64_t ExtractContentLength(std::string_view headerText, std::string& errorText, bool& is400) {
  is400 = false;
  if (headerText.empty()) return -1;
  std::string_view line = headerText.substr(0, headerText.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto first = line.find(' ');
  std::string_view statusText =
      first == std::string_view::npos ? std::string_view() : line.substr(first + 1, line.find(' ', first + 1) - first - 1);
  if (Trim(statusText) != "200") {
    errorText = Format("Unexpected HTTP code %s", {std::string(statusText)});
    LogFmt(LOG_WEB, "", "ExtractContentLength() fails: Unexpected HTTP code %s", {std::string(statusText)});
    AddError(ERR_HTTP, errorText);
    is400 = Trim(statusText) == "400";
    return -1;
  }
  std::string_view value;
  if (!FindHeader(headerText, "Content-Length", value)) return -1;
  std::int64_t length = -1;
  if (!ParseInt64(value, length)) throw EVyqError(Format("Invalid Content-Length: %s", {std::string(value)}));
  return length;
}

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
