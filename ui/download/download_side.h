// TDownloadSide binds the download subsystem to the main window: it owns the subsystem's parts and wires them in.
//
// The main window's download side: the settings and account records, the download manager, the two
// download lists and the download controller, bound to the main window's message window, lists and
// status bar; the profile's load at start-up and its save; and the one-second tick of the download
// duties (until the main window's own one-second timer takes them over, it runs a timer of its own).
//
// For the next parts of the program: queue commands change item states through Manager() and Lists()
// and then call Controller().PostCheckJob(); the one-second timer calls SecondTick(); new links are
// added with AddLink() and announced once per batch with Controller().PostCheckInfo().
#pragma once

#include <QTimer>
#include <memory>
#include <string>

#include "engine/download/download_manager.h"
#include "engine/profile/preferences.h"
#include "ui/download/download_controller.h"
#include "ui/download/list_manager.h"

namespace qv {

class TMainForm;

class TDownloadSide {
 public:
  explicit TDownloadSide(TMainForm& form);
  ~TDownloadSide();
  TDownloadSide(const TDownloadSide&) = delete;
  TDownloadSide& operator=(const TDownloadSide&) = delete;

  TPreferences Preferences;
  TLoginInfo Login;
  std::string UploadListText;  // the upload list as the profile keeps it (the upload controller's)

  TDownloadManager& Manager() { return *manager_; }
  TListManager& Lists() { return *lists_; }
  TDownloadController& Controller() { return *controller_; }

  // Deferred start-up steps. LoadProfile raises EVyqError (after filling what it could) when the
  // profile was damaged; the list is restored either way and the file-information chain started.
  void LoadProfile();
  void ApplyProxy();
  void ApplyColumnLayouts();

  // Takes the lists' column layouts into the preferences, once ApplyColumnLayouts has set them: before,
  // the lists show the defaults, not what the profile holds.
  void StoreColumnLayouts();
  // Writes the profile; a failure is logged and shown, never raised into a handler. At the close, a
  // failure is asked about at once (Retry or Cancel), as nothing after the close's save would save.
  // While a profile that LoadProfile has not read lies on the disk nothing is written: the records
  // hold only defaults then, and the file keeps the queue, the upload list and the settings of the
  // last run.
  void SaveSettings();
  bool ProfileLoaded() const { return profileLoaded_; }
  // The download part of the one-second timer: controller duties and the lists' refresh.
  void SecondTick();
  // Adds one link's item in state "query info" (hold: checked but not started) at the end of UrlList;
  // false when the text is no file identifier (IsValidFileId) or the identifier is already queued.
  bool AddLink(const std::string& fileId, bool hold = false, const std::string& referer = {});
  // Stops the side's own timer (the main window's timer calls SecondTick instead).
  void StopOwnTimer() { timer_.stop(); }

 private:
  void BindHooks();
  // The close's failed save: true when the user wants it tried again.
  static bool AskToSaveAgain(const std::string& failure);

  TMainForm& form_;
  std::unique_ptr<TDownloadManager> manager_;
  std::unique_ptr<TListManager> lists_;
  std::unique_ptr<TDownloadController> controller_;
  QTimer timer_;
  bool ticking_ = false;
  bool profileLoaded_ = false;
  bool layoutsApplied_ = false;
};

}  // namespace qv
