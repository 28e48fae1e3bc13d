// The FTP worker's entry points on the main thread, the command queue they fill, its start and its stop.
#include "engine/upload/ftp_worker.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "engine/service/curl.h"
#include "engine/log/log.h"
#include "engine/upload/ftp_worker_internal.h"
#include "platform/process.h"

namespace qv {

namespace ftp_detail {

// The one command queue and state shared by the main thread and the worker thread. Each access
// other than the atomic flag goes through Lock.
TWorkerShared& Shared() {
  static TWorkerShared shared;
  return shared;
}

bool InterruptQueued(TFtpOwner owner) {
  TWorkerShared& s = Shared();
  // The atomic flag lets the worker skip the lock while no cancel or stop was ever queued. The
  // flag is cleared only when the thread starts.
  if (!s.InterruptPending.load(std::memory_order_acquire)) return false;
  std::lock_guard guard(s.Lock);
  for (const auto& command : s.Queue)
    if (command->Type == FTP_CMD_STOP || (command->Type == FTP_CMD_CANCEL && command->Owner == owner)) return true;
  return false;
}

}  // namespace ftp_detail

namespace {

using namespace ftp_detail;

// Adds a command to the queue and wakes the worker; the caller holds the lock.
void Push(TWorkerShared& s, std::unique_ptr<TCommand> command) {
  // Sets the flag before the command becomes visible, so InterruptQueued's acquire load sees it
  // once the command is queued.
  if (command->Type == FTP_CMD_CANCEL || command->Type == FTP_CMD_STOP)
    s.InterruptPending.store(true, std::memory_order_release);
  s.Queue.push_back(std::move(command));
  // Wakes a worker blocked in the multi handle's wait so that it reads the queue at once.
  if (s.Multi) curl_multi_wakeup(s.Multi);
}

constexpr std::size_t kWorkerStack = 1048576;

void Queue(std::unique_ptr<TCommand> command) {
  TWorkerShared& s = Shared();
  std::lock_guard guard(s.Lock);
  // Commands sent while no worker runs are logged and discarded. Their owners receive no message.
  if (!s.Running) {
    LogFmt(LOG_UPLOAD, "", "FTP worker is not running; command %d dropped", {command->Type});
    return;
  }
  Push(s, std::move(command));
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

void StopAtExit() { StopFtpUploadThread(std::chrono::seconds(5)); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Entry points (main thread).

bool StartFtpUploadThread(platform::HWND window, const TFtpWorkerOptions& options) {
  InitCurlGlobal();
  // Registers the message number here, before the worker thread can post with it.
  FtpUploadMessageId();
  TWorkerShared& shared = Shared();
  CURLM* multi = nullptr;
  {
    std::lock_guard guard(shared.Lock);
    // A second start while running is a no-op that reports success.
    if (shared.Running) return true;
    multi = curl_multi_init();
    if (!multi) return false;
    shared.Multi = multi;
    shared.Running = true;
    shared.Queue.clear();
    shared.InterruptPending.store(false, std::memory_order_release);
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
  // If the thread could not be started, the shared state is rolled back and the multi handle is
  // freed, so a later start can try again.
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
  // The stop command goes through Push, so it sets the interrupt flag and wakes the worker.
  Push(shared, NewCommand(FTP_CMD_STOP, nullptr));
  // Returns false when Running is still true after wait, and true once the worker ended in time.
  return shared.Ended.wait_for(guard, wait, [&] { return !shared.Running; });
}

void UploadFile(const std::string& server, const std::string& login, const std::string& ftpPassword,
                const std::string& filePath, bool resume, TFtpOwner owner) {
  // The log line carries only the resume flag and the path, never login or password.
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

// A cancel needs only the owner; InterruptQueued matches it against the owner of each running
// transfer.
void CancelUpload(TFtpOwner owner) { Queue(NewCommand(FTP_CMD_CANCEL, owner)); }

void QueueGetPassword(const std::string& login, const std::string& password, TFtpOwner owner) {
  Queue(NewCommand(FTP_CMD_GET_PASSWORD, owner, login, password));
}

void QueueSetSafeMode(platform::HWND window, const std::string& login, const std::string& password, TFtpOwner owner,
                      bool on) {
  auto c = NewCommand(FTP_CMD_SET_SAFE_MODE, owner, login, password);
  c->Window = window;
  // The window travels with the command, apart from the worker's own window.
  c->SafeModeOn = on;
  Queue(std::move(c));
}

void QueueAcountFiles(platform::HWND, const std::string&, const std::string&, TFtpOwner, std::int64_t) {}
void QueueAddFolder(platform::HWND, const std::string&, const std::string&, TFtpOwner, const std::string&) {}
void QueueFileDelete(platform::HWND, const std::string&, const std::string&, TFtpOwner, const std::string&) {}
void QueueFolderDelete(platform::HWND, const std::string&, const std::string&, TFtpOwner, const std::string&) {}

}  // namespace qv
