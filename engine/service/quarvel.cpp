/*
 * Implements the loader: each request operation copies the window and proxy into a fresh record
 * under the lock and starts one counted thread that runs the request's body. When that body ends
 * without posting its result, the thread plumbing reports a failure, so no dialog waits for ever.
 * Each curl handle is set up with timeouts, the proxy and an abort for a closing program. Perform
 * adds a back-off for 500, 502 and 504, and PerformWithinHost also follows redirects by hand. The
 * active-thread counter supports waiting at shutdown, and the seams let tests replace sleeping,
 * waiting and the download body, or force failures.
 */
#include "engine/service/quarvel.h"

#include <algorithm>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <random>
#include <thread>

#include "engine/core/closing_flag.h"
#include "engine/log/error_log.h"
#include "engine/service/download_stream.h"
#include "engine/core/errors.h"
#include "engine/core/sys_error.h"
#include "engine/service/identity.h"
#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "engine/core/service_settings.h"
#include "engine/service/quarvel_requests.h"
#include "engine/service/redirect_rule.h"
#include "engine/core/texts.h"
#include "platform/process.h"

namespace qv {
namespace {

// Limits every request has, so that no request can hang or loop for ever.
constexpr long kConnectTimeoutSeconds = 30;
// curl itself follows at most this many redirects when following is on; PerformWithinHost turns it
// off and keeps its own limit.
constexpr long kMaxRedirects = 20;
// Together with the next value, a transfer is aborted once it moves less than 1 byte per second
// for 60 seconds.
constexpr long kLowSpeedBytes = 1;
constexpr long kLowSpeedSeconds = 60;

// Seconds to wait before each retry, indexed by the retry number; PerformWithBackoff adds 0 to 9
// random seconds to each wait.
constexpr int kBackoff5xx[] = {10, 30, 60, 180, 300, 300, 300, 300, 300, 300};
constexpr int kBackoff504[] = {10, 30, 60, 300, 300};

// Guards only the seams; readers copy a seam under the lock and call it after releasing it, so a
// long wait never holds the lock.
std::mutex g_seamLock;
TSleepFunction g_sleep;
TWaitFunction g_wait;
TThreadFunction g_downloadFunction = nullptr;
// Forced failures still to come; each attempt takes one off by compare-exchange, so concurrent
// attempts never take the same one.
std::atomic<int> g_failCurlInits{0};
std::atomic<int> g_failThreadStarts{0};

std::mutex g_threadsLock;
std::condition_variable g_threadsDone;
// Threads counted by ThreadBegins and not yet ended; WaitLoaderThreads waits for this to reach
// zero.
int g_activeThreads = 0;

// Set by AppendCappedAnswer when it refuses a chunk: each request thread performs one transfer at a
// time, so the flag tells that thread's Perform why the write stopped.
thread_local bool t_answerTooLarge = false;

// Called before the thread starts, so a thread that is just starting is already counted; a failed
// start undoes it with ThreadEnds.
void ThreadBegins() {
  std::lock_guard lock(g_threadsLock);
  ++g_activeThreads;
}

void ThreadEnds() {
  {
    std::lock_guard lock(g_threadsLock);
    --g_activeThreads;
  }
  // The counter is changed under the lock, so a waiter cannot miss the notification given after it
  // is released.
  g_threadsDone.notify_all();
}

void Sleep(std::chrono::milliseconds ms) {
  TSleepFunction sleep;
  {
    std::lock_guard lock(g_seamLock);
    sleep = g_sleep;
  }
  if (sleep)
    sleep(ms);
  else
    std::this_thread::sleep_for(ms);
}

// False when the wait was cut short; the default WaitSeconds returns false once the program is
// closing.
bool BackoffWait(int seconds) {
  TWaitFunction wait;
  {
    std::lock_guard lock(g_seamLock);
    wait = g_wait;
  }
  return wait ? wait(seconds) : WaitSeconds(seconds);
}

int RandomZeroToNine() {
  // One engine per thread, seeded once, so threads share no generator state.
  thread_local std::mt19937 rng{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 9)(rng);
}

// Cancels any transfer of a closing program, also one whose server has stopped sending.
int CloseAbort(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return IsClosing() ? 1 : 0; }

// A download seam set to null falls back to DownloadInThread.
TThreadFunction DownloadFunction() {
  std::lock_guard lock(g_seamLock);
  return g_downloadFunction ? g_downloadFunction : &DownloadInThread;
}

// Reports the request's failure unless its result already went out; never throws.
void ReportMissingResult(TLoaderRequest& data, const std::string& reason) noexcept {
  // A request that already posted its result gets no second, contradicting report.
  if (data.ResultPosted) return;
  try {
    // Callers without a reason (RunUnwrapped, a body that returned normally) get this general
    // text.
    data.PostFailure(reason.empty() ? std::string("The request ended without an answer.") : reason);
  } catch (const std::exception& e) {
    LogFmt(LOG_THREAD, "", "Failure report fails: %s", {e.what()});
  } catch (...) {
  }
}

bool StartThreadChecked(std::function<void()> body) {
  int failures = g_failThreadStarts.load();
  while (failures > 0) {
    if (g_failThreadStarts.compare_exchange_weak(failures, failures - 1)) {
      // A forced failure sets errno the way a real failed start would, so callers that turn errno
      // into text behave alike.
      errno = EAGAIN;
      return false;
    }
  }
  return platform::StartThread(std::move(body), kLoaderThreadStackSize);
}

// The free-user check runs without the wrapper, but nothing it raises may end the process.
void RunUnwrapped(TThreadFunction function, std::unique_ptr<TLoaderRequest> data) {
  const char* name = ThreadFunctionName(function);
  try {
    function(*data);
  } catch (const std::exception& e) {
    LogFmt(LOG_THREAD, "", "FAIL %s: exception %s message %s", {name, ExceptionClassName(e), e.what()});
  } catch (...) {
    LogFmt(LOG_THREAD, "", "FAIL %s: exception %s message %s", {name, "unknown", ""});
  }
  // Runs after the body returned or threw, so a missing result is reported in both cases.
  ReportMissingResult(*data, {});
}

}  // namespace

// ---- loader object ----

TFreeBrenmorLoader::TFreeBrenmorLoader(HWND window) : Window(window) {}

template <typename T>
std::unique_ptr<T> TFreeBrenmorLoader::NewRequest() {
  auto request = std::make_unique<T>();
  std::lock_guard lock(lock_);
  request->Window = Window;
  request->Proxy = Proxy;
  return request;
}

void TFreeBrenmorLoader::QueryFileInfo(const std::string& fileId, const std::string& referer) {
  auto query = NewRequest<TQueryInfo>();
  query->FileId = fileId;
  query->Referer = referer;
  // The window is read before the record is moved into the call; after the move, query is empty.
  HWND window = query->Window;
  StartLoaderThread(window, fileId, &QueryFileInfoInThread, std::move(query));
}

void TFreeBrenmorLoader::Download(const std::string& fileId, const std::string& filePassword,
                                  const std::string& folder, const std::string& login, const std::string& password,
                                  std::int32_t segmentSize, std::int32_t firstSegment, bool resume, bool isVexa,
                                  std::int32_t mirrorIndex, bool sizeOnly, std::int32_t generation,
                                  std::int64_t fileSize) {
  auto context = NewRequest<TDownloadContext>();
  context->FileId = fileId;
  context->FilePassword = filePassword;
  context->Login = login;
  context->Password = password;
  context->Folder = folder;
  context->Resume = resume;
  context->PageMode = true;
  context->SegmentSize = segmentSize;
  // The stream starts with the first segment it is to hand on.
  context->Segment = firstSegment;
  context->IsVexa = isVexa;
  context->MirrorIndex = mirrorIndex;
  context->SizeOnly = sizeOnly;
  context->Generation = generation;
  context->FileSize = fileSize;
  StartDownload(std::move(context));
}

void TFreeBrenmorLoader::StartDownload(std::unique_ptr<TDownloadContext> context) {
  {
    std::lock_guard guard(lock_);
    context->SegmentBatch = SegmentBatch;
  }
  HWND window = context->Window;
  // The identifier is copied before the call because the record is moved into a parameter of the
  // same call, and the order in which arguments are evaluated is unspecified.
  const std::string fileId = context->FileId;
  StartLoaderThread(window, fileId, DownloadFunction(), std::move(context));
}

void TFreeBrenmorLoader::SetSegmentBatch(std::int32_t segments) {
  std::lock_guard guard(lock_);
  // The batch never falls below one segment: 0 or -3 become 1.
  SegmentBatch = std::max<std::int32_t>(segments, 1);
}

void TFreeBrenmorLoader::DownloadDirect(const std::string& fileId, const std::string& url, std::int32_t firstSegment,
                                        std::int32_t segmentSize, std::int32_t delayMs, std::int32_t slot,
                                        std::int32_t generation, std::int64_t fileSize) {
  auto context = NewRequest<TDownloadContext>();
  context->FileId = fileId;
  context->Url = url;
  context->Segment = firstSegment;
  context->SegmentSize = segmentSize;
  context->DelayMs = delayMs;
  context->Slot = slot;
  // A direct download skips the link page and is always marked IsVexa.
  context->PageMode = false;
  context->IsVexa = true;
  context->Generation = generation;
  context->FileSize = fileSize;
  StartDownload(std::move(context));
}

void TFreeBrenmorLoader::CheckLogin(const std::string& login, const std::string& password) {
  auto query = NewRequest<TLoginQuery>();
  query->Login = login;
  query->Password = password;
  HWND window = query->Window;
  StartLoaderThread(window, "", &CheckLoginInThread, std::move(query));
}

void TFreeBrenmorLoader::CheckVersion() {
  auto query = NewRequest<TCheckVersionQuery>();
  HWND window = query->Window;
  StartLoaderThread(window, "", &CheckVersionInThread, std::move(query));
}

void TFreeBrenmorLoader::FreeCheckState(const std::string& fileId, std::uint8_t mode) {
  auto query = NewRequest<TQueryInfo>();
  query->FileId = fileId;
  query->FreeCheck = true;
  query->Answer = std::to_string(mode);
  // std::function needs a copyable callable and a unique_ptr is not copyable, so the record goes
  // into a shared holder; on a failed start it is still there for the report.
  auto shared = std::make_shared<std::unique_ptr<TLoaderRequest>>(std::move(query));
  ThreadBegins();
  bool started = StartThreadChecked([shared] {
    RunUnwrapped(&FreeCheckStateInThread, std::move(*shared));
    ThreadEnds();
  });
  if (!started) {
    // The counter is undone before the failure report, because no thread will call ThreadEnds.
    ThreadEnds();
    ReportMissingResult(**shared, SysErrorText(errno));
  }
}

void TFreeBrenmorLoader::GetTrial(const std::string& login, const std::string& password) {
  auto query = NewRequest<TGetTrialContext>();
  query->Login = login;
  query->Password = password;
  HWND window = query->Window;
  StartLoaderThread(window, "", &GetTrialInThread, std::move(query));
}

HWND TFreeBrenmorLoader::GetWindow() {
  std::lock_guard lock(lock_);
  return Window;
}

void TFreeBrenmorLoader::SetWindow(HWND window) {
  std::lock_guard lock(lock_);
  Window = window;
}

void TFreeBrenmorLoader::SetProxy(const TProxyInfo& proxy) {
  std::lock_guard lock(lock_);
  Proxy = proxy;
}

// ---- curl handle and transfer ----

TCurlHandle TFreeBrenmorLoader::NewCurl(const TProxyInfo& proxy) {
  // A forced failure returns the same empty handle as a failed curl_easy_init.
  int failures = g_failCurlInits.load();
  while (failures > 0)
    if (g_failCurlInits.compare_exchange_weak(failures, failures - 1)) return {};
  TCurlHandle handle(curl_easy_init());
  if (!handle) return {};
  CURL* h = handle.get();
  CurlCheck(CurlSetOptStr(h, CURLOPT_USERAGENT, UserAgent()));
  // Keeps libcurl from using signals, which threads of one process share.
  CurlCheck(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  CurlCheck(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds));
  CurlCheck(curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects));
  CurlCheck(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes));
  CurlCheck(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds));
  CurlCheck(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CloseAbort));
  // Progress reporting has to be on, or libcurl never calls CloseAbort.
  CurlCheck(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
  // https addresses are verified (libcurl's default), against the system's authorities and the
  // setting's file when one is named.
  if (const std::string ca = CaFile(); !ca.empty()) CurlCheck(CurlSetOptStr(h, CURLOPT_CAINFO, ca));
  // Only the proxy copied into the request is used, so a later SetProxy does not affect a request
  // that has already started.
  if (proxy.Enabled) {
    CurlCheck(CurlSetOptStr(h, CURLOPT_PROXY, proxy.Host));
    CurlCheck(curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.Port)));
    CurlCheck(curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(proxy.ProxyType)));
    if (proxy.UseAuthentication) {
      // Separate options: a user name holding ":" would be split wrongly in "user:password".
      CurlCheck(CurlSetOptStr(h, CURLOPT_PROXYUSERNAME, proxy.User));
      CurlCheck(CurlSetOptStr(h, CURLOPT_PROXYPASSWORD, proxy.Password));
    }
  } else {
    // The program's own setting decides; a proxy from the environment is not used either.
    CurlCheck(CurlSetOptStr(h, CURLOPT_PROXY, ""));
  }
  return handle;
}

