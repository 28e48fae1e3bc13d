// The page walk before a transfer: login, the link page with its password and gateway, the link chosen.
#include <exception>
#include <string>
#include <vector>

#include "engine/core/closing_flag.h"
#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/service_settings.h"
#include "engine/core/texts.h"
#include "engine/log/error_log.h"
#include "engine/log/log.h"
#include "engine/service/curl_trace.h"
#include "engine/service/download_stream_internal.h"
#include "engine/service/qv_regexp.h"
#include "engine/service/service_pages.h"
#include "engine/service/url_text.h"

namespace qv {
namespace {

using namespace stream_detail;

// The link page's outcome.
struct TGetLinkInfo {
  // -1 until a page asks for a wait; it then holds the wait in seconds.
  std::int32_t WaitTime = -1;
  std::string ErrorMessage;
  // Set when a request fails before any page can be read; PageWalk then asks libcurl whether an
  // answer came at all.
  bool TransportFailed = false;
  bool IsVexa = false;
  bool WaitRequired = false;
  bool VexaTrafficLimit = false;
};

// The write callback for pages. Returning less than size * count makes libcurl abort the transfer.
// That happens on shutdown, when AppendCappedAnswer refuses the chunk, or on an exception.
size_t PageWriter(char* data, size_t size, size_t count, void* user) {
  auto& ctx = *static_cast<TDownloadContext*>(user);
  if (IsClosing()) return 0;
  try {
    return AppendCappedAnswer(ctx.DataBuffer, data, size * count) ? size * count : 0;
  } catch (...) {
    return 0;
  }
}

// The last request got no answer at all (no connection to the service), not an answer that said no:
// libcurl keeps the status of a request's own answer, 0 when none came.
bool Unanswered(CURL* h) {
  long status = 0;
  // A failed getinfo also counts as unanswered.
  return curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0;
}

// Every page of the walk may carry the login's session or a file password: redirects stay on the host.
bool PerformPage(TDownloadContext& ctx, CURL* h, std::string& errorText) {
  // The page's body collects in ctx.DataBuffer through PageWriter, which PageWalk installs on the
  // handle.
  return TFreeBrenmorLoader::PerformWithinHost(h, ctx.FileId, 200, errorText, &ctx.DataBuffer);
}

// Makes up to three requests. The first is the link page. The second reposts it with the file
// password when the page asks for one and a password is known. The third posts to the gateway form
// when the page is not recognised. Returns true only when links were found; every failure leaves
// its text in info.ErrorMessage.
bool GetLinkPage(TDownloadContext& ctx, CURL* h, std::vector<std::string>& links, TGetLinkInfo& info) {
  info.WaitTime = -1;
  info.WaitRequired = false;
  // The buffer is cleared before each request because PageWriter appends to it.
  ctx.DataBuffer.clear();
  bool passwordSent = false;
  bool hasLoginForm = false;

  CurlCheck(CurlSetOptStr(h, CURLOPT_URL, FileIdToUrl(ctx.FileId)));
  // The returned trace id is not needed here; attaching it to the handle is enough.
  AttachTrace(h, ctx.FileId, "Get link 1");
  info.TransportFailed = !PerformPage(ctx, h, info.ErrorMessage);
  if (info.TransportFailed) return false;
  std::int32_t code = ParseDownloadPage(ctx.DataBuffer, links, hasLoginForm, info.IsVexa, info.VexaTrafficLimit);

  if (code == dpNeedPassword && !ctx.FilePassword.empty()) {
    ctx.DataBuffer.clear();
    // COPYPOSTFIELDS has libcurl copy the body and post it to the same link page URL.
    CurlCheck(CurlSetOptStr(h, CURLOPT_COPYPOSTFIELDS, "file_password=" + EscapeFormValue(ctx.FilePassword)));
    passwordSent = true;
    info.TransportFailed = !PerformPage(ctx, h, info.ErrorMessage);
    if (info.TransportFailed) return false;
    code = ParseDownloadPage(ctx.DataBuffer, links, hasLoginForm, info.IsVexa, info.VexaTrafficLimit);
  }

  // A page that is not recognised is treated as a gateway page whose form must be posted.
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

  // A positive code encodes a wait: dpIntervalBase + 30 gives WaitTime 30. A parallel-download
  // limit also requires a wait, but it has no time.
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
      // passwordSent tells a wrong password apart from a missing one.
      info.ErrorMessage = Text(passwordSent ? "SDownloadErrorInvalidPassword" : "SDownloadErrorPassword");
      break;
    case dpTemporaryUnavailable: info.ErrorMessage = Text("SDownloadErrorTemporaryNoFile"); break;
    case dpLimitParallel: info.ErrorMessage = Text("SDownloadErrorParallel"); break;
    case dpLimitCountry: info.ErrorMessage = Text("SDownloadErrorCountryLimit"); break;
    case dpVexaTrafficLimit: info.ErrorMessage = Text("SVexaTrafficLimit"); break;
    // Any other code, including a page still unrecognised after the gateway, is reported as an
    // invalid answer.
    default: info.ErrorMessage = InvalidAnswerText("GETLINK"); break;
  }
  return false;
}

const char* BoolText(bool b) { return b ? "-1" : "0"; }

}  // namespace

