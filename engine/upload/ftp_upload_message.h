// The FTP worker's result object. The worker posts one with the registered message
// "KEL-FTP-UPLOAD-MESSAGE" (wParam = the object, lParam = 0); the receiving window owns it from then on
// and frees it after looking at it, whatever its kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/window.h"

namespace qv {

// Opaque to the worker: copied from the command into every message about it.
using TFtpOwner = void*;

enum TFtpMessageKind : std::int32_t {
  fmkInit = 1,          // an upload could not start (ErrorText says why); nothing more follows for it
  fmkProgress = 2,      // one block of the local file was read for sending
  fmkDone = 3,          // the upload ended; empty ErrorText: every byte arrived
  fmkServerInfo = 4,    // the FTP server list page (Body)
  fmkGetFiles = 5,      // the account's uploaded-file list (Body)
  fmkGetPassword = 6,   // the FTP-password page (Body)
  fmkAcountFiles = 7,
  fmkAcountFolders = 8,
  fmkFileDelete = 9,
  fmkFolderDelete = 10,
  fmkSetSafeMode = 11,
  fmkLanguage = 12,     // the home page read before the safe-mode switch
};

struct TFtpUploadMessage {
  std::int32_t Kind = 0;
  TFtpOwner Owner = nullptr;
  std::string ErrorText;  // empty: success
  std::int64_t BytesDone = 0;
  std::int64_t FileSize = 0;
  std::int64_t LastBytes = 0;
  std::string Server;
  std::string Body;
  std::int32_t FolderId = 0;
  std::string RemoteName;
  std::string EffectiveUrl;
};

// "Init", "Progress", ... "Language"; "Unknown <n>" for other numbers.
std::string FtpMessageKindName(std::int32_t kind);

// The registered number of "KEL-FTP-UPLOAD-MESSAGE".
platform::UINT FtpUploadMessageId();

// The receiver's side of the hand-over: owns the object carried in wParam.
inline std::unique_ptr<TFtpUploadMessage> AdoptFtpUploadMessage(platform::WPARAM wParam) {
  return std::unique_ptr<TFtpUploadMessage>(reinterpret_cast<TFtpUploadMessage*>(wParam));
}

}  // namespace qv
