#include "handoff/linkhelper/links_file_sender.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "handoff/linkbatch/link_batch.h"
#include "handoff/linkhelper/links_file.h"
#include "platform/sync.h"

namespace qv::handoff {
namespace {

// Owns one descriptor (until the shared owner lands in engine/core).
class TFdOwner {
 public:
  explicit TFdOwner(int fd) : fd_(fd) {}
  ~TFdOwner() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFdOwner(const TFdOwner&) = delete;
  TFdOwner& operator=(const TFdOwner&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

std::string ErrnoText(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

// The whole file, or the reason why not.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& data, std::string& error) {
  // O_NONBLOCK: a FIFO or device given as the path must not hang the run; only regular files are read.
  TFdOwner fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.Get() < 0) {
    error = "cannot open \"" + path + "\": " + ErrnoText(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    error = "cannot read \"" + path + "\": " + ErrnoText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "\"" + path + "\" is not a regular file";
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxLinksFileBytes) {
    error = "\"" + path + "\" is larger than " + std::to_string(kMaxLinksFileBytes) + " bytes";
    return false;
  }
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd.Get(), data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read \"" + path + "\": " + ErrnoText(errno);
      return false;
    }
    if (n == 0) break;  // cut short meanwhile: what was read is parsed, the incomplete tail ignored
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  return true;
}

}  // namespace

std::size_t AddLinksFileRecords(const TLinksFile& file, LinkBatch& batch) {
  std::size_t added = 0;
  for (const auto& pair : file.Pairs) {
    // A NUL cannot occur inside a parsed string, so only the payload limit can refuse a record.
    if (LinkBatchAdd(batch, pair.Link.c_str(), file.Common.c_str(), pair.Third.c_str()) == 0) {
      ++added;
    } else {
      HandoffLog("qvHelper: the record \"" + pair.Link + "\" does not fit the payload; not sent");
    }
  }
  return added;
}

TLinksFileSend SendLinksFile(const std::string& path, HandoffTiming timing) {
  TLinksFileSend result;
  std::vector<std::uint8_t> data;
  if (!ReadWholeFile(path, data, result.Error)) return result;
  const TLinksFile file = ParseLinksFile(data);
  result.Records = file.Pairs.size();
  result.IncompleteTail = file.IncompleteTail;
  if (file.Pairs.empty()) return result;

  LinkBatch batch(timing);
  const std::size_t count = AddLinksFileRecords(file, batch);
  if (count == 0) return result;
  // One link is added at once; several are offered in the program's add dialog.
  result.Code = LinkBatchSend(batch, count == 1 ? 1 : 0);
  return result;
}

TQvHelperTurn::TQvHelperTurn() {
  try {
    lock_ = platform::NamedMutex::Create(kQvHelperLockName);
    if (!lock_) error_ = std::string("the run lock cannot be made: ") + std::strerror(errno);
  } catch (const std::exception& e) {
    error_ = std::string("the run lock cannot be made: ") + e.what();
  }
  if (!lock_) {
    HandoffLog("qvHelper: " + error_);
    return;
  }
  for (;;) {
    const platform::WaitResult r = lock_->Wait(std::chrono::hours(1));
    if (r == platform::WaitResult::Signaled) return;
    if (r == platform::WaitResult::Abandoned) {
      previousDied_ = true;
      HandoffLog("qvHelper: an earlier run ended without releasing its turn; going on");
      return;
    }
    if (r == platform::WaitResult::Failed) {
      error_ = "waiting for the run lock failed";
      HandoffLog("qvHelper: " + error_);
      lock_.reset();
      return;
    }
  }
}

TQvHelperTurn::~TQvHelperTurn() {
  if (lock_) lock_->Release();
}

bool TQvHelperTurn::Held() const { return lock_ && lock_->owned(); }

}  // namespace qv::handoff
