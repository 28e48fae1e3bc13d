// Handing a payload over through a named file mapping: the sender's steps and the receiver's read.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/window.h"

namespace qv::handoff {

// The sender's steps once the window is known: a fresh GUID text names the mapping and the atom; the
// payload is copied into the mapping; the message is posted with wParam = the atom and lParam = the
// size; the mapping is held for `hold` (waiting on the named manual-reset event `eventName`), then
// closed. Returns 0, or 1 (atom or post failed: the atom is deleted again), 2, 3, 4, 5 as the result
// codes say. The atom belongs to the receiver once the post has succeeded.
std::int32_t HandOverMappedPayload(platform::HWND window, platform::UINT message, const std::string& eventName,
                                   std::span<const std::uint8_t> payload,
                                   std::chrono::milliseconds hold = std::chrono::milliseconds(1000));

enum class ReceiveStatus {
  Ok,
  AtomUnreadable,   // the atom's name could not be read (the atom is deleted all the same)
  NotPayloadName,   // the atom does not hold a GUID text, so it names no hand-off mapping
  SizeOutOfRange,   // lParam below the payload's minimum, above kMaxPayloadBytes or above the mapping's real size
  MappingGone,      // the mapping could not be opened: the sender's second has passed; the payload is lost
  ViewFailed,       // the mapping is there but cannot be mapped into memory: a failure of this system
  Malformed,        // the payload's content breaks its format (see the parsers)
};
const char* ReceiveStatusName(ReceiveStatus status);

struct MappedPayloadRead {
  ReceiveStatus status = ReceiveStatus::Ok;
  std::string name;                // the mapping's name, when the atom could be read
  std::vector<std::uint8_t> bytes;  // the copied payload (Ok only)
  std::string error;                // why, when not Ok (also logged)
  std::string systemError;          // ViewFailed only: the system's message, for the user to see
};

// The receiver's read, on the thread that handles the message, for a message carrying a mapped
// payload: reads the atom's name and deletes the atom at once, opens the mapping, checks lParam against
// `minSize`, kMaxPayloadBytes and the mapping's real size before reading, and copies exactly lParam
// bytes. Never reads past the mapping. The mapping's name is removed once it is opened: a payload is
// read once. A mapping that is gone is the sender's loss (MappingGone, logged only); one that is there
// but cannot be mapped is this system's failure (ViewFailed, with the system's message).
MappedPayloadRead ReadMappedPayload(platform::WPARAM wParam, platform::LPARAM lParam, std::size_t minSize);

}  // namespace qv::handoff
