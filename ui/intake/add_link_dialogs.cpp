/*
 * Runs the add-link dialogs as one loop that moves between the simple and the paste dialog until
 * the user confirms or gives up. Ask keeps its own copies of the request's HTML, text and folder
 * and passes them by reference to each dialog's Execute, so a dialog's edits carry over to the
 * next one. The answer is built from the dialog that returned Ok, so AutoStart and comment come
 * from that dialog.
 */
#include "ui/intake/add_link_dialogs.h"

namespace qv {

TAddLinkDialogs::TAddLinkDialogs(QWidget* parent)
    : addUrls_(std::make_unique<TAddUrlsForm>(parent)),
      simple_(std::make_unique<TSimpleAddLinkDialog>(parent)),
      paste_(std::make_unique<TPasteDialog>(parent)) {}

TAddLinkDialogs::~TAddLinkDialogs() = default;

// The Add URL form gets no hooks; only these two dialogs take them.
void TAddLinkDialogs::SetHooks(const TAddDialogHooks& hooks) {
  simple_->Hooks = hooks;
  paste_->Hooks = hooks;
}

std::optional<TAddLinkChoice> TAddLinkDialogs::Ask(const TAddLinkRequest& request, bool& extendedAddMode) {
  std::string html = request.Html, text = request.Text, folder = request.Folder;
  bool fromMonitor = request.FromMonitor;
  // The starting dialog follows the saved mode; later passes follow `paste`, which a Many result
  // can change without touching the setting.
  bool paste = extendedAddMode;
  for (;;) {
    // Fresh for each pass, so links from a dialog that was left by a switch never reach the
    // answer.
    std::vector<std::string> links;
    if (!paste) {
      switch (simple_->Execute(html, folder, fromMonitor, links, text)) {
        case TAddDialogResult::Ok:
          // The simple dialog has no comment field, so Comment stays empty.
          return TAddLinkChoice{std::move(links), folder, simple_->DownloadImmediately(), {}};
        case TAddDialogResult::Many:  // several links are always shown in the paste dialog
          // Only the local flag changes here: extendedAddMode stays as it was, so the next Ask
          // starts in the simple dialog again.
          paste = true;
          continue;
        case TAddDialogResult::Switch:
          extendedAddMode = true;
          paste = true;
          continue;
        case TAddDialogResult::Cancel:
        case TAddDialogResult::Nothing:
          return std::nullopt;
      }
    } else {
      switch (paste_->Execute(html, folder, fromMonitor, links, text)) {
        case TAddDialogResult::Ok:
          return TAddLinkChoice{std::move(links), folder, paste_->DownloadImmediately(), paste_->UserComment()};
        case TAddDialogResult::Switch:
          // The simple dialog takes what the memo holds now.
          extendedAddMode = false;
          paste = false;
          text = paste_->MemoText();
          // Dropping the HTML and the monitor flag makes the simple dialog work only on the memo
          // text, as typed text would be.
          html.clear();
          fromMonitor = false;
          continue;
        // The paste dialog already shows many links, so Many is treated like Cancel.
        case TAddDialogResult::Many:
        case TAddDialogResult::Cancel:
        case TAddDialogResult::Nothing:
          return std::nullopt;
      }
    }
  }
}

std::optional<std::vector<std::string>> TAddLinkDialogs::AskUrls() {
  std::vector<std::string> lines;
  if (!addUrls_->Execute(lines)) return std::nullopt;
  return lines;
}

// Links and Folder stay empty; the caller fills them. Only the paste dialog gives a comment.
TAddLinkChoice TAddLinkDialogs::SilentChoices(bool extendedAddMode) const {
  TAddLinkChoice choice;
  if (extendedAddMode) {
    choice.AutoStart = paste_->DownloadImmediately();
    choice.Comment = paste_->UserComment();
  } else {
    choice.AutoStart = simple_->DownloadImmediately();
  }
  return choice;
}

// The Add URL form is not counted here.
bool TAddLinkDialogs::AddDialogVisible() const { return simple_->isVisible() || paste_->isVisible(); }

}  // namespace qv
