/*
 * Holds the bodies of the short service request threads. Each takes its own record type from the
 * generic request and opens an easy handle with the record's proxy. It sets the URL, an optional
 * form body and a capped answer writer into the record's Answer buffer, performs through
 * TFreeBrenmorLoader, and posts one message to the record's window. ResultPosted is set before
 * each post so the thread wrapper does not report a failure of its own. The version text and the
 * trial's key=value answer are parsed by the helpers further down.
 */
#include "engine/service/quarvel_requests.h"

#include <cctype>

#include "engine/core/closing_flag.h"
#include "engine/log/error_log.h"
#include "engine/core/format.h"
#include "engine/service/identity.h"
#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "engine/service/curl_trace.h"
#include "engine/service/quarvel.h"
#include "engine/service/qv_regexp.h"
#include "engine/service/service_pages.h"
#include "engine/core/service_settings.h"
#include "engine/core/string_wrapper.h"
#include "engine/core/texts.h"
#include "engine/core/text_ops.h"
#include "engine/log/trace.h"
#include "engine/service/url_text.h"

namespace qv {
namespace {

// A libcurl write callback: returning n accepts the chunk, and returning 0 makes libcurl stop the
// transfer with a write error. For example, size 1 and count 512 give n 512, which is returned
// unless the cap refuses the chunk.
std::size_t AppendAnswer(char* data, std::size_t size, std::size_t count, void* target) {
  const std::size_t n = size * count;
  try {
    return AppendCappedAnswer(*static_cast<std::string*>(target), data, n) ? n : 0;
  } catch (...) {
    return 0;  // no exception may cross libcurl
  }
}

// The file-information and free-user answers take nothing while the program closes.
std::size_t AppendAnswerUnlessClosing(char* data, std::size_t size, std::size_t count, void* target) {
  // Checking the flag per chunk lets a close end a transfer at its next chunk instead of after the
  // whole answer.
  if (IsClosing()) return 0;
  return AppendAnswer(data, size, count, target);
}

using TWriteCallback = std::size_t (*)(char*, std::size_t, std::size_t, void*);

// libcurl keeps the address of answer, so the string must outlive the transfer. With checked
// false, a failure of either option is ignored.
void SetWriter(CURL* h, TWriteCallback callback, std::string& answer, bool checked) {
  CURLcode a = curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, callback);
  CURLcode b = curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(&answer));
  if (checked) {
    CurlCheck(a);
    CurlCheck(b);
  }
}

// The whole text as a decimal number, a '+' allowed before it.
std::optional<int> ReadInt(std::string_view text) { return ParseInteger<int>(text, {.PlusSign = true}); }

// The text posted as the request's failure when no easy handle can be made.
const char* kInitFailed = "Curl.EasyInit() fails.";

enum class TInitFailure { Report, Quiet };

// A fresh easy handle with the request's proxy. When libcurl cannot make one, the failure is logged under
// the request's identifier (and reported to its window unless quiet: nothing waits for the version check
// or the free-user state) and the handle is empty.
TCurlHandle OpenRequestHandle(TLoaderRequest& query, const std::string& logId, TInitFailure onFailure) {
  // NewCurl throws ECurlError when an option cannot be set; that reaches the thread wrapper.
  TCurlHandle handle = TFreeBrenmorLoader::NewCurl(query.Proxy);
  if (!handle) {
    Log(LOG_WEB, logId, "Error, initialization failed.");
    if (onFailure == TInitFailure::Report) query.PostFailure(kInitFailed);
  }
  return handle;
}

// The state travels in the word parameter. Only -1 carries the error text, in a heap wrapper in
// the long parameter. The handler takes that wrapper, or it is deleted here when the post fails.
void PostLoginResult(TLoginQuery& query, int state, const std::string& errorText = {}) {
  query.ResultPosted = true;
  if (state != -1) {
    platform::PostMessage(query.Window, KEL_LOGIN_INFO, static_cast<platform::WPARAM>(state), 0);
    return;
  }
  auto wrapper = std::make_unique<TStringWrapper>(errorText);
  TStringWrapper* raw = wrapper.release();
  if (!platform::PostMessage(query.Window, KEL_LOGIN_INFO, static_cast<platform::WPARAM>(-1),
                             reinterpret_cast<platform::LPARAM>(raw)))
    delete raw;
}