namespace {

// One request with the status back-off: true with the final status once it is no 500, 502 or 504 (or
// those have been retried to the end of their table, which fails with the busy text).
bool PerformWithBackoff(CURL* handle, const std::string& id, std::string& errorText, std::string* answer,
                        long& status) {
  // Counts the retries so far; it selects the wait and ends the retrying once it passes the
  // table's last index.
  int n = 0;
  for (;;) {
    // Each attempt starts with an empty answer, so a retried request does not append to the text
    // of the failed one.
    if (answer) answer->clear();
    // Cleared so that a refusal in an earlier attempt cannot mislabel a later write error.
    t_answerTooLarge = false;
    CURLcode rc = curl_easy_perform(handle);
    if (rc != CURLE_OK) {
      // Only a write error that AppendCappedAnswer caused gets the too-large text, which states
      // the cap in whole MiB; any other write error keeps curl's own text.
      errorText = rc == CURLE_WRITE_ERROR && t_answerTooLarge
                      ? TextFmt("SAnswerTooLarge", {static_cast<int>(kMaxAnswerBytes / (1024 * 1024))})
                      : CurlErrorText(rc);
      AddErrorFmt(ERR_CURL, "Perform() fails: %d %s", {static_cast<int>(rc), errorText});
      LogFmt(LOG_WEB, id, "Error EasyPerform: %d %s", {static_cast<int>(rc), errorText});
      return false;
    }
    CurlCheck(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status));
    const int* table = nullptr;
    int last = 0;
    // With 504, the waits are 10, 30, 60, 300 and 300 seconds (each plus 0 to 9); the sixth 504
    // finds n = 5 > 4 and fails with the busy text, so there are six attempts in all.
    if (status == 500 || status == 502) {
      table = kBackoff5xx;
      last = 9;
    } else if (status == 504) {
      table = kBackoff504;
      last = 4;
    }
    // Any other status, including 4xx and redirects, is final here; the callers decide whether it
    // is acceptable.
    if (!table) return true;
    if (n > last) {
      errorText = Text("SQuarvelBusy");
      AddErrorFmt(ERR_HTTP, "Perform() fails: Unexpected HTTP code %d", {status});
      LogFmt(LOG_WEB, id, "Error EasyPerform: %d %s", {0, errorText});
      return false;
    }
    // A closing program does not retry.
    if (!BackoffWait(table[n] + RandomZeroToNine()) || IsClosing()) {
      errorText = CurlErrorText(CURLE_ABORTED_BY_CALLBACK);
      LogFmt(LOG_WEB, id, "Error EasyPerform: %d %s", {static_cast<int>(CURLE_ABORTED_BY_CALLBACK), errorText});
      return false;
    }
    ++n;
  }
}

