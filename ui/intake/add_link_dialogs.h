// The three add-link dialogs, made once and reused for the whole run, and the way between the simple
// and the paste dialog: a loop, so that switching back and forth never nests one dialog in the other.
// The answer carries the choices (AutoStart, comment, folder) of the dialog the user confirmed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/intake/add_link_request.h"
#include "ui/intake/add_urls_form.h"
#include "ui/intake/paste_dialog.h"
#include "ui/intake/simple_add_link_dialog.h"

namespace qv {

class TAddLinkDialogs {
 public:
  explicit TAddLinkDialogs(QWidget* parent = nullptr);
  ~TAddLinkDialogs();

  // The simple or the paste dialog as `extendedAddMode` says; the user's switches change it (it is a
  // setting and stays). nullopt when cancelled or when, from the monitor, there was nothing to show.
  std::optional<TAddLinkChoice> Ask(const TAddLinkRequest& request, bool& extendedAddMode);
  std::optional<std::vector<std::string>> AskUrls();
  // The current choices of the dialog that the mode selects, for links added without a dialog.
  TAddLinkChoice SilentChoices(bool extendedAddMode) const;
  bool AddDialogVisible() const;
  void SetHooks(const TAddDialogHooks& hooks);

  TAddUrlsForm& AddUrlsForm() { return *addUrls_; }
  TSimpleAddLinkDialog& SimpleAddLinkDialog() { return *simple_; }
  TPasteDialog& PasteDialog() { return *paste_; }

 private:
  std::unique_ptr<TAddUrlsForm> addUrls_;
  std::unique_ptr<TSimpleAddLinkDialog> simple_;
  std::unique_ptr<TPasteDialog> paste_;
};

}  // namespace qv
