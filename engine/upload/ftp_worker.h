// The FTP upload and service-page worker: one long-lived thread that runs every upload and every
// upload-side page request at once on one libcurl multi handle. The main thread queues commands
// through the entry points below (none of them waits for the work); results come back as
// TFtpUploadMessage objects posted with "KEL-FTP-UPLOAD-MESSAGE" (ftp_upload_message.h) to the
// command's window, or to the default window given at start.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/upload/ftp_upload_message.h"
#include "platform/window.h"

namespace qv {

enum TFtpCommandType : std::int32_t {
  FTP_CMD_STOP = 1,
  FTP_CMD_SERVER_INFO = 2,
  FTP_CMD_UPLOAD = 3,
  FTP_CMD_GET_FILES = 4,
  FTP_CMD_CANCEL = 5,
  FTP_CMD_GET_PASSWORD = 6,
  FTP_CMD_ACOUNT_FILES = 7,
  FTP_CMD_ACOUNT_FOLDERS = 8,
  FTP_CMD_FILE_DELETE = 9,
  FTP_CMD_FOLDER_DELETE = 10,
  FTP_CMD_SET_SAFE_MODE = 11,
};

// Limits of the worker's transfers. A transfer that moves fewer than StallBytesPerSecond for StallTime
// is cut and reported as failed, so a dead connection never holds its upload slot.
struct TFtpWorkerOptions {
  std::chrono::seconds ConnectTimeout{30};
  std::chrono::seconds StallTime{60};
  long StallBytesPerSecond = 1;
};

// Starts the worker thread (1 MiB stack) with `window` as the default result window. Once per run; a
// second call while it runs does nothing. Returns false when the thread cannot start.
bool StartFtpUploadThread(platform::HWND window, const TFtpWorkerOptions& options = {});
// Stops the worker: queues the stop command, wakes it and waits up to `wait` until it has freed every
// request (running transfers are dropped without messages). Also run at process exit. True when the
// thread has ended (or never ran). The worker may be started again afterwards.
bool StopFtpUploadThread(std::chrono::milliseconds wait = std::chrono::seconds(10));

// Logs "UploadFile(%s,%s)" under UPLOAD, then queues an upload of filePath to the FTP server `server`
// ("host" or "host:port"). resume: look at the server's copy first and send only what it lacks.
void UploadFile(const std::string& server, const std::string& login, const std::string& ftpPassword,
                const std::string& filePath, bool resume, TFtpOwner owner);
// The FTP server list (fmkServerInfo). Login and password are kept, not sent.
void QueueServerInfo(const std::string& login, const std::string& password, TFtpOwner owner);
// The account's uploaded-file list (fmkGetFiles); owner comes back untouched in the answer.
void QueueGetFiles(const std::string& login, const std::string& password, TFtpOwner owner);
// Every request of owner is cancelled once the worker takes the command: nothing more is posted for it
// from then on, and an upload stops at its next read. An upload that has sent its last byte and waits
// for the server's final reply stops waiting within about a second (libcurl waits inside the transfer,
// checking its progress meanwhile); a stop ends that wait the same way. What was posted before the
// cancel still arrives.
void CancelUpload(TFtpOwner owner);
// Logs in to the web site with the account password and reads the FTP-password page (fmkGetPassword).
void QueueGetPassword(const std::string& login, const std::string& password, TFtpOwner owner);
// Reads the home page (fmkLanguage, fixes the site-language prefix) and switches the account's FTP safe
// mode (fmkSetSafeMode); both go to `window`.
void QueueSetSafeMode(platform::HWND window, const std::string& login, const std::string& password, TFtpOwner owner,
                      bool on);
// The account requests: in this program they queue nothing and no message follows.
void QueueAcountFiles(platform::HWND window, const std::string& login, const std::string& password, TFtpOwner owner,
                      std::int64_t folderId);
void QueueAddFolder(platform::HWND window, const std::string& login, const std::string& password, TFtpOwner owner,
                    const std::string& folderName);
void QueueFileDelete(platform::HWND window, const std::string& login, const std::string& password, TFtpOwner owner,
                     const std::string& ids);
void QueueFolderDelete(platform::HWND window, const std::string& login, const std::string& password, TFtpOwner owner,
                       const std::string& ids);

}  // namespace qv
