// The Account tab's list over its controller: the nodes' texts and icons, a check box per node that
// mirrors its selection, the header's order, the double click into a folder and drops handed on. The
// type names and icons come from the desktop's MIME database and icon theme (by file name only: the
// files are on the service, not on this computer).
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QMimeData;
class QTreeView;

namespace qv {

class TAcountListManager;

// The image list of the tab: one icon per MIME type met, the folder icon first.
class TAcountIcons {
 public:
  TAcountIcons();
  int FolderIndex() const { return 0; }
  int IndexOf(const std::string& fileName);
  QIcon Icon(int index) const;
  // The desktop's name for the type of a file of that name ("ZIP archive").
  static std::string TypeName(const std::string& fileName);

 private:
  std::vector<QIcon> icons_;
  std::map<QString, int> byMime_;
};

class TAcountListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  TAcountListModel(TAcountListManager& manager, QObject* parent = nullptr);

  TAcountIcons& Icons() { return icons_; }
  // A drop on the list (links, link-list files, other files), and whether a drag holds anything usable.
  std::function<bool(const QMimeData*)> OnDrop;
  std::function<bool(const QMimeData*)> CanDrop;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;
  QStringList mimeTypes() const override;
  Qt::DropActions supportedDropActions() const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  void CheckChanged(int row);

 private:
  TAcountListManager& manager_;
  TAcountIcons icons_;
  QStringList titles_;
};

// Puts the model on the tree and binds the controller's view hooks to it: the selection and the check
// boxes follow each other, the header sorts, a double click opens a folder.
TAcountListModel* BindAcountList(QTreeView* tree, TAcountListManager& manager);

}  // namespace qv
