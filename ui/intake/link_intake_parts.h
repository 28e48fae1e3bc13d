// The main window's link intake with everything it is bound to: the add-link dialogs, the clipboard
// monitor and the hand-off receiver. Made by FormCreate after the download side, freed before it.
//
// For the rest of the program: drops call Intake().DropData (or AddDroppedLinks / OpenFiles); copy
// commands put text on the clipboard with Clipboard().SetText; the application window's hook passes
// every message to Receiver().Receive.
#pragma once

#include <memory>

#include "ui/intake/add_link_dialogs.h"
#include "ui/intake/handoff_receiver.h"
#include "ui/intake/link_intake.h"
#include "ui/intake/link_list_files.h"
#include "ui/intake/vyq_clipboard.h"

namespace qv {

class TMainForm;
class TDownloadSide;

class TLinkIntakeParts {
 public:
  TLinkIntakeParts(TMainForm& form, TDownloadSide& downloads);
  ~TLinkIntakeParts();
  TLinkIntakeParts(const TLinkIntakeParts&) = delete;
  TLinkIntakeParts& operator=(const TLinkIntakeParts&) = delete;

  TLinkIntake& Intake() { return *intake_; }
  TVyqClipboard& Clipboard() { return *clipboard_; }
  TAddLinkDialogs& Dialogs() { return *dialogs_; }
  THandoffReceiver& Receiver() { return *receiver_; }
  TLinkListFiles& LinkLists() { return *linkLists_; }

  // Attaches Add URL, Paste, Open Qv File, Download Again and the link-list export and import to the
  // main window's actions and enables them; raises on a command name the window does not define.
  void BindCommands();

 private:
  void ExportLinkActionExecute();
  void ImportLinkActionExecute();

  TMainForm& form_;
  TDownloadSide& downloads_;
  std::unique_ptr<TAddLinkDialogs> dialogs_;
  std::unique_ptr<TLinkIntake> intake_;
  std::unique_ptr<TVyqClipboard> clipboard_;
  std::unique_ptr<THandoffReceiver> receiver_;
  std::unique_ptr<TLinkListFiles> linkLists_;
};

// TMainForm.ShowDownloadList: the download tab's queue list comes to the front (and gets the focus
// when the window is showing).
void ShowDownloadList(TMainForm& form);
// TMainForm.ActivateFromOutside's way of bringing the program forward, for the paste dialog.
void BringMainFormForward(TMainForm& form);

}  // namespace qv
