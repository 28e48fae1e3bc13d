/*
 * Lists the regular files in the folder an account's "ftpRoot" names and gives each an identifier
 * built from its name and size alone. The same file therefore keeps its identifier across scans
 * without any stored index. FindUploadedFile rescans each account's folder on every lookup and
 * returns the first match as a FileEntry read from disk.
 */
#include "uploaded_files.h"

#include <sys/stat.h>

#include <filesystem>

namespace emu {

// A 64-bit xor-and-multiply hash of "name/size", written as 10 base-36 digits with the lowest
// first; the same name and size in two accounts give the same identifier, and FindUploadedFile
// returns the earlier account's file.
std::string UploadedFileId(const std::string& name, std::int64_t size) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char ch : name + "/" + std::to_string(size)) {
    h ^= ch;
    h *= 1099511628211ull;
  }
  static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string id;
  for (int i = 0; i < 10; ++i) {
    id += digits[h % 36];
    h /= 36;
  }
  return id;
}

std::vector<UploadedFile> UploadedFilesOf(const Account& account) {
  std::vector<UploadedFile> files;
  if (!account.extra.is_object() || !account.extra.contains("ftpRoot") || !account.extra["ftpRoot"].is_string())
    return files;
  std::error_code ec;
  // The error_code form leaves a missing folder with no entries instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(account.extra["ftpRoot"].get<std::string>(), ec)) {
    if (!entry.is_regular_file(ec)) continue;
    struct stat st {};
    if (stat(entry.path().c_str(), &st) != 0) continue;
    UploadedFile f;
    f.name = entry.path().filename().string();
    f.path = entry.path().string();
    f.size = st.st_size;
    f.modified = st.st_mtime;
    f.id = UploadedFileId(f.name, f.size);
    files.push_back(std::move(f));
  }
  return files;
}

std::optional<FileEntry> FindUploadedFile(const std::vector<Account>& accounts, const std::string& id) {
  for (const auto& account : accounts)
    for (auto& f : UploadedFilesOf(account)) {
      if (f.id != id) continue;
      FileEntry entry;
      entry.id = f.id;
      entry.name = f.name;
      entry.size = f.size;
      entry.source = f.path;
      entry.extra = nlohmann::json::object();
      return entry;
    }
  return std::nullopt;
}

}  // namespace emu
