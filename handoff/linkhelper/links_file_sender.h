// qvHelper's work: reading a links file and handing its records to the running main program as one
// batch, one run of the program at a time on the computer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "handoff/linkbatch/handoff_protocol.h"

namespace platform {
class NamedMutex;
}

namespace qv::handoff {

// The largest links file that is read: its records could not travel in one payload anyway.
inline constexpr std::size_t kMaxLinksFileBytes = kMaxPayloadBytes;

struct TLinksFileSend {
  std::string Error;                // why the file was not read (empty when it was)
  std::size_t Records = 0;          // complete pairs found
  bool IncompleteTail = false;      // an incomplete pair at the end was ignored
  std::optional<std::int32_t> Code;  // the hand-off's result; absent when nothing was sent
};

class LinkBatch;
struct TLinksFile;

// Adds every pair of the file as a record (link, common string, third text), in file order; returns
// how many the batch took (a record too large for the payload is left out and logged).
std::size_t AddLinksFileRecords(const TLinksFile& file, LinkBatch& batch);

// Reads the file (a regular file of at most kMaxLinksFileBytes, read whole into memory so that a file
// cut short meanwhile cannot fault the reader) and, when it holds at least one complete pair, sends
// every pair as a record (link, common string, third text) with flag 1 for exactly one record, else 0.
TLinksFileSend SendLinksFile(const std::string& path, HandoffTiming timing = {});

// One qvHelper run at a time: the lock "qvHelper_EventName", which the system releases when its
// holder dies, so a killed run never blocks the next one. Later runs wait in turn. When the lock cannot
// be made or taken, Held() is false and Error() says why: the run must then send nothing.
class TQvHelperTurn {
 public:
  TQvHelperTurn();  // waits for the turn
  ~TQvHelperTurn();
  TQvHelperTurn(const TQvHelperTurn&) = delete;
  TQvHelperTurn& operator=(const TQvHelperTurn&) = delete;
  bool Held() const;
  bool PreviousHolderDied() const { return previousDied_; }
  const std::string& Error() const { return error_; }

 private:
  std::unique_ptr<platform::NamedMutex> lock_;
  bool previousDied_ = false;
  std::string error_;
};

inline constexpr const char* kQvHelperLockName = "qvHelper_EventName";

}  // namespace qv::handoff