void PostTrialResult(TGetTrialContext& query, int code) {
  query.ResultPosted = true;
  // The code passes through LPARAM on its way to the unsigned WPARAM, so the handler can cast a
  // refusal code such as -4 back to -4.
  platform::PostMessage(query.Window, KEL_GET_TRIAL, static_cast<platform::WPARAM>(static_cast<platform::LPARAM>(code)), 0);
}

void PostFileInfo(TQueryInfo& query, std::unique_ptr<TFileInfo> info) {
  query.ResultPosted = true;
  PostRecord(query.Window, KEL_FILE_INFO, std::move(info));
}

}  // namespace

// ---- failure reports of the request records ----

void TQueryInfo::PostFailure(const std::string& errorText) {
  ResultPosted = true;
  // ResultPosted is still set, so the wrapper posts nothing for a free-user check either.
  if (FreeCheck) return;  // nothing waits for the free-user state
  auto info = std::make_unique<TFileInfo>();
  info->FileId = FileId;
  info->Status = fiStatusFailed;
  info->ErrorText = errorText;
  PostFileInfo(*this, std::move(info));
}

void TLoginQuery::PostFailure(const std::string& errorText) { PostLoginResult(*this, -1, errorText); }

void TGetTrialContext::PostFailure(const std::string&) { PostTrialResult(*this, -1); }

// ---- helpers ----

std::string FileInfoUrl(std::string_view fileId) {
  // For "ab.X1", the prefix "ab." and the bare "X1" give
  // WebUrl("/api/get_download_info.php?id=X1", "ab.") followed by "&format=json".
  return WebUrl("/api/get_download_info.php?id=" + FileIdBare(fileId), FileIdPrefix(fileId)) +
         "&format=json";
}

bool ParseVersion(std::string_view text, int& a, int& b, int& c) {
  // The parts read -1 unless parsed. "1.20.3beta" gives 1, 20 and 3, because the digit scan stops
  // at 'b'. "1.2" fails with no second dot, and "1.x.3" fails because b is -1.
  a = b = c = -1;
  const std::size_t dot1 = text.find('.');
  if (dot1 == std::string_view::npos) return false;
  const std::size_t dot2 = text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return false;
  a = ReadInt(text.substr(0, dot1)).value_or(-1);
  b = ReadInt(text.substr(dot1 + 1, dot2 - dot1 - 1)).value_or(-1);
  std::size_t end = dot2 + 1;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  c = ReadInt(text.substr(dot2 + 1, end - dot2 - 1)).value_or(-1);
  return a >= 0 && b >= 0 && c >= 0;
}

// Only the first '=' splits, so "FAIL=a=b" gives the key "FAIL" and the value "a=b".
bool SplitKeyValue(std::string_view text, std::string& key, std::string& value) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  key = std::string(text.substr(0, eq));
  value = std::string(text.substr(eq + 1));
  return true;
}

int TrialAnswerCode(std::string_view answer) {
  std::string key, value;
  if (!SplitKeyValue(answer, key, value)) {
    AddError(ERR_HI_LEVEL, "GetTrialInThread.ParseAnswer(...) fails.");
    return -2;
  }
  // Trim and upper case make " ok = 30 " read as key "OK" and value "30", giving 30. A non-number
  // after OK gives 0.
  key = Upper(std::string(Trim(key)));
  value = Upper(std::string(Trim(value)));
  if (key == "OK") {
    const int minutes = ReadInt(value).value_or(0);
    // Negative codes mean refusals; a service number below 0 must not read as one.
    return minutes < 0 ? 0 : minutes;
  }
  if (key == "FAIL") {
    if (value == "UNKNOWN_MEMBER") return -4;
    if (value == "MEMBER_ALREADY_VEXA") return -5;
    if (value == "IP_ALREADY_GOT_VEXA") return -6;
    if (value == "ACTION_WAS_FINISHED") return -7;
    if (value == "UNKNOWN_ERROR") return -8;
    // A FAIL reason outside the list gives -3.
    return -3;
  }
  AddError(ERR_HI_LEVEL, "GetTrialInThread UNKNOWN KEY.");
  return -2;
}

// ---- the requests ----

