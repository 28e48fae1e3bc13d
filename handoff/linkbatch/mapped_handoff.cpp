/*
 * Carries a payload from a sender to the receiver through a named file mapping whose GUID-text
 * name travels in a global atom. The sender makes the name, creates and fills the mapping, adds
 * the atom and posts it with the size, then holds the mapping so the receiver has time to open it.
 * The receiver reads and deletes the atom, checks the name and the claimed size, opens the
 * mapping, removes its name and copies exactly the claimed bytes. ReceiveStatusName gives each
 * receive status its log text.
 */
#include "handoff/linkbatch/mapped_handoff.h"

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "handoff/linkbatch/handoff_protocol.h"
#include "platform/atoms.h"
#include "platform/guid.h"
#include "platform/mapping.h"
#include "platform/sync.h"

namespace qv::handoff {
namespace {

std::optional<platform::GUID> TryNewGuid() {
  try {
    return platform::NewGuid();
  } catch (const std::exception& e) {
    HandoffLog(std::string("send: no GUID: ") + e.what());
    return std::nullopt;
  }
}

std::optional<std::string> TryGuidText(const platform::GUID& guid) {
  try {
    std::string text = platform::GuidToString(guid);
    // Only a text of exactly kGuidTextLength characters is used, the length IsGuidText demands on
    // the receiving side.
    if (text.size() == kGuidTextLength) return text;
    HandoffLog("send: the GUID text has " + std::to_string(text.size()) + " characters");
  } catch (const std::exception& e) {
    HandoffLog(std::string("send: no GUID text: ") + e.what());
  }
  return std::nullopt;
}

bool IsGuidText(const std::string& name) {
  if (name.size() != kGuidTextLength || name.front() != '{' || name.back() != '}') return false;
  return platform::GuidFromString(name).has_value();
}

// Holds the mapping for the whole time even when someone has left the shared event signalled:
// releasing early would let the mapping go before the receiver has opened it.
void Hold(platform::NamedEvent* event, std::chrono::milliseconds hold) {
  // The deadline is taken before the wait, so a wait that ends early is made up by sleeping the
  // rest: with a 1000 ms hold and an event already signalled, the whole 1000 ms is slept. Without
  // an event, only the sleep runs.
  const auto deadline = std::chrono::steady_clock::now() + hold;
  if (event) event->Wait(hold);
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left > std::chrono::steady_clock::duration::zero()) std::this_thread::sleep_for(left);
}

}  // namespace

std::int32_t HandOverMappedPayload(platform::HWND window, platform::UINT message, const std::string& eventName,
                                   std::span<const std::uint8_t> payload, std::chrono::milliseconds hold) {
  const auto guid = TryNewGuid();
  if (!guid) return kHandoffNoGuid;
  const auto name = TryGuidText(*guid);
  if (!name) return kHandoffNoGuidText;

  // This runs after the GUID steps, so an empty or oversized payload is reported as
  // kHandoffNoMapping only once a name could be made.
  if (payload.empty() || payload.size() > kMaxPayloadBytes) {
    HandoffLog("send: a payload of " + std::to_string(payload.size()) + " bytes cannot be handed over");
    return kHandoffNoMapping;
  }
  std::unique_ptr<platform::FileMapping> mapping;
  try {
    mapping = platform::FileMapping::Create(*name, payload.size());
  } catch (const std::exception& e) {
    HandoffLog("send: mapping " + *name + " could not be created: " + e.what());
    return kHandoffNoMapping;
  }
  if (!mapping) return kHandoffNoMapping;
  if (!mapping->data() || mapping->size() < payload.size()) {
    HandoffLog("send: mapping " + *name + " could not be mapped");
    return kHandoffNoView;
  }
  std::memcpy(mapping->data(), payload.data(), payload.size());

  std::unique_ptr<platform::NamedEvent> event;
  // A failure to create the event is only logged; the hold then sleeps the full time.
  try {
    event = platform::NamedEvent::Create(eventName, /*manualReset=*/true, /*initialState=*/false);
  } catch (const std::exception& e) {
    HandoffLog("send: event " + eventName + " could not be created: " + e.what());
  }

  const platform::ATOM atom = platform::GlobalAddAtom(*name);
  // Without an atom the receiver could never learn the name, so this counts as an unreachable
  // program.
  if (!atom) {
    HandoffLog("send: no atom for " + *name);
    return kHandoffNoProgram;
  }
  if (!platform::PostMessage(window, message, atom, static_cast<platform::LPARAM>(payload.size()))) {
    // Nobody will read the atom: take it back, and report the program as unreachable.
    platform::GlobalDeleteAtom(atom);
    HandoffLog("send: the post to the program's window failed");
    return kHandoffNoProgram;
  }
  Hold(event.get(), hold);
  return kHandoffOk;
}

