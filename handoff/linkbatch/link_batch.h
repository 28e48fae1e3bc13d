// LinkBatch: the link sender that the Firefox component and the links-file program share. It collects
// link records under a lock and hands them to the running main program as one links payload.
//
//   qv::handoff::LinkBatch batch;
//   LinkBatchAdd(batch, "http://host/files/abc", "http://page", nullptr);
//   std::int32_t code = LinkBatchSend(batch, 1);  // 0 handed over; 1..5 see handoff_protocol.h
//
// A successful send empties the batch; on codes 1 to 5 the records stay for the next send.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "handoff/linkbatch/handoff_protocol.h"
#include "platform/window.h"

namespace qv::handoff {

class LinkBatch {
 public:
  explicit LinkBatch(HandoffTiming timing = {});
  LinkBatch(const LinkBatch&) = delete;
  LinkBatch& operator=(const LinkBatch&) = delete;

  // Appends one record (a null pointer is an empty string). 0, or kLinkBatchAddFailed with the batch
  // unchanged when the record cannot be added (out of memory, payload limit).
  std::int32_t Add(const char* link, const char* referrer, const char* third);
  // Finds or starts the main program and hands the batch over with the flag (1 = add at once,
  // 0 = ask the user). Holds the lock for the whole send, including the start-up wait and the hold.
  std::int32_t Send(std::int32_t flag);

  std::int32_t Count() const;
  std::vector<std::uint8_t> Payload() const;  // a copy of the payload as it stands

 private:
  std::int32_t SendLocked(std::int32_t flag);

  mutable std::mutex lock_;
  HandoffTiming timing_;
  platform::UINT openFileMessage_ = 0;  // registered with the other, never posted by the sender
  platform::UINT openUrlMessage_ = 0;
  std::vector<std::uint8_t> buffer_;    // the links payload being built; count in its first int32
};

std::int32_t LinkBatchAdd(LinkBatch& batch, const char* link, const char* referrer, const char* third);
std::int32_t LinkBatchSend(LinkBatch& batch, std::int32_t flag);

}  // namespace qv::handoff
