/*
 * File-system and message helpers for the component. They make per-user temporary folders under
 * the runtime folder, delete folders without following symbolic links, list files in sorted order
 * and show information messages through the UI hooks. The ownership checks use lstat, so a link
 * standing in place of a folder is refused.
 */
#include "ie/common_utils.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ie/ie_module.h"
#include "ie/plugin_langs.h"
#include "platform/env.h"

#ifndef QVM_VERSION_TEXT
#define QVM_VERSION_TEXT "0.1"
#endif

namespace qv::ie {
namespace fs = std::filesystem;

namespace {

// A real folder (not a link) owned by this user.
bool IsOwnFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

std::string TempSubfolder(const std::string& name, bool unique) {
  std::string base = platform::RuntimeDir();
  // Without a runtime folder no subfolder is offered. An empty name returns the runtime folder
  // itself, which is not created or checked.
  if (base.empty()) return {};
  if (base.back() != '/') base += '/';
  if (name.empty()) return base;
  std::string path = base + name;
  if (unique) {
    // Probes name(1), name(2) and so on until lstat finds nothing there, so a dangling link counts
    // as taken; the loop has no upper bound.
    for (int n = 1;; ++n) {
      std::string candidate = base + name + "(" + std::to_string(n) + ")";
      struct stat st {};
      if (::lstat(candidate.c_str(), &st) != 0) {
        path = candidate;
        break;
      }
    }
  }
  std::error_code ec;
  // Errors are ignored here, because IsOwnFolder decides the outcome; a path that exists as
  // another user's folder or as a link yields "".
  fs::create_directories(path, ec);
  ::chmod(path.c_str(), 0700);
  if (!IsOwnFolder(path)) return {};
  return path + "/";
}

bool DeleteFolder(const std::string& path, bool ignoreErrors, bool contentsOnly, bool clearAttributes,
                  bool recursive) {
  // Refuses very short paths such as "/" or "//".
  if (path.size() <= 2) return false;
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::error_code ec;
  // When the folder cannot be listed, ec is set and the loop body never runs, so the function goes
  // straight on to rmdir.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string p = entry.path().string();
    struct stat est {};
    if (::lstat(p.c_str(), &est) != 0) continue;
    bool ok = true;
    if (S_ISDIR(est.st_mode)) {
      // Without recursive, sub-folders are left in place, and the final rmdir then fails on the
      // folder that still holds them.
      if (!recursive) continue;
      ok = DeleteFolder(p, ignoreErrors, false, clearAttributes, true);
    } else {
      ok = ::unlink(p.c_str()) == 0;  // a link goes as a link
    }
    if (!ok && !ignoreErrors) return false;
  }
  if (contentsOnly) return true;
  return ::rmdir(folder.c_str()) == 0;
}

std::vector<TFoundFile> FindFiles(const std::string& folder, bool withPath, const std::string& mask) {
  std::vector<TFoundFile> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_directory(ec)) continue;
    const std::string name = entry.path().filename().string();
    if (::fnmatch(mask.c_str(), name.c_str(), 0) != 0) continue;
    const auto size = entry.file_size(ec);
    // A size that cannot be read is recorded as 0.
    found.push_back({withPath ? entry.path().string() : name, ec ? 0 : size});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return found;
}

bool IsFolderEmpty(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (!entry.is_directory(ec)) return false;
  return true;
}

std::string ComponentVersion() { return QVM_VERSION_TEXT; }

void ShowInfoMessage(const std::string& text, const std::string& caption) {
  UiHooks().ShowInfo(text, caption.empty() ? ComponentFolder() : caption);
}

void ShowInfoMessageFmt(const std::string& format, const std::string& value, const std::string& caption) {
  ShowInfoMessage(FillTextTemplate(format, value), caption);
}

}  // namespace qv::ie