const char* ReceiveStatusName(ReceiveStatus status) {
  switch (status) {
    case ReceiveStatus::Ok: return "ok";
    case ReceiveStatus::AtomUnreadable: return "atom-unreadable";
    case ReceiveStatus::NotPayloadName: return "not-payload-name";
    case ReceiveStatus::SizeOutOfRange: return "size-out-of-range";
    case ReceiveStatus::MappingGone: return "mapping-gone";
    case ReceiveStatus::ViewFailed: return "view-failed";
    case ReceiveStatus::Malformed: return "malformed";
  }
  return "unknown";
}

MappedPayloadRead ReadMappedPayload(platform::WPARAM wParam, platform::LPARAM lParam, std::size_t minSize) {
  MappedPayloadRead read;
  // Each failure clears the bytes, records the status and reason, logs once and returns the result
  // so far, including the name once it is known.
  const auto fail = [&](ReceiveStatus status, const std::string& why) {
    read.status = status;
    read.error = why;
    read.bytes.clear();
    HandoffLog("receive: " + why + "; dropped");
    return read;
  };

  const auto atom = static_cast<platform::ATOM>(wParam);
  std::optional<std::string> name;
  // Only non-zero values within 16 bits are read and deleted: for wParam 0x1C005 nothing is
  // touched and the result is AtomUnreadable.
  if (wParam <= 0xFFFF && atom != 0) name = platform::GlobalGetAtomName(atom);
  if (atom != 0 && wParam <= 0xFFFF) platform::GlobalDeleteAtom(atom);
  if (!name) return fail(ReceiveStatus::AtomUnreadable, "atom " + std::to_string(wParam) + " cannot be read");
  read.name = *name;
  if (!IsGuidText(*name)) return fail(ReceiveStatus::NotPayloadName, "\"" + *name + "\" names no hand-off mapping");

  // Negative values are refused first, so the unsigned casts see only values of 0 or more. For
  // links, minSize is 8, so a claimed 5 is refused before any mapping is opened.
  if (lParam < 0 || static_cast<std::uint64_t>(lParam) < minSize ||
      static_cast<std::uint64_t>(lParam) > kMaxPayloadBytes) {
    return fail(ReceiveStatus::SizeOutOfRange, "claimed size " + std::to_string(lParam) + " of " + *name +
                                                   " is outside " + std::to_string(minSize) + ".." +
                                                   std::to_string(kMaxPayloadBytes));
  }
  const auto size = static_cast<std::size_t>(lParam);

  std::unique_ptr<platform::FileMapping> mapping;
  try {
    mapping = platform::FileMapping::Open(*name);
  } catch (const std::system_error& e) {
    read.systemError = e.code().message();
    return fail(ReceiveStatus::ViewFailed, "mapping " + *name + " cannot be mapped: " + read.systemError);
  } catch (const std::exception& e) {
    return fail(ReceiveStatus::MappingGone, "mapping " + *name + " cannot be opened: " + e.what());
  }
  if (!mapping || !mapping->data()) return fail(ReceiveStatus::MappingGone, "mapping " + *name + " is gone");
  // The payload is this receiver's alone: its name goes now, so nothing is left behind even when the
  // sender dies during its hold.
  mapping->RemoveName();
  // The name is already removed when this check fails, so a mapping smaller than its claimed size
  // can no longer be opened by name.
  if (mapping->size() < size) {
    return fail(ReceiveStatus::SizeOutOfRange, "claimed size " + std::to_string(size) + " is larger than mapping " +
                                                   *name + " (" + std::to_string(mapping->size()) + " bytes)");
  }
  const auto* data = static_cast<const std::uint8_t*>(mapping->data());
  // Only the claimed bytes are copied, even when the mapping is larger.
  read.bytes.assign(data, data + size);
  return read;
}

}  // namespace qv::handoff
