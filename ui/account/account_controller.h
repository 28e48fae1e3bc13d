// The Account tab's controller: the files and folders the program knows of the user's service account,
// one folder shown at a time as a list of nodes (".." or the folders, then the folder's files) in the
// header's order, with the selection the view mirrors. The worker's account requests do nothing in this
// program, so after the first refresh the tab stays busy with an empty list; the answer handlers still
// merge any answer of kinds fmkAcountFiles and fmkAcountFolders that reaches the controller's window.
//
// Knows no widget: the Account tab binds a list model to it through TAcountHooks (the desktop's type
// names and icons, the message boxes, the export dialog, the busy animation) and tests drive it
// headless by feeding it the worker's result messages. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/upload/account_files.h"
#include "engine/upload/ftp_upload_message.h"
#include "platform/window.h"
#include "ui/account/account_order.h"

namespace qv {

class TMessageWindow;

class TFileInAcount : public TAcountFileInfo {
 public:
  explicit TFileInAcount(const TAcountFileInfo& info);
  // Takes the new values; Key and IdStr stay. TypeName is the desktop's name for FileName's type.
  void Update(const TAcountFileInfo& info, std::string typeName);
  std::int32_t FolderId = 0;  // the folder whose answer listed it
  bool Seen = false;          // used while an answer is merged
  int ImageIndex = -1;        // the icon of its file name
  std::string Ext;            // the extension of FileName without the dot
  std::string TypeName;
};

// One node of the list.
struct TAcountItem {
  bool IsFolder = false;
  std::string IdStr;           // a file node's key into the known files
  std::int64_t FolderId = 0;   // a folder node's identifier; 0 for ".." (the way back to the root)
  std::string FolderName;      // a folder node's name; ".." for the way back
  bool Selected = false;       // the node's selection, which its check box shows
};

struct TAcountHooks {
  // The worker's account requests (engine/upload/ftp_worker.h).
  std::function<void(platform::HWND, const std::string&, const std::string&, std::int64_t)> QueueAcountFiles;
  std::function<void(platform::HWND, const std::string&, const std::string&, const std::string&)> QueueAddFolder;
  std::function<void(platform::HWND, const std::string&, const std::string&, const std::string&)> QueueFileDelete;
  std::function<void(platform::HWND, const std::string&, const std::string&, const std::string&)> QueueFolderDelete;
  // The desktop's type name and icon (an index into the view's image list) for a file name; no file is
  // read.
  std::function<std::string(const std::string& fileName)> TypeNameOf = [](const std::string&) { return std::string(); };
  std::function<int(const std::string& fileName)> ImageIndexOf = [](const std::string&) { return -1; };
  std::function<int()> FolderImageIndex = [] { return -1; };
  // The busy animation: called when the busy count leaves or reaches 0.
  std::function<void()> BusyChanged = [] {};
  // The export of the selected files' links (0 the dialog; 1 URL, 2 forum, 3 blog to the clipboard).
  std::function<void(const std::vector<std::string>& ids, int kind)> ExportLinks = [](const auto&, int) {};
  std::function<void(const std::string& text)> Warning = [](const std::string&) {};
  // A question with Yes, No and Cancel; true only for Yes.
  std::function<bool(const std::string& text)> ConfirmYes = [](const std::string&) { return false; };
  std::function<void()> RefreshActions = [] {};
  // The list's view follows the nodes: every node replaced, or one node's selection (check box) changed.
  std::function<void()> BeforeReset = [] {};
  std::function<void()> AfterReset = [] {};
  std::function<void(int row)> SelectionChanged = [](int) {};
};

class TAcountListManager {
 public:
  TAcountListManager();
  ~TAcountListManager();
  TAcountListManager(const TAcountListManager&) = delete;
  TAcountListManager& operator=(const TAcountListManager&) = delete;

  std::string UserName;
  std::string Password;
  TAcountHooks Hooks;

  void Refresh();
  void ForceRefresh();
  bool IsBusy() const { return busy_ > 0; }
  void BeginBusy();
  void EndBusy();
  void MakeFolder(const std::string& name);
  void RemoveSelected();
  void ExportLinks(int kind);
  void SetFolder(std::int32_t id) { currentFolder_ = id; }
  std::int32_t CurrentFolder() const { return currentFolder_; }
  platform::HWND Window() const;

  // The worker's results (the registered message "KEL-FTP-UPLOAD-MESSAGE" of the window): fmkAcountFiles
  // to FilesReceived, fmkAcountFolders to FoldersReceived, others dropped.
  void HandleMessage(std::unique_ptr<TFtpUploadMessage> message);
  void FilesReceived(const TFtpUploadMessage& message);
  void FoldersReceived(const TFtpUploadMessage& message);
  // The nodes of the current folder anew, in the header's order.
  void Rebuild();

  std::size_t FileCount() const { return files_.size(); }
  const TFileInAcount* FindFile(const std::string& idStr) const;
  const std::vector<TAcountFolder>& Folders() const { return folders_; }

  // --- the list's nodes, for its view ---
  int RowCount() const { return static_cast<int>(nodes_.size()); }
  const TAcountItem& Node(int row) const { return nodes_[static_cast<std::size_t>(row)]; }
  // The text of a cell: a folder its name in column 0; a file whose identifier is unknown "?"; a
  // column outside the list "???".
  std::string CellText(int row, int column) const;
  // Column 0's icon (an index into the view's image list), -1 for the other columns.
  int ImageIndex(int row, int column) const;
  // The header's order: a click on the sort column turns its direction, on another column sorts by
  // it ascending. SortBy returns the new order as indexes into the old one.
  int SortColumn() const { return sortColumn_; }
  bool SortDescending() const { return descending_; }
  void HeaderClick(int column);
  std::vector<int> SortBy(int column, bool descending);
  // The selection as the view reports it, and a check box clicked (the selection follows it).
  void SetSelected(int row, bool selected);
  void SetChecked(int row, bool checked);
  bool IsSelected(int row) const { return Node(row).Selected; }
  // A double click: when the first selected node is a folder, shows that folder (".." the root).
  void OpenSelected();

 private:
  TAcountNodeKey KeyOf(const TAcountItem& node) const;
  std::vector<int> Sort();

  std::unique_ptr<TMessageWindow> window_;
  std::int32_t currentFolder_ = 0;
  std::map<std::string, std::unique_ptr<TFileInAcount>> files_;
  std::vector<TAcountFolder> folders_;
  std::set<std::int32_t> requested_;
  int busy_ = 0;
  std::vector<TAcountItem> nodes_;
  int sortColumn_ = acFileName;
  bool descending_ = false;
};

}  // namespace qv
