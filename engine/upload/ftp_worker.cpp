#include "engine/upload/ftp_worker.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/service/curl.h"
#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/path_text.h"
#include "engine/core/text_ops.h"
#include "engine/core/unique_fd.h"
#include "engine/upload/ftp_cookies.h"
#include "engine/upload/ftp_file_name.h"
#include "engine/upload/ftp_listing.h"
#include "engine/upload/ftp_server_list.h"
#include "engine/upload/ftp_trace.h"
#include "engine/log/log.h"
#include "engine/core/service_settings.h"
#include "engine/service/redirect_rule.h"
#include "engine/service/url_text.h"
#include "engine/log/mask_secrets.h"
#include "platform/process.h"

namespace qv {

namespace {

constexpr std::size_t kWorkerStack = 1048576;
constexpr std::int64_t kMaxUploadSize = 2147483648LL;  // 2^31
constexpr std::size_t kMaxBody = 32u << 20;            // a page or listing larger than this is no answer of ours
constexpr long kUploadBuffer = 256 * 1024;
constexpr int kPollMs = 1000;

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
  bool Running = false;
  bool ExitHookSet = false;
};

TWorkerShared& Shared() {
  static TWorkerShared shared;
  return shared;
}

void Queue(std::unique_ptr<TCommand> command) {
  TWorkerShared& s = Shared();
  std::lock_guard guard(s.Lock);
  if (!s.Running) {
    LogFmt(LOG_UPLOAD, "", "FTP worker is not running; command %d dropped", {command->Type});
    return;
  }
  s.Queue.push_back(std::move(command));
  if (s.Multi) curl_multi_wakeup(s.Multi);
}

std::unique_ptr<TCommand> NewCommand(std::int32_t type, TFtpOwner owner, const std::string& login = {},
                                     const std::string& password = {}) {
  auto c = std::make_unique<TCommand>();
  c->Type = type;
  c->Owner = owner;
  c->Login = login;
  c->Password = password;
  return c;
}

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

std::string ContextIdentity(const TFtpUploadContext* c) {
  char buf[20];
  auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(c));
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, 16);
  std::string hex(buf, end);
  for (char& ch : hex)
    if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 32);
  return std::string(8 - std::min<std::size_t>(8, hex.size()), '0') + hex;
}

// ---------------------------------------------------------------------------------------------------
// libcurl callbacks. They never let an exception through a C frame.

void PostMessageOf(TFtpUploadContext& c, std::int32_t kind, const std::string& text);

std::size_t WriteToBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<TFtpUploadContext*>(user);
  const std::size_t bytes = size * count;
  try {
    if (c->Body.size() + bytes > kMaxBody) return 0;
    c->Body.append(data, bytes);
    return bytes;
  } catch (...) {
    return 0;
  }
}

std::size_t ReadFromFile(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<TFtpUploadContext*>(user);
  try {
    if (c->Cancelled) {
      c->LastBytes = 0;
      return CURL_READFUNC_ABORT;
    }
    if (c->ResumeOffset != 0) {
      c->ReadPos = c->ResumeOffset;
      c->BytesDone = c->ResumeOffset;
      c->ResumeOffset = 0;
    }
    // Never more than the size announced at the start, even when the file has grown since.
    const std::int64_t left = c->FileSize - c->ReadPos;
    std::size_t want = size * count;
    if (left <= 0) return 0;
    if (static_cast<std::int64_t>(want) > left) want = static_cast<std::size_t>(left);
    ssize_t got;
    do {
      got = pread(c->FileHandle.Get(), buffer, want, c->ReadPos);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      c->ReadFailed = true;
      return CURL_READFUNC_ABORT;
    }
    c->ReadPos += got;
    c->BytesDone += got;
    c->LastBytes = got;
    if (got > 0) PostMessageOf(*c, fmkProgress, {});
    return static_cast<std::size_t>(got);
  } catch (...) {
    c->ReadFailed = true;
    return CURL_READFUNC_ABORT;
  }
}

// A cancelled request stops even while it waits for the server rather than for our data.
int CancelCheck(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<TFtpUploadContext*>(user)->Cancelled ? 1 : 0;
}

