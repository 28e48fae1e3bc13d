// The column sets of the main window's lists, and a model that shows only the header. Each list gets
// its real model from its controller (the download lists, the upload and account lists); until then
// the views show their columns and no rows.
#pragma once

#include <QAbstractItemModel>
#include <QStringList>
#include <vector>

class QTreeView;

namespace qv {

struct TColumnDef {
  const char* Title;
  bool Shown;
  int Width;  // 0: the view's default
};

extern const std::vector<TColumnDef> kUrlListColumns;
extern const std::vector<TColumnDef> kFileListColumns;
extern const std::vector<TColumnDef> kUploadFileListColumns;
extern const std::vector<TColumnDef> kUploadedFileListColumns;
extern const std::vector<TColumnDef> kFinishedFileListColumns;
extern const std::vector<TColumnDef> kAcountListColumns;

// A model with the given columns and no rows.
class TEmptyListModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  TEmptyListModel(const std::vector<TColumnDef>& columns, QObject* parent = nullptr);
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QStringList titles_;
};

// Applies the columns' default widths and visibility to a view that shows a model with these columns.
// A column without a width of its own gets `fallbackWidth` (0: the view's default). No column starts
// narrower than its header's title needs.
void ApplyDefaultColumns(QTreeView* view, const std::vector<TColumnDef>& columns, int fallbackWidth = 0);

}  // namespace qv