// Installs the page writer, logs in when a login is set, then fetches the link page and sets
// ctx.Links and ctx.Url. Returns true only when the transfer may start; each failure is reported
// through Report before false is returned.
bool stream_detail::PageWalk(TDownloadContext& ctx, CURL* h) {
  TGetLinkInfo info;
  try {
    CurlCheck(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &PageWriter));
    // PageWriter reads ctx through this pointer, so ctx must outlive every perform on h.
    CurlCheck(curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx));
    LogFmt(LOG_TRACE, ctx.FileId, "Login('%s', '******', ErrorMessage);", {ctx.Login});

    if (!ctx.Login.empty()) {
      ctx.DataBuffer.clear();
      std::string url = WebUrl("/en/login.php?return=%2Fru%2Ffiles%2F" + ctx.FileId, FileIdPrefix(ctx.FileId));
      CurlCheck(CurlSetOptStr(h, CURLOPT_URL, url));
      CurlCheck(CurlSetOptStr(h, CURLOPT_COPYPOSTFIELDS, LoginFormBody(ctx.Login, ctx.Password)));
      AttachTrace(h, ctx.FileId, "Login");
      std::string error;
      // Both the request and the page must succeed; CheckLoginPage fills error from the page's
      // contents.
      bool ok = PerformPage(ctx, h, error) && CheckLoginPage(ctx.DataBuffer, error);
      // The session cookie carries the login from here on: the link page is asked with a GET, so the
      // account's name and password go to the login form only.
      CurlCheck(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
      if (!ok) {
        AddError(ERR_HI_LEVEL, Format("Id=%s Login('%s') fails: %s", {ctx.FileId, ctx.Login, error}));
        Log(LOG_TRACE, ctx.FileId, "Login FAIL.");
        // NoAnswer tells the receiver that the service could not be reached, not that it refused
        // the login.
        const bool noAnswer = Unanswered(h);
        Report(ctx, [&](TInitDownloadInfo& r) {
          r.ErrorText = error;
          r.WaitSeconds = -1;
          r.NoAnswer = noAnswer;
        });
        Log(LOG_WEB, ctx.FileId, error);
        return false;
      }
    }

    Log(LOG_TRACE, ctx.FileId, "GetLink(S, IsVexa, ErrorMessage, WaitTime");
    std::vector<std::string> links;
    // The result is not used: the outcome is read from links and info below.
    GetLinkPage(ctx, h, links, info);
    const auto n = links.size();
    // BoolText gives "-1" or "0" for the log lines.
    const FormatArgs failArgs{BoolText(info.IsVexa), info.ErrorMessage, info.WaitTime};
    if (n == 0 && info.TransportFailed) {
      LogFmt(LOG_TRACE, ctx.FileId, "GetLink FAIL (return value): IsVexa=%s; ErrorMessage='%s'; WaitTime=%d", failArgs);
      AddError(ERR_HI_LEVEL, Format("Id=%s GetLink() fails: %s", {ctx.FileId, info.ErrorMessage}));
      const bool noAnswer = Unanswered(h);
      Report(ctx, [&](TInitDownloadInfo& r) {
        r.ErrorText = info.ErrorMessage;
        r.WaitSeconds = info.WaitTime;
        r.NoAnswer = noAnswer;
      });
      return false;
    }
    // The item was in Vexa mode but the page now asks for a wait. The window gets KEL_VEXA_LOST
    // first, then a report that asks for a wait instead of a stop.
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
      // MirrorIndex picks the link when it is in range; otherwise the first link is used. For
      // example, MirrorIndex 2 with two links gives links[0].
      ctx.Url = (ctx.MirrorIndex >= 0 && static_cast<std::size_t>(ctx.MirrorIndex) < n) ? links[ctx.MirrorIndex]
                                                                                          : links.front();
      return true;
    }
    // A WaitTime below 1 means the page gave no wait.
    if (info.WaitTime < 1)
      LogFmt(LOG_TRACE, ctx.FileId, "GetLink FAIL (return value): IsVexa=%s; ErrorMessage='%s'; WaitTime=%d", failArgs);
    else
      LogFmt(LOG_TRACE, ctx.FileId, "GetLink FAIL (please wait): IsVexa=%s; ErrorMessage='%s'; WaitTime=%d", failArgs);
    AddError(ERR_HI_LEVEL, Format("Id=%s GetLink() fails: %s", {ctx.FileId, info.ErrorMessage}));
    Report(ctx, [&](TInitDownloadInfo& r) {
      r.ErrorText = info.ErrorMessage;
      r.WaitRequired = info.WaitRequired;
      r.WaitSeconds = info.WaitTime;
      // Only for a failure without a wait does StoppedByService follow the page's traffic-limit
      // flag.
      if (info.WaitTime < 1) r.StoppedByService = info.VexaTrafficLimit;
    });
    return false;
  } catch (const std::exception& e) {
    AddError(ERR_HI_LEVEL, Format("Id=%s DownloadInThread() fails:", {ctx.FileId}));
    std::string text = TextFmt("SUnhandledException", {ExceptionClassName(e), e.what()});
    Report(ctx, [&](TInitDownloadInfo& r) {
      r.ErrorText = text;
      // info may already be filled when the throw came after GetLinkPage, so its wait is passed
      // along.
      r.WaitRequired = info.WaitRequired;
      r.WaitSeconds = info.WaitTime;
    });
    Log(LOG_WEB, ctx.FileId, text);
    return false;
  }
}

}  // namespace qv
