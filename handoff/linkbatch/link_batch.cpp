/*
 * The link sender: a mutex guards one links payload that Add grows one record at a time and Send
 * hands to the main program. Send finds or starts the program, writes the flag into the payload
 * header and passes the bytes to HandOverMappedPayload. Only a result of 0 empties the batch, so a
 * failed send keeps its records. Count and Payload take the same lock and so wait while a send
 * runs.
 */
#include "handoff/linkbatch/link_batch.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include "handoff/linkbatch/links_payload.h"
#include "handoff/linkbatch/mapped_handoff.h"
#include "handoff/linkbatch/qv_manager_window.h"

namespace qv::handoff {

namespace {

// Returns 0 instead of throwing, so the constructor cannot fail on registration; SendLocked tries
// again when the link message came out 0.
platform::UINT Register(const char* name) {
  try {
    return platform::RegisterWindowMessage(name);
  } catch (const std::exception& e) {
    HandoffLog(std::string("\"") + name + "\" could not be registered: " + e.what());
    return 0;
  }
}

}  // namespace

LinkBatch::LinkBatch(HandoffTiming timing)
    : timing_(timing),
      openFileMessage_(Register(kOpenFileMessageName)),
      openUrlMessage_(Register(kOpenUrlMessageName)),
      buffer_(NewLinksPayload()) {}

std::int32_t LinkBatch::Add(const char* link, const char* referrer, const char* third) {
  std::lock_guard guard(lock_);
  try {
    // AppendLinkRecord leaves the payload unchanged both when it returns false and when it throws
    // bad_alloc, so the batch keeps its earlier records either way.
    if (AppendLinkRecord(buffer_, link ? link : "", referrer ? referrer : "", third ? third : "")) return 0;
    HandoffLog("add: the record does not fit the payload; not added");
  } catch (const std::bad_alloc&) {
    HandoffLog("add: out of memory; not added");
  }
  return kLinkBatchAddFailed;
}

std::int32_t LinkBatch::Send(std::int32_t flag) {
  std::lock_guard guard(lock_);
  // The senders live inside other programs (a browser): nothing may escape as an exception.
  try {
    return SendLocked(flag);
  } catch (const std::exception& e) {
    HandoffLog(std::string("send: ") + e.what());
    return kHandoffNoProgram;
  }
}

std::int32_t LinkBatch::SendLocked(std::int32_t flag) {
  const platform::HWND window = FindOrStartQvManager(timing_.startIdleWait);
  if (!window) return kHandoffNoProgram;
  if (!openUrlMessage_) openUrlMessage_ = Register(kOpenUrlMessageName);
  if (!openUrlMessage_) {
    HandoffLog("send: \"" + std::string(kOpenUrlMessageName) + "\" could not be registered");
    return kHandoffNoProgram;
  }
  SetLinksPayloadFlag(buffer_, flag);
  const std::int32_t code = HandOverMappedPayload(window, openUrlMessage_, kSendLinkEventName, buffer_, timing_.hold);
  if (code == kHandoffOk) {
    // Shrinking to the header and zeroing it resets both the count and the flag, giving the same
    // bytes as NewLinksPayload.
    buffer_.resize(kLinksPayloadHeaderBytes);
    std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
  }
  return code;
}

std::int32_t LinkBatch::Count() const {
  std::lock_guard guard(lock_);
  return LinksPayloadCount(buffer_);
}

std::vector<std::uint8_t> LinkBatch::Payload() const {
  std::lock_guard guard(lock_);
  return buffer_;
}

std::int32_t LinkBatchAdd(LinkBatch& batch, const char* link, const char* referrer, const char* third) {
  return batch.Add(link, referrer, third);
}

std::int32_t LinkBatchSend(LinkBatch& batch, std::int32_t flag) { return batch.Send(flag); }

}  // namespace qv::handoff