// Always returns false, so callers can return its result directly.
bool UnexpectedStatus(const std::string& id, long status, std::string& errorText) {
  errorText = HttpStatusText(status);
  AddErrorFmt(ERR_HTTP, "Perform() fails: Unexpected HTTP code %d", {status});
  LogFmt(LOG_WEB, id, "Error  : %s", {errorText});
  return false;
}

// Empty when curl has no text for the item, as with a redirect answer that has no target.
std::string InfoText(CURL* handle, CURLINFO info) {
  char* text = nullptr;
  if (curl_easy_getinfo(handle, info, &text) != CURLE_OK || !text) return {};
  return text;
}

}  // namespace

// Refuses the whole chunk, never part of it, when it would take the answer past kMaxAnswerBytes;
// the thread-local flag tells PerformWithBackoff why the write failed.
bool AppendCappedAnswer(std::string& answer, const char* data, std::size_t size) {
  if (answer.size() + size > kMaxAnswerBytes) {
    t_answerTooLarge = true;
    return false;
  }
  answer.append(data, size);
  return true;
}

bool TFreeBrenmorLoader::Perform(CURL* handle, const std::string& id, long code1, long code2, std::string& errorText,
                                 std::string* answer) {
  long status = 0;
  if (!PerformWithBackoff(handle, id, errorText, answer, status)) return false;
  // Callers that accept only one status can pass it twice.
  if (status == code1 || status == code2) return true;
  return UnexpectedStatus(id, status, errorText);
}

