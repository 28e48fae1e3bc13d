// The Account tab's controller: the files and folders the program knows of the user's service account,
// one folder shown at a time. The worker's account requests do nothing in this program, so after the
// first refresh the tab stays busy with an empty list; the answer handlers still merge any answer of
// kinds 7 and 8 that reaches the controller's window.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/upload/account_files.h"
#include "engine/upload/ftp_upload_message.h"

class QSortFilterProxyModel;
class QStandardItemModel;
class QTreeView;

namespace qv {

class TMessageWindow;

class TFileInAcount : public TAcountFileInfo {
 public:
  explicit TFileInAcount(const TAcountFileInfo& info);
  void Update(const TAcountFileInfo& info);
  std::int32_t FolderId = 0;
  bool Seen = false;
  std::string Ext;
  std::string TypeName;  // the desktop's name for the file's type
};

class TAcountListManager {
 public:
  TAcountListManager();
  ~TAcountListManager();
  TAcountListManager(const TAcountListManager&) = delete;
  TAcountListManager& operator=(const TAcountListManager&) = delete;

  std::string UserName;
  std::string Password;
  // TMainForm.UpdateAcountAnimation: called when the busy count leaves or reaches 0.
  std::function<void()> BusyChanged;
  std::function<void(const std::vector<std::string>& ids, int kind)> Export;

  void Setup(QTreeView* tree);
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

  void HandleMessage(std::unique_ptr<TFtpUploadMessage> message);
  void FilesReceived(const TFtpUploadMessage& message);
  void FoldersReceived(const TFtpUploadMessage& message);
  void Rebuild();
  std::size_t FileCount() const { return files_.size(); }
  const TFileInAcount* FindFile(const std::string& idStr) const {
    auto it = files_.find(idStr);
    return it == files_.end() ? nullptr : it->second.get();
  }

 private:
  std::unique_ptr<TMessageWindow> window_;
  QPointer<QTreeView> tree_;
  QStandardItemModel* model_ = nullptr;      // owned by the tree
  QSortFilterProxyModel* sorted_ = nullptr;  // what the tree shows: model_ in the header's order
  std::int32_t currentFolder_ = 0;
  std::map<std::string, std::unique_ptr<TFileInAcount>> files_;
  std::vector<TAcountFolder> folders_;
  std::set<std::int32_t> requested_;
  int busy_ = 0;
};

}  // namespace qv
