// The receiving side of the hand-off from other programs: the links ("QV-KEL-OPEN-URL") and the files
// to upload ("QV-KEL-UPLOAD-FILES") that reach the hidden application window. The payload is copied out
// of the sender's mapping while the message is handled (the sender holds it for one second only); what
// happens to it afterwards is the link intake's and the upload queue's business. A payload that breaks
// its limits is dropped with a log line and changes nothing; a bad or cut entry ends its list there,
// keeping what came before it. A mapping that cannot be mapped into memory is shown in the error box
// with the system's message.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace qv {

class THandoffReceiver {
 public:
  struct THooks {
    // The links of one batch, the batch's referrer, and whether the user confirms them in a dialog.
    std::function<void(std::vector<std::string> links, std::string referer, bool ask)> Links;
    std::function<void(const std::vector<std::string>& paths)> UploadFiles;
  };

  // Routes the hand-off's log lines into the program's log while the receiver lives.
  explicit THandoffReceiver(THooks hooks);
  ~THandoffReceiver();
  THandoffReceiver(const THandoffReceiver&) = delete;
  THandoffReceiver& operator=(const THandoffReceiver&) = delete;

  // True when `msg` is one of the two messages and it was handled (the payload was read).
  bool Receive(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
  bool ReceiveLinks(platform::WPARAM wParam, platform::LPARAM lParam);
  bool ReceiveUploadFiles(platform::WPARAM wParam, platform::LPARAM lParam);

 private:
  THooks hooks_;
};

}  // namespace qv
