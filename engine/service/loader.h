// The loader's contract: the interface the main window holds, the proxy settings, the records the
// request threads send back, and the request records each operation hands to its thread.
//
// Ownership of records that travel in a message's word parameter: the thread makes the record, posts
// or sends `unique_ptr::release()`, and the handler adopts it again with a unique_ptr (also when the
// program is closing). TDownloadInfo is the exception: it stays with its stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/unique_fd.h"
#include "platform/window.h"

namespace qv {

using platform::HWND;

// Proxy settings. ProxyType is libcurl's: 0 HTTP, 4 SOCKS4, 5 SOCKS5.
struct TProxyInfo {
  bool Enabled = false;
  std::string Host;
  std::int32_t Port = 0;
  std::int32_t ProxyType = 0;
  bool UseAuthentication = false;
  std::string User;
  std::string Password;
};

// Values of TFileInfo::Status (the item states they become).
inline constexpr std::uint8_t fiStatusNotFound = 1;
inline constexpr std::uint8_t fiStatusExists = 4;
inline constexpr std::uint8_t fiStatusFailed = 9;

// KEL_FILE_INFO: the answer about one file.
struct TFileInfo {
  std::string FileId;
  std::uint8_t Status = 0;  // 4 exists, 1 not shown by the answer, 9 the request failed
  std::string Url;          // never filled
  std::string FileName;     // "<no info>" when unknown
  std::string SizeText;     // byte-count text, "?" when unknown
  std::string ErrorText;    // transport error for status 9
  bool PasswordRequired = false;
};

// KEL_MALLOC_DISK_SPACE_INFO: a new file is about to be reserved.
struct TMallocDiskSpaceInfo {
  std::string FileId;
  std::string FileName;
  std::int64_t FileSize = 0;
  std::string Url;
  std::string Links;  // all links of the link page, one per line
};

// KEL_INIT_DOWNLOAD_INFO: a stream started or failed. The open partial file travels with it; the
// handler takes it with FileHandle.Release(), and a record freed without that closes the file.
struct TInitDownloadInfo {
  TInitDownloadInfo() = default;
  TInitDownloadInfo(const TInitDownloadInfo&) = delete;
  TInitDownloadInfo& operator=(const TInitDownloadInfo&) = delete;

  std::string FileId;
  std::string FileName;  // never filled by the loader
  std::int64_t FileSize = -1;
  std::string BaseUrl;
  std::string Links;
  std::string TempFileName;
  TUniqueFd FileHandle;   // open partial file (write access), none when not Valid()
  std::string ErrorText;  // empty: the stream started
  // The service gave no answer at all (its host could not be reached), as opposed to an answer that
  // refused: whether the item or the connection failed is then for the connection state to say.
  bool NoAnswer = false;
  bool WaitRequired = false;
  bool StoppedByService = false;
  std::int32_t WaitSeconds = 0;
  std::int32_t Slot = 0;
  bool SizeOnly = false;
  // The segment size the stream delivers in; the item takes it from here, so a setting changed while
  // the stream started never shifts data to other offsets.
  std::int32_t SegmentSize = 0;
  // The start of the item this stream belongs to (given by the main window with Download or
  // DownloadDirect); reports of an earlier start are told apart by it.
  std::int32_t Generation = 0;
};

// KEL_DOWNLOAD: one data segment (or the end of a stream with ErrorText). Owned by its stream; the
// handler reads it only during the call.
struct TDownloadInfo {
  std::string FileId;
  std::int32_t Slot = 0;
  std::int32_t Segment = 0;
  std::int32_t Length = 0;
  const char* Data = nullptr;  // valid only during the call
  std::string ErrorText;
  std::int32_t Generation = 0;  // as in TInitDownloadInfo
  // Consecutive full segments Segment .. Segment + Count - 1 in Data (Length = Count x SegmentSize); a
  // short last segment always comes alone. The answer "go on" takes all of them; "stop" ends the stream.
  std::int32_t Count = 1;
};

// KEL_CHECK_FREE_STATE: a free user's waiting state.
struct TFreeCheckInfo {
  std::string FileId;
  std::string Message;
  std::int32_t Number = 0;  // 0 ready, -2 no wait block, -1 no digits, else seconds
  std::uint8_t Mode = 0;
};

// Common head of every request record: the result window and the proxy copied at the call.
struct TLoaderRequest {
  virtual ~TLoaderRequest() = default;
  // Reports the request's failure to its window. Called by the thread plumbing when the request ends
  // without having sent its result (thread not started, no curl handle, an exception), so that no
  // dialog or queue waits forever. The default reports nothing.
  virtual void PostFailure(const std::string& errorText);

