// Gets a download's received bytes onto the disk while the download still runs.
//
// The kernel keeps written pages in memory for up to half a minute, and a virtual or cached disk keeps
// what it was given in its own cache until told to store it. A download that finishes within seconds
// would then have almost all its bytes still pending when the file is finished, and the fsync that
// must come before its name says "finished" would wait for all of them: about a second per GiB here.
// Syncing every few MiB on a thread of its own spreads that work over the download, so the final
// fsync finds almost nothing left to do and nobody on the writing thread ever waits for the disk.
//
// Durability still rests on the fsync when the file is finished; these syncs only make it quick. Each
// request holds a duplicate of the descriptor, so closing or handing on the original meanwhile is safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/core/unique_fd.h"

namespace qv {

class TWriteBehind {
 public:
  // What the thread does with each file (given a descriptor of its own); fdatasync by default.
  using TSync = std::function<void(int fd)>;

  static constexpr std::int64_t kDefaultKickBytes = 8 * 1024 * 1024;
  // At most this many files wait for their sync; a further request is dropped (the file's next one
  // covers its bytes).
  static constexpr std::size_t kMaxWaiting = 16;

  explicit TWriteBehind(std::int64_t kickBytes = kDefaultKickBytes, TSync sync = {});
  // Drops the requests still waiting, lets the running sync end and joins the thread.
  ~TWriteBehind();
  TWriteBehind(const TWriteBehind&) = delete;
  TWriteBehind& operator=(const TWriteBehind&) = delete;

  // `bytes` were just written through `fd`; once `kickBytes` have gathered for it, a sync is asked for,
  // unless one for the same descriptor is still waiting (it will cover these bytes too). Called from
  // one thread, the one that writes the downloads. Counts are kept by descriptor number: a file that
  // reuses a closed file's number may get its first sync early, which costs nothing.
  void Wrote(int fd, std::int64_t bytes);

 private:
  struct TRequest {
    int Original = -1;  // the caller's descriptor number, to recognise a request already waiting
    TUniqueFd Fd;
  };
  void Run();

  const std::int64_t kickBytes_;
  const TSync sync_;
  std::unordered_map<int, std::int64_t> gathered_;  // only the writing thread touches it
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TRequest> waiting_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qv
