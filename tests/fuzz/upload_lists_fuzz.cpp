// The upload side's readers: the FTP server list, a directory listing, the FTP-password page, the
// uploaded-file list with its dates, the account's file and folder lists.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/upload/account_files.h"
#include "engine/upload/ftp_listing.h"
#include "engine/upload/ftp_password_page.h"
#include "engine/upload/ftp_server_list.h"
#include "engine/upload/uploaded_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qv::ParseFtpServerLines(text);
  qv::IsValidFtpServerName(text);
  qv::RemoteFileSize(text, "name.bin");
  qv::ExtractFtpPassword(text);
  qv::TUploadFileList list(text);
  qv::ParseListDate(text);
  qv::ParseAcountFileList(text);
  std::vector<qv::TAcountFolder> folders;
  qv::ParseAcountFolderList(text, folders);
  qv::ParseIsoDate(text);
  return 0;
}
