// The files an account has uploaded: those in its FTP home (the account's "ftpRoot", the folder the
// FTP server beside the emulator writes to). The account's list of uploaded files names them, and the
// download pages and servers serve them under that identifier like the configured files, so a link to
// an uploaded file can be downloaded again.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "config.h"

namespace emu {

struct UploadedFile {
  std::string id;    // stable: the same name and size give the same identifier
  std::string name;  // as stored on the FTP server
  std::string path;  // the file on disk
  std::int64_t size = 0;
  std::time_t modified = 0;
};

std::string UploadedFileId(const std::string& name, std::int64_t size);
// The regular files of the account's FTP home, in directory order; none without one.
std::vector<UploadedFile> UploadedFilesOf(const Account& account);
// The uploaded file of any of the accounts with this identifier, as a file entry served from its
// bytes on disk.
std::optional<FileEntry> FindUploadedFile(const std::vector<Account>& accounts, const std::string& id);

}  // namespace emu
