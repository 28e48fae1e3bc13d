// The download tab's two lists: UrlList (everything not finished) and FileList (finished downloads).
// Each list is a Qt item model over the download manager's items (rows point at items, which the
// manager owns) shown by a QTreeView. Rows are refreshed by the one-second timer (Refresh), never per
// received segment. Check boxes mirror the selection.
#pragma once

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTreeView>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/download/file_data.h"

class QMimeData;

namespace qv {

class TDownloadManager;

// "Invalid URL", "Query info", ... by state; "Scheduler" for a scheduled item in fsWaiting or fsPaused.
std::string DownloadStateText(TFileState state, bool scheduled);
// 0 -> "", 86400 and more -> "--", else "MM:SS" or "HH:MM:SS".
std::string DurationText(std::int64_t seconds);

// One list's model. Column texts follow the list's column table.
class TDownloadListModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum class TKind { Urls, Files };
  explicit TDownloadListModel(TKind kind, QObject* parent = nullptr);

  TKind Kind() const { return kind_; }
  const std::vector<TFileData*>& Items() const { return rows_; }
  int RowOf(const TFileData* item) const;  // -1 when not shown here
  TFileData* ItemAt(int row) const;
  void Append(TFileData* item);
  void InsertTop(TFileData* item);
  void Remove(const TFileData* item);
  void Clear();
  // The texts of rows first..last may have changed.
  void RefreshRows(int first, int last);
  void RefreshItem(const TFileData* item);
  // The view's selection, which the check boxes mirror.
  void SetSelectionModel(QItemSelectionModel* selection) { selection_ = selection; }
  std::function<void()> OnCheckChanged;
  // Drops on the list: the mime data goes to the main window's classifier, which also tells while
  // dragging whether the data holds anything the program takes.
  std::function<bool(const QMimeData*)> OnDrop;
  std::function<bool(const QMimeData*)> CanDrop;

  // Column text of an item (also used by tests and exports).
  static std::string ColumnText(TKind kind, const TFileData& item, int column);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QStringList mimeTypes() const override;
  Qt::DropActions supportedDropActions() const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 private:
  // Row of each item, so that repainting one item of a long list does not search the list. Appending
  // keeps it current; other changes of the row order rebuild it at the next look-up.
  void IndexRows() const;

  TKind kind_;
  std::vector<TFileData*> rows_;
  mutable std::unordered_map<const TFileData*, int> rowOf_;
  mutable bool rowsIndexed_ = true;
  QPointer<QItemSelectionModel> selection_;
};

class TListManager {
 public:
  // Binds both trees to new models; FileList gets the double-click handler.
  TListManager(TDownloadManager& manager, QTreeView* fileList, QTreeView* urlList);
  ~TListManager();  // clears UrlList
  TListManager(const TListManager&) = delete;
  TListManager& operator=(const TListManager&) = delete;

  QTreeView* UrlList() const { return urlList_; }
  QTreeView* FileList() const { return fileList_; }
  TDownloadListModel& UrlModel() { return *urlModel_; }
  TDownloadListModel& FileModel() { return *fileModel_; }

  // A finished item goes to the top of FileList, any other to the end of UrlList; Select checks and
  // selects the new row (adding it to the selection) and makes it the current row. The selection of
  // the rows added by one handler is applied once, when control returns to the event loop or when the
  // selection is next asked for (ItemsOf, FlushSelection): selecting a thousand links one row at a
  // time would lay the whole tree out again for every row.
  void AddFile(TFileData& item, bool select);
  // A row restored from the saved download list. The lists are saved from top to bottom and read back
  // in that order, so every restored row goes to the end of its list: the finished files keep the
  // order they were shown in (the newest at the top), where AddFile's "finished goes to the top" would
  // turn FileList over at every start.
  void AddLoaded(TFileData& item);
  // Applies the selection of rows added with Select now.
  void FlushSelection() const;
  // Unselects every row of a list, also rows added with Select whose selection is still pending.
  void ClearSelection(bool urlList);
  void MoveToFileList(TFileData& item);
  // Removes an item's row (before the item is deleted).
  void RemoveItem(const TFileData& item);
  // Deletes the selected rows' items through the download manager; returns how many were active.
  int DeleteSelected(bool fromUrlList);
  // The items of a list from top to bottom; all of them or only the selected ones.
  std::vector<TFileData*> ItemsOf(bool urlList, bool selectedOnly = false) const;
  // UrlList then FileList: the order the download list is saved in.
  std::vector<TFileData*> ItemsInDisplayOrder() const;
  // The item of a row of either tree.
  static TFileData* GetNodeFileData(QTreeView* tree, const QModelIndex& index);
  // The one-second refresh of both lists: the rows each tree shows (every row's texts may have changed,
  // but a tree paints only those, and it finds the area of a changed row row by row).
  void Refresh();

  static std::string GetColumnsLayout(QTreeView* tree);
  static void SetColumnsLayout(QTreeView* tree, const std::string& text);

  // Called on a double click in FileList (the main window's "Open file" command).
  std::function<void()> OnOpenFile;
  std::function<void()> OnCheckChanged;
  std::function<bool(const QMimeData*)> OnDrop;
  // While dragging over a list: true when the data holds something the program takes (links, link
  // lists, partial downloads, files to upload); otherwise the cursor shows "no drop".
  std::function<bool(const QMimeData*)> CanDrop;

 private:
  void Bind(QTreeView* tree, TDownloadListModel* model);
  void DropPending(const TFileData* item);

  TDownloadManager& manager_;
  QPointer<QTreeView> fileList_;
  QPointer<QTreeView> urlList_;
  QPointer<TDownloadListModel> urlModel_;
  QPointer<TDownloadListModel> fileModel_;
  // Items added with Select whose selection is not applied yet, in the order of adding, and the
  // object that the deferred application runs on (it goes with this manager).
  mutable std::vector<TFileData*> pendingSelect_;
  std::unique_ptr<QObject> flushContext_;
};

}  // namespace qv
