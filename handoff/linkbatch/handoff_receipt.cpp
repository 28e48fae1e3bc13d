/*
 * Fits the shared mapped read to the links and upload messages, and sends and receives the
 * single-path file atom. Each Receive call lets ReadMappedPayload read and delete the atom and
 * copy the bytes. When that fails, the status and errors are copied into the receipt; otherwise
 * the message's own parser reads the bytes. A links payload without a header becomes Malformed,
 * while an upload keeps status Ok and reports only its paths and the truncation mark.
 */
#include "handoff/linkbatch/handoff_receipt.h"

#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/linkbatch/upload_payload.h"
#include "platform/atoms.h"

namespace qv::handoff {

LinksReceipt ReceiveLinksPayload(platform::WPARAM wParam, platform::LPARAM lParam) {
  LinksReceipt receipt;
  auto read = ReadMappedPayload(wParam, lParam, kLinksPayloadHeaderBytes);
  if (read.status != ReceiveStatus::Ok) {
    receipt.status = read.status;
    receipt.error = std::move(read.error);
    receipt.systemError = std::move(read.systemError);
    return receipt;
  }
  auto content = ParseLinksPayload(read.bytes, &receipt.error);
  if (!content) {
    receipt.status = ReceiveStatus::Malformed;
    return receipt;
  }
  receipt.content = std::move(*content);
  return receipt;
}

UploadReceipt ReceiveUploadPayload(platform::WPARAM wParam, platform::LPARAM lParam) {
  UploadReceipt receipt;
  auto read = ReadMappedPayload(wParam, lParam, kUploadPayloadMinBytes);
  if (read.status != ReceiveStatus::Ok) {
    receipt.status = read.status;
    receipt.error = std::move(read.error);
    receipt.systemError = std::move(read.systemError);
    return receipt;
  }
  auto content = ParseUploadPayload(read.bytes, &receipt.error);
  receipt.paths = std::move(content.paths);
  receipt.truncated = content.truncated;
  return receipt;
}

std::optional<std::string> ReceiveFileAtom(platform::WPARAM wParam) {
  // Atoms are 16-bit: a larger wParam would be cut down to some other atom, so it is refused
  // without reading or deleting anything.
  if (wParam == 0 || wParam > 0xFFFF) {
    HandoffLog("receive: file atom " + std::to_string(wParam) + " cannot be read");
    return std::nullopt;
  }
  const auto atom = static_cast<platform::ATOM>(wParam);
  auto name = platform::GlobalGetAtomName(atom);
  // The atom is deleted whether or not its name could be read, so a failed read leaves nothing
  // behind.
  platform::GlobalDeleteAtom(atom);
  if (!name) HandoffLog("receive: file atom " + std::to_string(wParam) + " cannot be read");
  return name;
}

bool PostFileAtom(platform::HWND window, const std::string& path) {
  if (path.empty() || path.size() > kMaxAtomNameBytes) {
    HandoffLog("send: \"" + path + "\" does not fit a file atom; not sent");
    return false;
  }
  const platform::ATOM atom = platform::GlobalAddAtom(path);
  if (!atom) {
    HandoffLog("send: no atom for \"" + path + "\"");
    return false;
  }
  // Atom names are matched without regard to case: while a path differing only in case is in flight,
  // the atom names that other file, which on this file system is another file.
  if (platform::GlobalGetAtomName(atom) != path) {
    // Deleting here drops only the reference this call added, leaving the other path's atom to its
    // own sender.
    platform::GlobalDeleteAtom(atom);
    HandoffLog("send: \"" + path + "\" collides with a file atom of another case; not sent");
    return false;
  }
  const platform::UINT message = platform::RegisterWindowMessage(kOpenFileMessageName);
  // A zero message means registration failed; in either case no receiver will delete the atom, so
  // it is deleted here.
  if (!message || !platform::PostMessage(window, message, atom, 0)) {
    platform::GlobalDeleteAtom(atom);
    HandoffLog("send: the file atom for \"" + path + "\" could not be posted");
    return false;
  }
  return true;
}

}  // namespace qv::handoff
