// The commands of the download queue: start, pause, forced start, delete, move, select all, clear
// links, properties, open the downloaded file or its folder, open or copy the service links and the
// referrers, and the free-space report. They only change item states and then post KEL_CHECK_JOB;
// admission and transfers are the download controller's. The class knows no widget: the main window
// binds the hooks (and tests bind their own).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/download/file_data.h"
#include "engine/profile/preferences.h"
#include "ui/commands/property_params.h"

namespace qv {

enum class TDownloadList { Url, File };

struct TQueueCommandHooks {
  // The items behind a list's nodes, top to bottom: every node, or the selected ones.
  std::function<std::vector<TFileData*>(TDownloadList list, bool selectedOnly)> Items;
  std::function<void(TFileData&)> Repaint;
  std::function<bool()> IsUrlListPage;
  std::function<bool()> IsUploadPage;
  std::function<bool()> IsAcountPage;
  std::function<void()> PostCheckJob;
  // The state changes of start and pause with their KEL_CHECK_JOB (the controller's StartItems and
  // PauseItems, which also keep the stream bookkeeping). Empty: the states change here.
  std::function<void(const std::vector<TFileData*>&)> ApplyStart;
  std::function<void(const std::vector<TFileData*>&)> ApplyPause;
  // Starts or restarts an item at once (the controller's StartDownload).
  std::function<void(TFileData&)> StartDownload;
  // Pausing restarts the timer's segment-map count and rewrites the maps at once.
  std::function<void()> ResetSegmentMapCounter;
  // Deletes the selected items of a download list (their partial files too) and their nodes.
  std::function<void(TDownloadList list)> DeleteSelected;
  // The upload tab's delete.
  std::function<void()> UploadDeleteSelected;
  // The number of selected nodes of the list the user sees.
  std::function<int()> ActiveListSelectedCount;
  // Removes one item and its node (clear links).
  std::function<void(TFileData&)> RemoveItem;
  std::function<void()> RefreshActions;
  // Dialogs: properties (true on OK), clear links (the bit set, -1 cancelled).
  std::function<bool(TPropertyParams&)> ExecutePropertyDialog;
  std::function<int()> ExecuteClearLinks;
  // Puts text on the clipboard so that the clipboard monitor does not take it back as new links.
  std::function<void(const std::string&)> SetClipboardText;
  // The upload tab's link export to the clipboard.
  std::function<void()> UploadCopyLinks;
};

// What a start does to an item's state; the state itself when it stays.
TFileState StartedState(TFileState state);
// What a pause does to an item's state.
TFileState PausedState(TFileState state);
// True when a forced start may start an item in this state for this account: only an item that holds
// no transfer (waiting, paused, failed or stopped by a quota) of a premium account.
bool CanForceStart(TFileState state, TAccountState account);

// The bits of the clear-links dialog: 1 invalid links, 2 errors, 4 finished items whose file is gone,
// 8 all finished items.
bool MatchesClearLinks(const TFileData& item, TDownloadList list, int bits);
// The finished file of an item: its partial-file name without the ".qv" at its end.
std::string FinishedFilePath(const TFileData& item);

class TQueueCommands {
 public:
  TQueueCommands(TDownloadManager& manager, TPreferences& preferences, TLoginInfo& login);

  TQueueCommandHooks Hooks;

  void StartItems(bool all);
  bool CheckNonVexaStart(bool all);
  void PauseItems(bool all);
  void ForcedStart();
  void Delete();
  void ClearLinks();
  void Properties();
  // Merges the selected items of a list into the dialog's record; false when none is selected.
  bool CollectProperties(TDownloadList list, TPropertyParams& params) const;
  void ApplyProperties(TDownloadList list, const TPropertyParams& params);
  // Open: the file with its application; else show it in its folder.
  void OpenDownloadedFile(bool open);
  void OpenReferers();
  void OpenQuarvelPages();
  void CopyLinks(bool referers);
  void CopyQuarvelLinks();

 private:
  std::vector<TFileData*> ItemsOf(TDownloadList list, bool selectedOnly) const;
  TDownloadList ShownList() const;
  TAccountState Account() const { return login_.State; }
  void Repaint(TFileData& item);
  void PostCheckJob();
  // The browser question for more than 3 pages; true to go on.
  bool ConfirmManyPages(int count) const;

  TDownloadManager& manager_;
  TPreferences& preferences_;
  TLoginInfo& login_;
};

}  // namespace qv
