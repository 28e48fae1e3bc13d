/*
 * Names the message kinds for logs and registers the window message number once per process.
 */
#include "engine/upload/ftp_upload_message.h"

namespace qv {

std::string FtpMessageKindName(std::int32_t kind) {
  static constexpr const char* kNames[] = {"Init",        "Progress",      "Done",         "ServerInfo",
                                           "GetFiles",    "GetPassword",   "AcountFiles",  "AcountFolders",
                                           "FileDelete",  "FolderDelete",  "SetSafeMode",  "Language"};
  // kNames is indexed from fmkInit, so kind 1 maps to "Init" and kind 12 to "Language".
  if (kind >= fmkInit && kind <= fmkLanguage) return kNames[kind - fmkInit];
  return "Unknown " + std::to_string(kind);
}

platform::UINT FtpUploadMessageId() {
  // The static registers the message on the first call, and every later call returns the same
  // number.
  static const platform::UINT id = platform::RegisterWindowMessage("KEL-FTP-UPLOAD-MESSAGE");
  return id;
}

}  // namespace qv