void CaptureCookie(std::string_view header) {
  static constexpr std::string_view kName = "Set-Cookie: ";
  if (header.size() <= kName.size() || !ContainsNoCase(header.substr(0, kName.size()), kName)) return;
  std::string_view rest = header.substr(kName.size());
  const auto semicolon = rest.find(';');
  if (semicolon != std::string_view::npos) {
    AddCookie(rest.substr(0, semicolon + 1));
    return;
  }
  // A cookie without attributes still belongs to the session.
  const auto end = rest.find_first_of("\r\n");
  std::string text(rest.substr(0, end));
  if (!text.empty()) AddCookie(text + ";");
}

int DebugToTrace(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  auto* c = static_cast<TFtpUploadContext*>(user);
  try {
    const std::string_view chunk(data, size);
    if (type == CURLINFO_HEADER_IN) CaptureCookie(chunk);
    if (!c->Trace) return 0;
    switch (type) {
      case CURLINFO_TEXT:
        c->Trace.Text(chunk);
        break;
      case CURLINFO_HEADER_IN:
        c->Trace.HeaderIn(chunk);
        break;
      case CURLINFO_HEADER_OUT:
        c->Trace.HeaderOut(chunk);
        break;
      case CURLINFO_DATA_IN:
        // The FTP-password page shows the password itself.
        if (c->Step == stPasswordPage) break;
        c->Trace.DataIn(chunk);
        break;
      case CURLINFO_DATA_OUT:
        c->Trace.DataOut(chunk, c->Step == stUpload);
        break;
      default:
        break;
    }
  } catch (...) {
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Posting results.

void PostMessageOf(TFtpUploadContext& c, std::int32_t kind, const std::string& text) {
  if (c.Cancelled) return;
  auto message = std::make_unique<TFtpUploadMessage>();
  message->Kind = kind;
  message->Owner = c.Owner;
  message->ErrorText = text;
  message->BytesDone = c.BytesDone;
  message->FileSize = c.FileSize;
  message->LastBytes = c.LastBytes;
  message->Server = c.Server;
  message->Body = c.Body;
  message->FolderId = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.FolderId & 0xFFFFFFFF));
  message->RemoteName = c.RemoteName;
  if (c.Transfer) {
    char* url = nullptr;
    if (curl_easy_getinfo(c.Transfer.get(), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) message->EffectiveUrl = url;
  }
  // A message the window never handles (it was destroyed meanwhile) is freed by the drop procedure.
  if (platform::PostMessage(c.Window, FtpUploadMessageId(), reinterpret_cast<platform::WPARAM>(message.get()), 0,
                            [](platform::WPARAM w, platform::LPARAM) { AdoptFtpUploadMessage(w); }))
    message.release();  // the receiver owns it now
}

// ---------------------------------------------------------------------------------------------------
// The worker thread.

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

void TFtpWorker::FreeContext(Context& c) {
  Detach(c);
  auto it = std::find_if(contexts_.begin(), contexts_.end(), [&](const auto& p) { return p.get() == &c; });
  if (it != contexts_.end()) contexts_.erase(it);
}

void TFtpWorker::Attach(Context& c) {
  if (!c.Transfer || c.InMulti) return;
  if (curl_multi_add_handle(multi_, c.Transfer.get()) != CURLM_OK) throw EQvError("Can not start the transfer.");
  c.InMulti = true;
}

void TFtpWorker::Detach(Context& c) {
  if (c.Transfer && c.InMulti) curl_multi_remove_handle(multi_, c.Transfer.get());
  c.InMulti = false;
}

void TFtpWorker::Rejoin(Context& c) {
  Detach(c);
  Attach(c);
}

void TFtpWorker::NewTransfer(Context& c) {
  Detach(c);
  c.Transfer.reset(curl_easy_init());
  if (!c.Transfer) throw EQvError("Can not create a transfer.");
  c.Redirects = 0;
  curl_easy_setopt(c.Transfer.get(), CURLOPT_NOSIGNAL, 1L);
  // Uploads and the upload side's pages use no proxy, also none named by the environment
  // (http_proxy, ftp_proxy, all_proxy).
  CurlCheck(CurlSetOptStr(c.Transfer.get(), CURLOPT_PROXY, ""));
  if (const std::string ca = CaFile(); !ca.empty()) CurlCheck(CurlSetOptStr(c.Transfer.get(), CURLOPT_CAINFO, ca));
  // Redirects of pages are followed by FollowRedirect, within the page's own host only: the login and
  // its session never go to another host.
  curl_easy_setopt(c.Transfer.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c.Transfer.get(), CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.ConnectTimeout.count()));
  curl_easy_setopt(c.Transfer.get(), CURLOPT_PRIVATE, &c);
}