bool TFreeBrenmorLoader::PerformWithinHost(CURL* handle, const std::string& id, long code, std::string& errorText,
                                           std::string* answer) {
  // Following is turned off, so every redirect goes through NextRedirect's rule instead of curl's.
  CurlCheck(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
  for (int redirects = 0;; ++redirects) {
    long status = 0;
    if (!PerformWithBackoff(handle, id, errorText, answer, status)) return false;
    if (status == code) return true;
    if (!IsRedirectStatus(status)) return UnexpectedStatus(id, status, errorText);
    const std::string target = InfoText(handle, CURLINFO_REDIRECT_URL);
    const TRedirectStep step = NextRedirect(InfoText(handle, CURLINFO_EFFECTIVE_URL), status, target);
    if (!step.Follow) {
      errorText = RedirectRefusedText(target);
      AddErrorFmt(ERR_HTTP, "Perform() fails: redirect %d refused", {status});
      LogFmt(LOG_WEB, id, "Error  : %s", {errorText});
      return false;
    }
    // redirects counts the steps already followed: with a limit of N, the answer after the Nth
    // step that is still a redirect fails.
    if (redirects >= kMaxServiceRedirects) {
      errorText = CurlErrorText(CURLE_TOO_MANY_REDIRECTS);
      LogFmt(LOG_WEB, id, "Error  : %s", {errorText});
      return false;
    }
    CurlCheck(CurlSetOptStr(handle, CURLOPT_URL, step.Url));
    // When the rule says so, the next request is a GET; otherwise the handle's method stays as it
    // is.
    if (step.AsGet) CurlCheck(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
  }
}

std::string HttpStatusText(long code) {
  std::string text = TextFmt("SUnexpectedHttpCode", {code});
  // Only 407 (proxy authentication) gets an added hint.
  if (code == 407) text += ". " + Text("SHttp407");
  return text;
}

bool WaitSeconds(int seconds) {
  // Zero or negative seconds need no wait and are never reported as interrupted.
  if (seconds <= 0) return true;
  // The long long product avoids overflow for large counts.
  const auto total = std::chrono::milliseconds(static_cast<long long>(seconds) * 1000);
  constexpr auto step = std::chrono::milliseconds(100);
  // Sleeps in 100 ms steps and checks for closing before each one, so a closing program waits at
  // most one step: 3 seconds are 30 steps.
  for (auto passed = std::chrono::milliseconds(0); passed < total; passed += step) {
    if (IsClosing()) return false;
    Sleep(step);
  }
  return true;
}

// ---- threads ----

const char* ThreadFunctionName(TThreadFunction function) {
  // The name serves only the log; a download body set through the seam is logged as the unknown
  // function.
  if (function == &CheckLoginInThread) return "CheckLoginInThread";
  if (function == &QueryFileInfoInThread) return "QueryFileInfoInThread";
  if (function == &FreeCheckStateInThread) return "FreeCheckStateInThread";
  if (function == &DownloadInThread) return "DownloadInThread";
  if (function == &CheckVersionInThread) return "CheckVersionInThread";
  if (function == &GetTrialInThread) return "GetTrialInThread";
  return "??? Unknown thread function ???";
}

void StartLoaderThread(HWND window, const std::string& name, TThreadFunction function,
                       std::unique_ptr<TLoaderRequest> data) {
  auto info = std::make_unique<TThreadInfo>();
  info->Name = name;
  info->ThreadFunction = function;
  info->Data = std::move(data);
  info->Window = window;
  // As in FreeCheckState, the shared holder makes the callable copyable and keeps the record for a
  // failed start.
  auto shared = std::make_shared<std::unique_ptr<TThreadInfo>>(std::move(info));
  ThreadBegins();
  bool started = StartThreadChecked([shared] {
    LoaderThreadProc(std::move(*shared));
    ThreadEnds();
  });
  if (!started) {
    // errno is read first, because ThreadEnds and Log may change it.
    const std::string error = SysErrorText(errno);
    ThreadEnds();
    Log(LOG_THREAD, name, "BeginThread fails: " + error);
    ReportMissingResult(*(*shared)->Data, error);
  }
}

int LoaderThreadProc(std::unique_ptr<TThreadInfo> info) {
  const char* name = ThreadFunctionName(info->ThreadFunction);
  LogFmt(LOG_THREAD, info->Name, "START %s", {name});
  // START and FINISH carry the same thread identifier, so the window can pair them.
  const auto threadId = static_cast<platform::WPARAM>(platform::CurrentThreadId());
  platform::PostMessage(info->Window, KEL_THREAD_START, threadId, 0);
  int result = -1;
  std::string failure;
  try {
    // An exception becomes result -1, and its message becomes the failure text reported below.
    result = info->ThreadFunction(*info->Data);
  } catch (const std::exception& e) {
    LogFmt(LOG_THREAD, info->Name, "FAIL %s: exception %s message %s", {name, ExceptionClassName(e), e.what()});
    failure = e.what();
    result = -1;
  } catch (...) {
    LogFmt(LOG_THREAD, info->Name, "FAIL %s: exception %s message %s", {name, "unknown", "unknown exception"});
    failure = "unknown exception";
    result = -1;
  }
  // Reported before FINISH is posted, so the window gets the failure before it learns that the
  // thread ended.
  ReportMissingResult(*info->Data, failure);
  platform::PostMessage(info->Window, KEL_THREAD_FINISH, threadId, 0);
  LogFmt(LOG_THREAD, info->Name, "FINISH %s with code %d", {name, result});
  return result;
}

int ActiveLoaderThreads() {
  std::lock_guard lock(g_threadsLock);
  return g_activeThreads;
}

bool WaitLoaderThreads(std::chrono::milliseconds timeout) {
  std::unique_lock lock(g_threadsLock);
  // False when the timeout passes with threads still counted.
  return g_threadsDone.wait_for(lock, timeout, [] { return g_activeThreads == 0; });
}

// ---- error log ----

void ErrorEntry(std::string_view category, std::string_view text) {
  static constexpr std::pair<std::string_view, ErrorCategory> kCategories[] = {
      {"Exception", ERR_EXCEPTION}, {"cURL error", ERR_CURL},       {"HTTP error", ERR_HTTP},
      {"File I/O err", ERR_FILE_IO}, {"Hi level err", ERR_HI_LEVEL}, {"Download err", ERR_DOWNLOAD}};
  // An unknown category name falls back to ERR_EXCEPTION; the names are distinct, so at most one
  // matches.
  ErrorCategory found = ERR_EXCEPTION;
  for (const auto& [name, value] : kCategories)
    if (name == category) found = value;
  AddError(found, text);
}

// ---- seams ----

void SetSleepFunction(TSleepFunction sleep) {
  std::lock_guard lock(g_seamLock);
  g_sleep = std::move(sleep);
}

void SetWaitFunction(TWaitFunction wait) {
  std::lock_guard lock(g_seamLock);
  g_wait = std::move(wait);
}

void SetDownloadThreadFunctionForTest(TThreadFunction function) {
  std::lock_guard lock(g_seamLock);
  // A null function brings back DownloadInThread.
  g_downloadFunction = function;
}

// Each call replaces any count that is left, rather than adding to it.
void FailNextCurlInitsForTest(int count) { g_failCurlInits = count; }
void FailNextThreadStartsForTest(int count) { g_failThreadStarts = count; }

}  // namespace qv