int CheckLoginInThread(TLoaderRequest& data) {
  // A record of another kind throws here, and the wrapper catches it.
  auto& query = RequestAs<TLoginQuery>(data);
  query.Answer.clear();
  TCurlHandle handle = OpenRequestHandle(query, {}, TInitFailure::Report);
  // OpenRequestHandle has already posted the failure.
  if (!handle) return 0;
  CURL* h = handle.get();
  // Redirects are followed by PerformWithinHost, never to another host.
  CurlCheck(CurlSetOptStr(h, CURLOPT_COOKIEFILE, ""));
  CurlCheck(curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L));
  CurlCheck(CurlSetOptStr(h, CURLOPT_URL, WebUrl("/en/login.php")));
  // COPYPOSTFIELDS copies the body, so the temporary string may go, and it makes the request a
  // POST.
  CurlCheck(CurlSetOptStr(h, CURLOPT_COPYPOSTFIELDS, LoginFormBody(query.Login, query.Password)));
  SetWriter(h, &AppendAnswer, query.Answer, true);

  std::string error;
  if (!TFreeBrenmorLoader::PerformWithinHost(h, "", 200, error, &query.Answer)) {
    AddErrorFmt(ERR_CURL, "CheckLoginInThread() failed, Curl.EasyPerform returns nil, error=%s", {error});
    PostLoginResult(query, -1, error);
    return 0;
  }
  // A reply that is not a logged-in page means the credentials were refused: state 0.
  if (!IsLoggedInPage(query.Answer)) {
    PostLoginResult(query, 0);
    return 0;
  }
  // The start page shows the tier; the session cookie is enough, the credentials are not sent again.
  query.Answer.clear();
  CurlCheck(CurlSetOptStr(h, CURLOPT_URL, WebUrl("/")));
  // This switches the handle back from POST; without it, the second request would send the login
  // form again.
  CurlCheck(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  AttachTrace(h, "", "Check login 2");
  if (!TFreeBrenmorLoader::PerformWithinHost(h, "", 200, error, &query.Answer)) {
    AddErrorFmt(ERR_CURL, "CheckLoginInThread() failed, Curl.EasyPerform returns nil, error=%s", {error});
    PostLoginResult(query, -1, error);
    return 0;
  }
  // State 1 is the Vexa tier page and 2 any other logged-in account.
  PostLoginResult(query, IsVexaPage(query.Answer) ? 1 : 2);
  return 0;
}

int CheckVersionInThread(TLoaderRequest& data) {
  auto& query = RequestAs<TCheckVersionQuery>(data);
  query.Answer.clear();
  // Quiet, because nothing waits for the version check.
  TCurlHandle handle = OpenRequestHandle(query, {}, TInitFailure::Quiet);
  if (!handle) return 0;
  CURL* h = handle.get();
  CurlCheck(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
  CurlCheck(CurlSetOptStr(h, CURLOPT_URL, ApiUrl("/api/get_downloader_version.php")));
  SetWriter(h, &AppendAnswer, query.Answer, true);

  std::string error;
  // Both accepted codes are 200, so only 200 passes.
  if (!TFreeBrenmorLoader::Perform(h, "", 200, 200, error, &query.Answer)) {
    AddErrorFmt(ERR_CURL, "CheckLoginInThread() failed, Curl.EasyPerform returns nil, msg=%s", {error});
    return 0;
  }
  long status = 0;
  CurlCheck(curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status));
  int a, b, c, x, y, z;
  // Any status other than 200, or a version that does not parse, posts nothing.
  if (status != 200 || !ParseVersion(query.Answer, a, b, c) || !ParseVersion(AppVersion(), x, y, z)) return 0;
  // Tuples compare part by part, so 1.10.0 is newer than 1.9.9, which a text comparison would get
  // wrong.
  const auto service = std::tie(a, b, c);
  const auto own = std::tie(x, y, z);
  // A service version older than the program's own posts nothing.
  if (service > own) {
    query.ResultPosted = true;
    platform::PostMessage(query.Window, KEL_NEED_UPDATE, 0, 0);
  } else if (service == own) {
    query.ResultPosted = true;
    platform::PostMessage(query.Window, KEL_NEED_UPDATE, 1, 0);
  }
  return 0;
}