  HWND Window = 0;
  TProxyInfo Proxy;
  bool ResultPosted = false;  // the request's result message went out
};

// File information (KEL_FILE_INFO) and the free-user state (KEL_CHECK_FREE_STATE, which first keeps the
// decimal text of its mode in Answer).
struct TQueryInfo : TLoaderRequest {
  void PostFailure(const std::string& errorText) override;  // file information: status 9

  std::string FileId;
  std::string Referer;
  std::string Answer;
  bool FreeCheck = false;  // the free-user state request, which reports no failure
};

struct TLoginQuery : TLoaderRequest {
  void PostFailure(const std::string& errorText) override;  // KEL_LOGIN_INFO -1 with the text

  std::string Login;
  std::string Password;
  std::string Answer;
};

// A failed version check changes nothing in the main window, so it reports no failure.
struct TCheckVersionQuery : TLoaderRequest {
  std::string Answer;
};

struct TGetTrialContext : TLoaderRequest {
  void PostFailure(const std::string& errorText) override;  // KEL_GET_TRIAL -1

  std::string Login;
  std::string Password;
  std::string Answer;
};

// The download request and the state of its stream.
struct TDownloadContext : TLoaderRequest {
  TDownloadContext();
  ~TDownloadContext() override;
  // The stream's failure report (defined with the download stream).
  void PostFailure(const std::string& errorText) override;

  std::string FileId;
  std::string FilePassword;  // Download only
  std::string Login;         // Download only
  std::string Password;      // Download only
  std::string Folder;        // Download only
  bool Resume = false;       // Download only
  std::string DataBuffer;
  std::int32_t DelayMs = 0;  // DownloadDirect only
  std::int32_t Slot = 0;     // DownloadDirect only
  bool PageMode = false;     // true for Download
  std::int32_t SegmentSize = 0;
  std::int32_t Segment = 0;  // next segment to hand on; starts at FirstSegment
  std::string HeaderText;
  std::string FileName;
  std::string Url;
  std::string Links;
  std::int64_t ContentLength = -1;
  TUniqueFd FileHandle;  // the reserved partial file until it is handed over
  std::string TempFileName;
  std::string ErrorText;
  std::unique_ptr<TDownloadInfo> DownloadInfo;
  bool IsVexa = false;
  std::int32_t MirrorIndex = 0;  // Download only
  bool SizeOnly = false;         // Download only
  std::int32_t Generation = 0;   // copied into every report and delivery of the stream
  // The item's size when it is known (a resumed file, a further stream): a ranged answer is taken only
  // when its total is this size, so a file that changed on the service never mixes into the old one.
  std::int64_t FileSize = -1;
  std::int32_t SegmentBatch = 1;  // at most this many full segments per delivery
};

// A request thread's body. It runs on the request's record, which the thread plumbing owns and frees
// when the body returns or throws.
using TThreadFunction = int (*)(TLoaderRequest& data);

struct TThreadInfo {
  std::string Name;  // the request's file identifier, empty for account requests (for the log)
  TThreadFunction ThreadFunction = nullptr;
  std::unique_ptr<TLoaderRequest> Data;
  HWND Window = 0;
};

// The loader as the main window sees it: every request operation copies its arguments and starts one
// thread, and returns at once; results arrive as KEL_ messages at the window.
class ILoader {
 public:
  virtual ~ILoader() = default;
  virtual void QueryFileInfo(const std::string& fileId, const std::string& referer) = 0;
  virtual void Download(const std::string& fileId, const std::string& filePassword, const std::string& folder,
                        const std::string& login, const std::string& password, std::int32_t segmentSize,
                        std::int32_t firstSegment, bool resume, bool isVexa, std::int32_t mirrorIndex,
                        bool sizeOnly, std::int32_t generation = 0, std::int64_t fileSize = -1) = 0;
  virtual void DownloadDirect(const std::string& fileId, const std::string& url, std::int32_t firstSegment,
                              std::int32_t segmentSize, std::int32_t delayMs, std::int32_t slot,
                              std::int32_t generation = 0, std::int64_t fileSize = -1) = 0;
  virtual void CheckLogin(const std::string& login, const std::string& password) = 0;
  virtual void CheckVersion() = 0;
  virtual void FreeCheckState(const std::string& fileId, std::uint8_t mode) = 0;
  virtual void GetTrial(const std::string& login, const std::string& password) = 0;
  virtual HWND GetWindow() = 0;
  virtual void SetWindow(HWND window) = 0;
  virtual void SetProxy(const TProxyInfo& proxy) = 0;
};

using ILoaderPtr = std::shared_ptr<ILoader>;

}  // namespace qv
