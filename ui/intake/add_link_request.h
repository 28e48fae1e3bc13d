// What the link intake asks of the add-link dialogs and what it gets back. The answer carries the
// choices of the dialog that the user confirmed, so AutoStart and the comment always match what the
// user saw, whichever dialog the intake started with.
#pragma once

#include <string>
#include <vector>

namespace qv {

struct TAddLinkRequest {
  std::string Html;
  std::string Text;
  std::string Folder;  // the proposed download folder
  bool FromMonitor = false;
};

struct TAddLinkChoice {
  std::vector<std::string> Links;  // in the order shown
  std::string Folder;
  bool AutoStart = true;
  std::string Comment;
};

}  // namespace qv
