#include "ui/intake/handoff_receiver.h"

#include "engine/core/closing_flag.h"
#include "engine/service/identity.h"
#include "engine/log/log.h"
#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/linkbatch/handoff_receipt.h"
#include "ui/common/error_display.h"

namespace qv {
namespace {

// A payload the sender could not hand over is its loss and only logged; a mapping that is there but
// cannot be mapped is a failure of this system, which the user is told about in its own words.
template <typename TReceipt>
bool Dropped(const char* what, const TReceipt& receipt) {
  Log(LOG_SYS, "Handoff", std::string(what) + ": dropped (" + handoff::ReceiveStatusName(receipt.status) +
                              "): " + receipt.error);
  if (receipt.status == handoff::ReceiveStatus::ViewFailed) ShowApplicationError(receipt.systemError);
  return false;
}

}  // namespace

THandoffReceiver::THandoffReceiver(THooks hooks) : hooks_(std::move(hooks)) {
  handoff::SetHandoffLogSink([](const std::string& line) { Log(LOG_SYS, "Handoff", line); });
}

THandoffReceiver::~THandoffReceiver() { handoff::SetHandoffLogSink({}); }

bool THandoffReceiver::Receive(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (msg == OpenUrlMessage()) return ReceiveLinks(wParam, lParam);
  if (msg == UploadFilesMessage()) return ReceiveUploadFiles(wParam, lParam);
  return false;
}

bool THandoffReceiver::ReceiveLinks(platform::WPARAM wParam, platform::LPARAM lParam) {
  // The copy is made even while closing, so that the atom is never left behind.
  auto receipt = handoff::ReceiveLinksPayload(wParam, lParam);
  if (receipt.status != handoff::ReceiveStatus::Ok) return Dropped("ReceiveLinks", receipt);
  auto& content = receipt.content;
  Log(LOG_SYS, "Handoff",
      "ReceiveLinks: " + std::to_string(content.links.size()) + " link(s), flag " + std::to_string(content.flag));
  if (IsClosing()) return true;  // the queue has been saved; nothing may be added now
  if (hooks_.Links) hooks_.Links(std::move(content.links), std::move(content.referrer), content.Ask());
  return true;
}

bool THandoffReceiver::ReceiveUploadFiles(platform::WPARAM wParam, platform::LPARAM lParam) {
  auto receipt = handoff::ReceiveUploadPayload(wParam, lParam);
  if (receipt.status != handoff::ReceiveStatus::Ok) return Dropped("ReceiveUploadFiles", receipt);
  // A bad entry ends the list; the files before it still go to the upload queue.
  Log(LOG_SYS, "Handoff",
      "ReceiveUploadFiles: " + std::to_string(receipt.paths.size()) + " file(s)" +
          (receipt.truncated ? ", then the list ended early: " + receipt.error : std::string()));
  if (IsClosing()) return true;
  if (hooks_.UploadFiles) hooks_.UploadFiles(receipt.paths);
  return true;
}

}  // namespace qv