void TFtpWorker::SetVerbose(Context& c) {
  CURL* t = c.Transfer.get();
  CurlCheck(curl_easy_setopt(t, CURLOPT_VERBOSE, 1L));
  CurlCheck(curl_easy_setopt(t, CURLOPT_DEBUGFUNCTION, DebugToTrace));
  CurlCheck(curl_easy_setopt(t, CURLOPT_DEBUGDATA, &c));
}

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
      std::lock_guard guard(shared.Lock);
      batch.swap(shared.Queue);
    }
    for (auto& command : batch) {
      if (stop_) break;  // the rest of the batch is freed unhandled
      HandleCommand(*command);
    }
    batch.clear();
    if (stop_) break;

    int running = 0;
    curl_multi_perform(multi_, &running);
    HandleFinished();
    StartWaitingUploads();
    curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
  }

  // Every request still running is dropped without a message.
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) Detach(**it);
  contexts_.clear();
  {
    std::lock_guard guard(shared.Lock);
    shared.Multi = nullptr;  // no more wakeups
    shared.Queue.clear();
  }
  curl_multi_cleanup(multi_);
  multi_ = nullptr;
  std::lock_guard guard(shared.Lock);
  shared.Running = false;
  shared.Ended.notify_all();
}

void TFtpWorker::HandleCommand(const TCommand& command) {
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
      PostMessageOf(c, FailureKind(c), e.what());
      c.Step = stFinished;
    } catch (...) {
      c.Step = stFinished;
    }
    if (c.Step == stFinished) FreeContext(c);
  }
}

bool TFtpWorker::FollowRedirect(Context& c, CURLcode result) {
  const bool page = c.Step == stServerList || c.Step == stLogin || c.Step == stPasswordPage || c.Step == stJobs;
  if (result != CURLE_OK || !page) return false;
  const long code = ResponseCode(c);
  if (!IsRedirectStatus(code)) return false;
  char* location = nullptr;
  curl_easy_getinfo(c.Transfer.get(), CURLINFO_REDIRECT_URL, &location);
  const std::string target = location ? location : "";
  const TRedirectStep step = NextRedirect(EffectiveUrl(c), code, target);
  if (!step.Follow || c.Redirects >= kMaxServiceRedirects) {
    LogFmt(LOG_UPLOAD, "", "Redirect %d to %s not followed", {code, MaskSecrets(target)});
    return false;
  }
  ++c.Redirects;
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

void TFtpWorker::Cancel(TFtpOwner owner) {
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it)
    if ((*it)->Owner == owner) (*it)->Cancelled = true;
}

// --- server list ------------------------------------------------------------------------------------

