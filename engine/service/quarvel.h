// The loader: TFreeBrenmorLoader, the thread launcher and the wrapper every request thread runs in,
// making and performing a libcurl easy handle (user agent, proxy, status handling with back-off), and
// the closing-aware wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/service/curl.h"
#include "engine/core/errors.h"
#include "engine/service/loader.h"

namespace qv {

inline constexpr std::size_t kLoaderThreadStackSize = 1048576;
// A page or an API answer is small; a larger one is cut off (the transfer fails) rather than filling memory.
inline constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// The write callbacks of pages and API answers append through this: an answer that would pass
// kMaxAnswerBytes takes nothing more (the callback then stops the transfer), and Perform reports it
// with SAnswerTooLarge instead of libcurl's text for a stopped write.
bool AppendCappedAnswer(std::string& answer, const char* data, std::size_t size);

class TFreeBrenmorLoader final : public ILoader {
 public:
  explicit TFreeBrenmorLoader(HWND window);

  void QueryFileInfo(const std::string& fileId, const std::string& referer) override;
  void Download(const std::string& fileId, const std::string& filePassword, const std::string& folder,
                const std::string& login, const std::string& password, std::int32_t segmentSize,
                std::int32_t firstSegment, bool resume, bool isVexa, std::int32_t mirrorIndex, bool sizeOnly,
                std::int32_t generation = 0, std::int64_t fileSize = -1) override;
  void DownloadDirect(const std::string& fileId, const std::string& url, std::int32_t firstSegment,
                      std::int32_t segmentSize, std::int32_t delayMs, std::int32_t slot,
                      std::int32_t generation = 0, std::int64_t fileSize = -1) override;
  void CheckLogin(const std::string& login, const std::string& password) override;
  void CheckVersion() override;
  void FreeCheckState(const std::string& fileId, std::uint8_t mode) override;
  void GetTrial(const std::string& login, const std::string& password) override;
  HWND GetWindow() override;
  // How many full segments a download stream may hand over in one KEL_DOWNLOAD (1 unless set): the main
  // window that writes runs of segments with one call sets it; the answer still applies segment by
  // segment.
  void SetSegmentBatch(std::int32_t segments);
  void SetWindow(HWND window) override;
  void SetProxy(const TProxyInfo& proxy) override;

  // A new easy handle with the user agent, the proxy and the limits every request has (connect
  // time-out, redirect limit, low-speed abort, cancellation through the closing flag, no signals);
  // null when libcurl cannot make one. Throws ECurlError when an option cannot be set.
  static TCurlHandle NewCurl(const TProxyInfo& proxy);

  // Performs the prepared request and accepts statuses code1 or code2. 500 and 502 are retried after
  // 10, 30, 60, 180 and six times 300 seconds, 504 after 10, 30, 60, 300 and 300 (each plus 0 to 9),
  // one counter for all three. Before each attempt `answer` (when given) is emptied, so it holds one
  // answer. Stops retrying when the program closes. On failure errorText says why.
  static bool Perform(CURL* handle, const std::string& id, long code1, long code2, std::string& errorText,
                      std::string* answer = nullptr);
  // Perform for a request that carries the account's credentials: libcurl follows no redirect; this
  // follows them only within the request's own host (redirect_rule.h) and accepts only `code` at the
  // end. A redirect to anywhere else fails the request without a byte sent there.
  static bool PerformWithinHost(CURL* handle, const std::string& id, long code, std::string& errorText,
                                std::string* answer = nullptr);

 private:
  template <typename T>
  std::unique_ptr<T> NewRequest();
  // The common end of both download starts: the current segment batch, then the stream's own thread.
  void StartDownload(std::unique_ptr<TDownloadContext> context);

  std::mutex lock_;
  HWND Window;
  TProxyInfo Proxy;
  std::int32_t SegmentBatch = 1;
};

// Starts `function` on its own thread (1 MB stack) inside LoaderThreadProc. When the thread cannot
// start, the request's failure is reported to its window and the records are freed.
void StartLoaderThread(HWND window, const std::string& name, TThreadFunction function,
                       std::unique_ptr<TLoaderRequest> data);
// The wrapper: logs "START %s", posts KEL_THREAD_START, runs the function, catches every exception
// ("FAIL %s: exception %s message %s", result -1), reports the request's failure when it sent no
// result, posts KEL_THREAD_FINISH, logs "FINISH %s with code %d", frees the records.
int LoaderThreadProc(std::unique_ptr<TThreadInfo> info);
// The name the log shows for a thread function.
const char* ThreadFunctionName(TThreadFunction function);

// Request threads still running (started and not yet past their last step); the close waits for these.
int ActiveLoaderThreads();
// Waits until no request thread runs or the timeout passes; true when none runs.
bool WaitLoaderThreads(std::chrono::milliseconds timeout);

// "Unexpected HTTP response code: %d", for 407 followed by ". " and the proxy hint.
std::string HttpStatusText(long code);

// Sleeps in 100 ms steps until `seconds` have passed (true) or the program is closing (false at once).
bool WaitSeconds(int seconds);

// An error-log entry by category name ("cURL error", "HTTP error", "File I/O err", "Hi level err",
// "Download err"); forwards to AddError of error_log.h.
void ErrorEntry(std::string_view category, std::string_view text);

// Posts a record in the word parameter; when the window is gone, now or before it handles the message,
// the record is freed.
using platform::PostRecord;

// Sends a record in the word parameter (the thread waits for the handler, which adopts it); when the
// window is gone the handler never ran and the record is freed here.
template <typename T>
std::optional<platform::LRESULT> SendRecord(HWND window, platform::UINT msg, std::unique_ptr<T> record,
                                            platform::LPARAM lParam = 0) {
  T* raw = record.release();
  auto result = platform::SendMessage(window, msg, reinterpret_cast<platform::WPARAM>(raw), lParam);
  if (!result) delete raw;
  return result;
}

// The thread function's own record type; throws EVyqError for a record of another kind.
template <typename T>
T& RequestAs(TLoaderRequest& data) {
  if (auto* typed = dynamic_cast<T*>(&data)) return *typed;
  throw EVyqError("The request record does not fit its thread function.");
}

// Test seams. The sleep function serves WaitSeconds' 100 ms steps; the wait function serves Perform's
// back-off (default WaitSeconds). An empty function restores the default.
using TSleepFunction = std::function<void(std::chrono::milliseconds)>;
using TWaitFunction = std::function<bool(int seconds)>;
void SetSleepFunction(TSleepFunction sleep);
void SetWaitFunction(TWaitFunction wait);
// Download and DownloadDirect start this function instead of DownloadInThread (null restores it).
void SetDownloadThreadFunctionForTest(TThreadFunction function);
// The next `count` calls of NewCurl fail as if libcurl could not make a handle.
void FailNextCurlInitsForTest(int count);
// The next `count` thread starts fail as if the system refused a thread.
void FailNextThreadStartsForTest(int count);

}  // namespace qv
