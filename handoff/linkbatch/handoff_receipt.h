// What the main program calls when one of the three hand-off messages arrives (on the thread that
// handles it, while it handles it). Each call reads and deletes the atom, whatever happens next.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "handoff/linkbatch/links_payload.h"
#include "handoff/linkbatch/mapped_handoff.h"
#include "platform/window.h"

namespace qv::handoff {

struct LinksReceipt {
  ReceiveStatus status = ReceiveStatus::Ok;
  LinksPayloadContent content;  // Ok only
  std::string error;            // when not Ok (also logged)
  std::string systemError;      // ViewFailed only: the system's message, for the user to see
};
// "QV-KEL-OPEN-URL": wParam = atom, lParam = payload size.
LinksReceipt ReceiveLinksPayload(platform::WPARAM wParam, platform::LPARAM lParam);

struct UploadReceipt {
  ReceiveStatus status = ReceiveStatus::Ok;
  std::vector<std::string> paths;  // Ok only; UTF-8, in the sender's order (may be empty)
  bool truncated = false;          // Ok only: a bad or cut entry ended the list early (see ParseUploadPayload)
  std::string error;               // when not Ok, or why the list ended early (also logged)
  std::string systemError;         // ViewFailed only: the system's message, for the user to see
};
// "QV-KEL-UPLOAD-FILES": wParam = atom, lParam = payload size.
UploadReceipt ReceiveUploadPayload(platform::WPARAM wParam, platform::LPARAM lParam);

// "QV-KEL-OPEN-FILE": wParam = an atom whose name is one full path (lParam 0). Reads and deletes the
// atom; nullopt when it cannot be read.
std::optional<std::string> ReceiveFileAtom(platform::WPARAM wParam);

// The sender of a file atom (a second start): one message per path. False, with nothing posted, when
// the path is longer than 255 bytes, the atom cannot be added, or the post fails (the atom is then
// deleted again).
bool PostFileAtom(platform::HWND window, const std::string& path);

}  // namespace qv::handoff