void TFtpWorker::RequestServerList(const TCommand& command) {
  Context& c = NewContext(0, command);
  try {
    NewTransfer(c);
    CURL* t = c.Transfer.get();
    c.Trace = TFtpTrace::Open("", "Get Server List");
    CurlCheck(CurlSetOptStr(t, CURLOPT_URL, WebUrl("/get_ftp_la.php")));
    CurlCheck(CurlSetOptStr(t, CURLOPT_COOKIEFILE, ""));
    curl_easy_setopt(t, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(t, CURLOPT_WRITEFUNCTION, WriteToBody);
    curl_easy_setopt(t, CURLOPT_WRITEDATA, &c);
    SetVerbose(c);
    Attach(c);
    c.Step = stServerList;
  } catch (const std::exception& e) {
    PostMessageOf(c, fmkServerInfo, e.what());
    FreeContext(c);
  }
}

void TFtpWorker::CompleteServerList(Context& c, CURLcode result) {
  c.Step = stFinished;
  if (result != CURLE_OK) {
    PostMessageOf(c, fmkServerInfo, Format("Curl error on GET %d: %s", {static_cast<int>(result), CurlErrorText(result)}));
    return;
  }
  const long code = ResponseCode(c);
  if (code == 200)
    PostMessageOf(c, fmkServerInfo, {});
  else
    PostMessageOf(c, fmkServerInfo, Format("HTTP error on GET %d", {code}));
}

// --- FTP password -----------------------------------------------------------------------------------

void TFtpWorker::RequestPassword(const TCommand& command) {
  Context& c = NewContext(0, command);
  try {
    UseCookiesOfLogin(c.Login);
    NewTransfer(c);
    CURL* t = c.Transfer.get();
    c.Trace = TFtpTrace::Open("", "FTP Get password");
    CurlCheck(CurlSetOptStr(t, CURLOPT_COOKIEFILE, ""));
    curl_easy_setopt(t, CURLOPT_TIMEOUT, 30L);
    CurlCheck(CurlSetOptStr(t, CURLOPT_URL, WebUrl("/en/login.php")));
    CurlCheck(CurlSetOptStr(t, CURLOPT_COPYPOSTFIELDS, LoginFormBody(c.Login, c.Password)));
    curl_easy_setopt(t, CURLOPT_WRITEFUNCTION, WriteToBody);
    curl_easy_setopt(t, CURLOPT_WRITEDATA, &c);
    SetVerbose(c);
    Attach(c);
    c.Step = stLogin;
  } catch (const std::exception& e) {
    PostMessageOf(c, fmkGetPassword, e.what());
    FreeContext(c);
  }
}

void TFtpWorker::CompleteLogin(Context& c, CURLcode result) {
  if (result != CURLE_OK) {
    c.Step = stFinished;
    PostMessageOf(c, fmkGetPassword,
                  "Can not LOGIN to " + WebHost() + Format("/login, CURL error = %d", {static_cast<int>(result)}));
    return;
  }
  const long code = ResponseCode(c);
  if (code != 200) {
    c.Step = stFinished;
    PostMessageOf(c, fmkGetPassword, Format("HTTP error %d on ", {code}) + WebHost() + "/login.php pages");
    return;
  }
  // The same handle asks for the password page with the login's cookies.
  c.Body.clear();
  c.Trace = TFtpTrace::Open("", "FTP Get password 2");
  CurlCheck(CurlSetOptStr(c.Transfer.get(), CURLOPT_URL, WebUrl("/vexa/ftp.php?action=add")));
  // The login's session cookie opens the page; the account's name and password are not posted again.
  CurlCheck(curl_easy_setopt(c.Transfer.get(), CURLOPT_HTTPGET, 1L));
  c.Redirects = 0;
  c.Step = stPasswordPage;
  Rejoin(c);
}

void TFtpWorker::CompletePasswordPage(Context& c, CURLcode result) {
  c.Step = stFinished;
  if (result != CURLE_OK) {
    PostMessageOf(c, fmkGetPassword, Format("Curl error on GET %d: %s", {static_cast<int>(result), CurlErrorText(result)}));
    return;
  }
  const long code = ResponseCode(c);
  if (code == 200)
    PostMessageOf(c, fmkGetPassword, {});
  else
    PostMessageOf(c, fmkGetPassword, Format("HTTP error on GET %d", {code}));
}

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

// --- page job chains --------------------------------------------------------------------------------

void TFtpWorker::StartJobChain(const TCommand& command) {
  const bool ownWindow = command.Type != FTP_CMD_GET_FILES;
  Context& c = NewContext(ownWindow ? command.Window : 0, command);
  if (command.Type == FTP_CMD_GET_FILES || command.Type == FTP_CMD_ACOUNT_FILES) c.FolderId = command.FolderId;
  auto add = [&](std::string path, const std::string& query, std::int32_t kind, std::string post = {}) {
    if (!query.empty()) path += "?" + query;
    c.Jobs.push_back({std::move(path), kind, std::move(post)});
  };
  auto forEachLine = [&](const std::string& lines, auto&& f) {
    std::size_t p = 0;
    while (p < lines.size()) {
      std::size_t e = lines.find_first_of("\r\n", p);
      if (e == std::string::npos) e = lines.size();
      if (e > p) f(lines.substr(p, e - p));
      p = e + 1;
    }
  };
  switch (command.Type) {
    case FTP_CMD_GET_FILES:
      add("/vexa/ftp.php", "api=fm&fname=", fmkGetFiles);
      break;
    case FTP_CMD_ACOUNT_FILES:
      if (command.FolderId != 0) {
        add("/vexa/files_list.php", "format=json&s[id_file_folder]=" + std::to_string(command.FolderId), fmkAcountFiles);
      } else {
        add("/vexa/files_list.php", "", fmkAcountFolders);
        add("/vexa/files_list.php", "format=json", fmkAcountFiles);
      }
      break;
    case FTP_CMD_ACOUNT_FOLDERS:
      add("/vexa/files_list.php", "action=add_folder&name=" + EscapeFormValue(command.FolderName), fmkAcountFolders);
      break;
    case FTP_CMD_FILE_DELETE:
      forEachLine(command.Lines, [&](const std::string& id) {
        add("/vexa/file_info.php", "delete=" + EscapeFormValue(id), fmkFileDelete);
      });
      break;
    case FTP_CMD_FOLDER_DELETE:
      forEachLine(command.Lines, [&](const std::string& id) {
        add("/vexa/files_list.php", "action=delete_folder&folder_id=" + EscapeFormValue(id), fmkFolderDelete);
      });
      break;
    case FTP_CMD_SET_SAFE_MODE:
      add("/", "", fmkLanguage);
      add("/vexa/ftp.php", "", fmkSetSafeMode, command.SafeModeOn ? "safemodeftp=1&safemodeftp_on=1" : "safemodeftp=1");
      break;
    default:
      break;
  }
  if (c.Jobs.empty()) {
    FreeContext(c);
    return;
  }
  UseCookiesOfLogin(c.Login);
  c.Step = stJobs;
  try {
    StartFirstJob(c);
  } catch (const std::exception& e) {
    PostMessageOf(c, c.Jobs.front().Kind, e.what());
    FreeContext(c);
  }
}

void TFtpWorker::StartFirstJob(Context& c) {
  if (c.Jobs.empty()) return;
  const TJob& job = c.Jobs.front();
  c.Body.clear();
  c.LoginRunning = false;
  NewTransfer(c);
  CURL* t = c.Transfer.get();
  c.JobKind = job.Kind;
  c.Trace = TFtpTrace::Open("", "Job: " + FtpMessageKindName(job.Kind) + "; url = " + job.Path);
  curl_easy_setopt(t, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(t, CURLOPT_WRITEFUNCTION, WriteToBody);
  curl_easy_setopt(t, CURLOPT_WRITEDATA, &c);
  SetVerbose(c);
  CurlCheck(CurlSetOptStr(t, CURLOPT_URL, WebUrl(GetSiteLanguage() + job.Path)));
  ApplyCookies(t);
  if (!job.PostData.empty()) CurlCheck(CurlSetOptStr(t, CURLOPT_COPYPOSTFIELDS, job.PostData));
  Attach(c);
}

void TFtpWorker::LogInForJob(Context& c) {
  c.Trace = TFtpTrace::Open("", "Login");
  c.Body.clear();
  c.LoginTried = true;
  c.LoginRunning = true;
  c.Redirects = 0;
  CURL* t = c.Transfer.get();
  CurlCheck(CurlSetOptStr(t, CURLOPT_URL, WebUrl("/en/login.php")));
  CurlCheck(CurlSetOptStr(t, CURLOPT_COPYPOSTFIELDS, LoginFormBody(c.Login, c.Password)));
  curl_easy_setopt(t, CURLOPT_COOKIE, nullptr);
  Rejoin(c);
}

void TFtpWorker::CompleteJob(Context& c, CURLcode result) {
  const std::int32_t kind = c.JobKind;
  if (result != CURLE_OK) {
    c.Step = stFinished;
    PostMessageOf(c, kind, Format("Curl error on GET %d: %s", {static_cast<int>(result), CurlErrorText(result)}));
    return;
  }
  const long code = ResponseCode(c);
  if (code != 200) {
    c.Step = stFinished;
    PostMessageOf(c, kind, Format("HTTP error on GET %d", {code}));
    return;
  }
  if (c.LoginRunning) {
    c.LoginRunning = false;
    if (c.Body.find("<title>Redirecting</title>") == std::string::npos) {
      c.Step = stFinished;
      PostMessageOf(c, kind, "Can not LOGIN to " + WebHost());
      return;
    }
    // Logged in: the job again from the top, now with the session's cookies. LoginTried stays set
    // until the chain moves on, so a session that does not stick cannot loop.
    StartFirstJob(c);
    return;
  }
  if (EffectiveUrl(c).find("login.php") != std::string::npos) {
    if (!c.LoginTried) {
      LogInForJob(c);
      return;
    }
    c.Step = stFinished;
    PostMessageOf(c, kind, "Can not LOGIN to " + WebHost());
    return;
  }
  if (kind == fmkLanguage) SetSiteLanguageFromUrl(EffectiveUrl(c));
  PostMessageOf(c, kind, {});
  c.Jobs.pop_front();
  c.LoginTried = false;
  Detach(c);
  if (c.Jobs.empty()) {
    c.Step = stFinished;
    return;
  }
  StartFirstJob(c);
}

void StopAtExit() { StopFtpUploadThread(std::chrono::seconds(5)); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Entry points (main thread).

bool StartFtpUploadThread(platform::HWND window, const TFtpWorkerOptions& options) {
  InitCurlGlobal();
  FtpUploadMessageId();
  TWorkerShared& shared = Shared();
  CURLM* multi = nullptr;
  {
    std::lock_guard guard(shared.Lock);
    if (shared.Running) return true;
    multi = curl_multi_init();
    if (!multi) return false;
    shared.Multi = multi;
    shared.Running = true;
    shared.Queue.clear();
    if (!shared.ExitHookSet) {
      // Registered after the shared state exists, so it runs before that state is destroyed.
      std::atexit(StopAtExit);
      shared.ExitHookSet = true;
    }
  }
  const bool started = platform::StartThread(
      [window, options, multi] {
        TFtpWorker worker(window, options, multi);
        worker.Run();
      },
      kWorkerStack);
  if (!started) {
    std::lock_guard guard(shared.Lock);
    shared.Multi = nullptr;
    shared.Running = false;
    curl_multi_cleanup(multi);
  }
  return started;
}

bool StopFtpUploadThread(std::chrono::milliseconds wait) {
  TWorkerShared& shared = Shared();
  std::unique_lock guard(shared.Lock);
  if (!shared.Running) return true;
  shared.Queue.push_back(NewCommand(FTP_CMD_STOP, nullptr));
  if (shared.Multi) curl_multi_wakeup(shared.Multi);
  return shared.Ended.wait_for(guard, wait, [&] { return !shared.Running; });
}

void UploadFile(const std::string& server, const std::string& login, const std::string& ftpPassword,
                const std::string& filePath, bool resume, TFtpOwner owner) {
  LogFmt(LOG_UPLOAD, "", "UploadFile(%s,%s)", {resume ? "True" : "False", filePath});
  auto c = NewCommand(FTP_CMD_UPLOAD, owner, login, ftpPassword);
  c->Server = server;
  c->FilePath = filePath;
  c->Resume = resume;
  Queue(std::move(c));
}

void QueueServerInfo(const std::string& login, const std::string& password, TFtpOwner owner) {
  Queue(NewCommand(FTP_CMD_SERVER_INFO, owner, login, password));
}

void QueueGetFiles(const std::string& login, const std::string& password, TFtpOwner owner) {
  Queue(NewCommand(FTP_CMD_GET_FILES, owner, login, password));
}

void CancelUpload(TFtpOwner owner) { Queue(NewCommand(FTP_CMD_CANCEL, owner)); }

void QueueGetPassword(const std::string& login, const std::string& password, TFtpOwner owner) {
  Queue(NewCommand(FTP_CMD_GET_PASSWORD, owner, login, password));
}

void QueueSetSafeMode(platform::HWND window, const std::string& login, const std::string& password, TFtpOwner owner,
                      bool on) {
  auto c = NewCommand(FTP_CMD_SET_SAFE_MODE, owner, login, password);
  c->Window = window;
  c->SafeModeOn = on;
  Queue(std::move(c));
}

void QueueAcountFiles(platform::HWND, const std::string&, const std::string&, TFtpOwner, std::int64_t) {}
void QueueAddFolder(platform::HWND, const std::string&, const std::string&, TFtpOwner, const std::string&) {}
void QueueFileDelete(platform::HWND, const std::string&, const std::string&, TFtpOwner, const std::string&) {}
void QueueFolderDelete(platform::HWND, const std::string&, const std::string&, TFtpOwner, const std::string&) {}

}  // namespace qv