int QueryFileInfoInThread(TLoaderRequest& data) {
  auto& query = RequestAs<TQueryInfo>(data);
  query.Answer.clear();
  // An invalid identifier is posted as not found without any network request.
  if (!IsValidFileId(query.FileId)) {
    // Not an identifier of the service: nothing is asked, and no host outside the service is reached.
    auto info = std::make_unique<TFileInfo>();
    info->FileId = query.FileId;
    info->Status = fiStatusNotFound;
    info->FileName = "<no info>";
    info->SizeText = "?";
    PostFileInfo(query, std::move(info));
    return 0;
  }
  TCurlHandle handle = OpenRequestHandle(query, query.FileId, TInitFailure::Report);
  if (!handle) return 0;
  CURL* h = handle.get();
  // The result of this option is not checked.
  CurlSetOptStr(h, CURLOPT_URL, FileInfoUrl(query.FileId));
  SetWriter(h, &AppendAnswerUnlessClosing, query.Answer, false);
  // Redirects may be followed here, as this request carries no credentials.
  CurlCheck(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
  // Whatever the item holds (a list saved by an older version included), the header carries no line
  // break and no user name or password.
  if (const std::string referer = CleanReferer(query.Referer); !referer.empty())
    CurlCheck(CurlSetOptStr(h, CURLOPT_REFERER, referer));

  std::string error;
  if (TFreeBrenmorLoader::Perform(h, query.FileId, 200, 200, error, &query.Answer)) {
    auto info = std::make_unique<TFileInfo>();
    info->FileId = query.FileId;
    // An answer that parses as no file information reads as not found, not as failed.
    info->Status = ParseFileInfoJson(query.Answer, *info) ? fiStatusExists : fiStatusNotFound;
    PostFileInfo(query, std::move(info));
  } else {
    AddErrorFmt(ERR_HI_LEVEL, "Id=%s Perform(C, 200) fails: %s", {query.FileId, error});
    // PostFailure posts fiStatusFailed with the error text.
    query.PostFailure(error);
  }
  return 0;
}

int FreeCheckStateInThread(TLoaderRequest& data) {
  auto& query = RequestAs<TQueryInfo>(data);
  // The mode arrives in Answer, so it is read before the buffer is cleared for the answer. A
  // non-number gives 0.
  const int mode = ReadInt(query.Answer).value_or(0);
  query.Answer.clear();
  TCurlHandle handle = OpenRequestHandle(query, query.FileId, TInitFailure::Quiet);
  if (!handle) return 0;
  CURL* h = handle.get();
  CurlSetOptStr(h, CURLOPT_URL, FileIdToUrl(query.FileId));
  CurlCheck(CurlSetOptStr(h, CURLOPT_COPYPOSTFIELDS, "gateway_result=1"));
  SetWriter(h, &AppendAnswerUnlessClosing, query.Answer, false);
  CurlCheck(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));

  std::string error;
  if (!TFreeBrenmorLoader::Perform(h, query.FileId, 200, 200, error, &query.Answer)) {
    AddErrorFmt(ERR_CURL, "Id=%s FreeCheckStateInThread() fails, msg=%s", {query.FileId, error});
    Log(LOG_WEB, query.FileId, "Error Easy Perform: " + error);
    // A failed check posts nothing; it is only logged.
    return 0;
  }
  auto info = std::make_unique<TFreeCheckInfo>();
  info->FileId = query.FileId;
  // The number and message come from ParseWaitPage on the returned page.
  info->Number = ParseWaitPage(query.Answer, info->Message);
  info->Mode = static_cast<std::uint8_t>(mode);
  query.ResultPosted = true;
  PostRecord(query.Window, KEL_CHECK_FREE_STATE, std::move(info));
  return 0;
}

int GetTrialInThread(TLoaderRequest& data) {
  auto& query = RequestAs<TGetTrialContext>(data);
  query.Answer.clear();
  TCurlHandle handle = OpenRequestHandle(query, {}, TInitFailure::Report);
  if (!handle) return 0;
  CURL* h = handle.get();
  CurlSetOptStr(h, CURLOPT_URL, ApiUrl("/api/get_downloader_free_vexa.php"));
  SetWriter(h, &AppendAnswer, query.Answer, false);
  CurlCheck(curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L));
  // The form escaping keeps an '&' or '=' inside a login or password from splitting the fields.
  CurlCheck(CurlSetOptStr(h, CURLOPT_COPYPOSTFIELDS,
                          "login=" + EscapeFormValue(query.Login) + "&password=" + EscapeFormValue(query.Password)));

  std::string error;
  // PerformWithinHost, since the body carries the credentials. A failure gives code -1, apart from
  // the codes TrialAnswerCode returns.
  if (!TFreeBrenmorLoader::PerformWithinHost(h, "", 200, error, &query.Answer)) {
    AddErrorFmt(ERR_HI_LEVEL, "Perform(C, 200) fails: %s", {error});
    PostTrialResult(query, -1);
    return 0;
  }
  // The code is the minutes granted when 0 or more, or a negative refusal or unreadable-answer
  // code.
  PostTrialResult(query, TrialAnswerCode(query.Answer));
  return 0;
}

}  // namespace qv
