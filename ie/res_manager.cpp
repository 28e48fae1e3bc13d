/*
 * Extracts the listed built-in resources into a shared temporary folder and counts, across
 * processes, how many managers use it. The constructor raises the count through ChangeRefCount,
 * and only the first holder clears and fills the folder; the destructor lowers the count, and the
 * holder that brings it to zero deletes the folder. The count lives in a named shared mapping that
 * ChangeRefCount creates or opens, always under the named mutex. GetResManager hands out one
 * manager per process while anyone holds it.
 */
#include "ie/res_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <sstream>
#include <system_error>

#include "ie/common_utils.h"
#include "ie/resources.h"

namespace qv::ie {
namespace {

using namespace std::chrono_literals;

bool WriteFileNoFollow(const std::string& path, std::string_view data) {
  ::unlink(path.c_str());  // a link or a stale file in its place goes first
  // After the unlink, O_EXCL with O_NOFOLLOW makes open create a new 0600 file and refuse a link
  // put in its place in between.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // A failed or zero-length write ends the loop, leaving done short and the result false.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == data.size();
}

}  // namespace

TQVPlugin_ResManager::TQVPlugin_ResManager() {
  // A failed extraction clears the folder, so GetFolder reports it as unusable.
  if (!Extract()) folder_.clear();
}

bool TQVPlugin_ResManager::Extract() {
  folder_ = TempSubfolder(kResFolderName, false);
  if (folder_.empty()) return false;
  const int count = ChangeRefCount(+1);
  // A count of -1 means the counter could not be reached; the folder is then cleared and filled as
  // if this were the first user.
  if (count >= 2) return true;  // another process filled the folder and keeps it
  DeleteFolder(folder_, true, true, true, false);  // stray files of a crashed run (never sub-folders)
  const auto list = FindResourceData("RESLIST");
  if (!list || list->empty()) return false;
  std::istringstream lines{std::string(*list)};
  std::string line;
  bool any = false;
  // RESLIST lines read NAME=file: the name is upper-cased before lookup, a CR left by CR LF lines
  // is dropped, and a line without '=' or with an empty or '/'-bearing file name is skipped, so
  // each write stays inside folder_.
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string file = line.substr(eq + 1);
    if (file.empty() || file.find('/') != std::string::npos) continue;
    const auto data = FindResourceData(name);
    if (!data) continue;  // a listed resource that is missing is skipped
    any = WriteFileNoFollow(folder_ + file, *data) || any;
  }
  return any || true;
}

int TQVPlugin_ResManager::ChangeRefCount(int delta) {
  if (!mutex_) mutex_ = platform::NamedMutex::Create(kResCountMutexName, false);
  if (!mutex_) return -1;
  const auto w = mutex_->Wait(10000ms);
  if (w != platform::WaitResult::Signaled && w != platform::WaitResult::Abandoned) return -1;
  int result = -1;
  // When Create throws, Open is tried; up to three rounds are made while neither gives a mapping.
  for (int attempt = 0; attempt < 3 && !mapping_; ++attempt) {
    try {
      mapping_ = platform::FileMapping::Create(kResCountMappingName, sizeof(std::int32_t));  // starts at 0
    } catch (const std::system_error&) {
      mapping_ = platform::FileMapping::Open(kResCountMappingName);
    }
  }
  if (mapping_ && mapping_->size() >= sizeof(std::int32_t)) {
    std::int32_t value = 0;
    std::memcpy(&value, mapping_->data(), sizeof value);
    // The count never goes below zero: at 0 a decrement is refused and -1 returned, while 1 with
    // delta -1 gives 0.
    if (delta > 0 || value > 0) {
      value += delta;
      std::memcpy(mapping_->data(), &value, sizeof value);
      result = value;
    }
  }
  mutex_->Release();
  return result;
}

TQVPlugin_ResManager::~TQVPlugin_ResManager() {
  const int r = ChangeRefCount(-1);
  // Only the holder that brings the count to 0 deletes the folder, and only while it still holds a
  // file.
  if (r == 0 && FolderValid()) DeleteFolder(folder_, true, false, true, true);
}

bool TQVPlugin_ResManager::FolderValid() const { return !folder_.empty() && !IsFolderEmpty(folder_); }

std::string TQVPlugin_ResManager::GetFolder() const { return FolderValid() ? folder_ : std::string(); }

// The weak_ptr keeps no manager alive: once the last holder lets go the manager is destroyed, and
// the next call makes, counts and extracts a new one.
std::shared_ptr<TQVPlugin_ResManager> GetResManager() {
  static std::mutex lock;
  static std::weak_ptr<TQVPlugin_ResManager> current;
  std::lock_guard g(lock);
  if (auto m = current.lock()) return m;
  auto m = std::make_shared<TQVPlugin_ResManager>();
  current = m;
  return m;
}

}  // namespace qv::ie
