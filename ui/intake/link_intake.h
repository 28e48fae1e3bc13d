// Every road a link takes into the download queue: the Add URL and paste commands, the clipboard
// monitor's decision, dropped data, the links hand-off of other programs, files named on the command
// line or handed over by a second start, and Download Again. Each link becomes an item through one
// operation, AddLink; each road announces its batch once (KEL_CHECK_INFO), so that the download
// controller asks the service about the new items.
//
// The intake knows no widget: the main window gives it the download manager, the settings and the
// hooks below (lists, dialogs, clipboard, tray), so tests drive it without a window. User-interface
// thread only.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/download/download_manager.h"
#include "engine/profile/preferences.h"
#include "ui/intake/add_link_request.h"
#include "ui/intake/drop_data.h"

class QMimeData;

namespace qv {

// What the clipboard holds as far as links go.
struct TClipboardText {
  std::string Html;
  std::string Text;
  std::string SourceUrl;  // the page the HTML was copied from
};

struct TLinkIntakeHooks {
  // The queue list's row of a new item (Select: select and show it); the row of an item about to go.
  std::function<void(TFileData& item, bool select)> AddRow;
  std::function<void(const TFileData& item)> RemoveRow;
  std::function<void()> PostCheckInfo;
  std::function<void()> PostCheckJob;
  // The loader's file-information request (the clipboard's one-link fast path).
  std::function<void(const std::string& fileId, const std::string& referer)> QueryFileInfo;
  std::function<void(const std::string& text)> ShowError;        // an error box
  std::function<void(const std::string& text)> ShowTrayMessage;  // a tray balloon (the tray decides)
  std::function<void()> ShowQueueList;     // the download tab's current list becomes the queue list
  std::function<void()> ShowDownloadList;  // TMainForm.ShowDownloadList
  std::function<bool()> MainWindowVisible;
  std::function<void()> ShowMainWindow;  // shows it when hidden
  std::function<void()> SaveSettings;
  // The add dialogs: simple or paste dialog as ExtendedAddMode says, switching between them as the user
  // asks. nullopt when the user cancelled (or, from the monitor, when there was nothing to show).
  std::function<std::optional<TAddLinkChoice>(const TAddLinkRequest& request)> AskLinks;
  // The Add URL dialog's lines; nullopt when cancelled.
  std::function<std::optional<std::vector<std::string>>()> AskUrls;
  // AutoStart and comment for links added without a dialog: the current choices of the dialog that
  // ExtendedAddMode selects.
  std::function<TAddLinkChoice()> SilentChoices;
  std::function<bool()> AddDialogVisible;  // the paste or the simple dialog is showing
  std::function<std::optional<TClipboardText>()> ReadClipboard;
  std::function<void(const std::vector<std::string>& paths)> ImportLinkFiles;
  std::function<void(const std::vector<std::string>& paths)> AddUploadFiles;
  std::function<void()> ShowDirectLinkWarning;  // KEL_SHOW_DIRECT_LINK_WARNING
};

class TLinkIntake {
 public:
  TLinkIntake(TDownloadManager& manager, TPreferences& preferences, TLinkIntakeHooks hooks);
  TLinkIntake(const TLinkIntake&) = delete;
  TLinkIntake& operator=(const TLinkIntake&) = delete;

  TLinkIntakeHooks Hooks;

  // Adds one link as a new item; true when one was added. Not a service link: SInvalidUrl in an error
  // box. An unfinished item with the identifier: false, silently. A finished one comes back with its
  // own earlier data, its file password included (RequeueFinished), and the call returns false.
  bool AddLink(const std::string& url, const std::string& comment, const std::string& referer, bool select,
               bool autoStart, const std::string& folder);
  void RequeueFinished(TFileData& item);
  // The common intake of a block of text; with Ask the add dialogs, else the silent search.
  void AddLinksFromText(const std::string& html, const std::string& text, const std::string& referer,
                        bool fromMonitor, bool ask);
  // Entries "KIND:link" as the drop classification makes them; repeats (without regard to case) are
  // taken once.
  void AddDroppedLinks(const std::vector<std::string>& entries, const std::string& comment,
                       const std::string& referer);
  void ShowAddedCount(int added, int total);
  // The clipboard monitor's decision for one change of the clipboard.
  void UpdateClipboard(bool hasTextOrHtml);
  // Dropped data on a list, a tab or the drop indicator: links, list files, upload files. True when
  // the data was of use. Reading the data is Qt's part and lives with the drop classification
  // (drop_data.cpp); what was found goes to DropLinks.
  bool DropData(const QMimeData* data);
  bool DropLinks(TDropDataKind kind, const std::vector<std::string>& links, const std::vector<std::string>& files,
                 const std::string& referer);

  // A links hand-off (already copied out of the sender's mapping). While an add dialog is open or a
  // batch is being added, it waits and is taken after it.
  void ReceiveLinks(std::vector<std::string> links, std::string referer, bool ask);
  std::size_t PendingBatches() const { return pending_.size(); }

  // The commands.
  void AddUrlActionExecute();
  void PasteUrlActionExecute();
  // The finished items given (the selection of the finished list) are queued again.
  void DownloadAgain(const std::vector<TFileData*>& items);

  // Files by extension: ".qv" partial downloads, ".qvlink" and ".csv" link lists, others ignored; then
  // the download tab's queue list is shown.
  void OpenFiles(const std::vector<std::string>& paths);
  // The same opening by extension without showing anything: the file a second start hands over, which
  // leaves the window on the page it shows.
  void OpenFilesByExtension(const std::vector<std::string>& paths);
  void OpenQvFiles(const std::vector<std::string>& paths);

 private:
  struct TBatch {
    std::string Text;
    std::string Referer;
    bool Ask = false;
  };
  // Runs `body` as a batch; hand-offs arriving meanwhile wait for its end and are taken in order.
  template <typename F>
  void RunBatch(F&& body);
  void AddLinksFromTextNow(const std::string& html, const std::string& text, const std::string& referer,
                           bool fromMonitor, bool ask);
  // AddLink, giving the new item a file password (a finished item's, when it comes back).
  bool AddLinkWithPassword(const std::string& url, const std::string& comment, const std::string& referer, bool select,
                           bool autoStart, const std::string& folder, const std::string& password);

  TDownloadManager& manager_;
  TPreferences& preferences_;
  bool inBatch_ = false;
  bool draining_ = false;
  std::deque<TBatch> pending_;
};

// Upper-case extension of a path with its dot (".QV"), "" when none.
std::string UpperExtension(const std::string& path);

}  // namespace qv
