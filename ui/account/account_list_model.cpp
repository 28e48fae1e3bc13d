/*
 * Presents the controller's account nodes to a Qt tree as a flat table. Row count, cell texts,
 * icon indexes and the selected state all come from TAcountListManager; the model only turns them
 * into roles and change signals. TAcountIcons builds its icon list lazily, one entry per MIME type
 * found by file extension, and the controller reaches it through the hooks that BindAcountList
 * installs. BindAcountList also links the view's selection and each row's check box in both
 * directions, and passes drops to the OnDrop and CanDrop callbacks set by the caller.
 */
#include "ui/account/account_list_model.h"

#include <QFileIconProvider>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QTreeView>

#include "ui/account/account_controller.h"
#include "ui/common/list_columns.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

// Matching by extension alone means no file is opened or read. The database is built on the first
// call and reused afterwards.
QMimeType MimeOf(const std::string& fileName) {
  static const QMimeDatabase database;
  return database.mimeTypeForFile(Q(fileName), QMimeDatabase::MatchExtension);
}

}  // namespace

TAcountIcons::TAcountIcons() {
  // This icon is pushed first, so it sits at index 0, which FolderIndex returns. The theme's
  // "folder" icon is used when the theme has one, else the provider's.
  static QFileIconProvider provider;
  icons_.push_back(QIcon::fromTheme("folder", provider.icon(QFileIconProvider::Folder)));
}

// A type seen before returns its cached index; a new type appends one icon, so indexes stay stable
// while this object lives. Example: "a.zip" then "b.zip" both map to the same MIME name, and the
// second call adds nothing.
int TAcountIcons::IndexOf(const std::string& fileName) {
  const QMimeType mime = MimeOf(fileName);
  if (auto it = byMime_.find(mime.name()); it != byMime_.end()) return it->second;
  static QFileIconProvider provider;
  // Fallback chain: the theme's icon for the exact type, then the theme's generic icon for its
  // family, then the provider's plain file icon.
  const QIcon generic = QIcon::fromTheme(mime.genericIconName(), provider.icon(QFileIconProvider::File));
  icons_.push_back(QIcon::fromTheme(mime.iconName(), generic));
  const int index = static_cast<int>(icons_.size()) - 1;
  byMime_.emplace(mime.name(), index);
  return index;
}

QIcon TAcountIcons::Icon(int index) const {
  // A negative or too-large index gives an empty icon instead of reading past the vector.
  return index >= 0 && index < static_cast<int>(icons_.size()) ? icons_[static_cast<std::size_t>(index)] : QIcon();
}

std::string TAcountIcons::TypeName(const std::string& fileName) { return S(MimeOf(fileName).comment()); }

TAcountListModel::TAcountListModel(TAcountListManager& manager, QObject* parent)
    : QAbstractTableModel(parent), manager_(manager) {
  // The column set is fixed here from kAcountListColumns; columnCount and headerData both read
  // titles_.
  for (const auto& c : kAcountListColumns) titles_ << QString::fromUtf8(c.Title);
}

// Flat table: a valid parent has no children, so the tree view shows no expanders.
int TAcountListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : manager_.RowCount(); }

int TAcountListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : titles_.size(); }

QVariant TAcountListModel::data(const QModelIndex& index, int role) const {
  // Rejects rows the manager no longer has, so a view that asks before a reset has reached it gets
  // an empty value.
  if (!index.isValid() || index.row() >= manager_.RowCount()) return {};
  switch (role) {
    case Qt::DisplayRole: return Q(manager_.CellText(index.row(), index.column()));
    case Qt::DecorationRole: {
      // A negative image index from the manager means the cell has no icon.
      const int image = manager_.ImageIndex(index.row(), index.column());
      return image < 0 ? QVariant() : QVariant(icons_.Icon(image));
    }
    case Qt::CheckStateRole:
      // Only column 0 carries a check box, matching flags() and setData().
      if (index.column() != 0) return {};
      return manager_.IsSelected(index.row()) ? Qt::Checked : Qt::Unchecked;
    default: return {};
  }
}

bool TAcountListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0) return false;
  // The check state arrives as an int; any value other than Qt::Checked unchecks the row.
  manager_.SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

void TAcountListModel::CheckChanged(int row) {
  // Only column 0's check state role is reported, so views repaint just the box.
  emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

Qt::ItemFlags TAcountListModel::flags(const QModelIndex& index) const {
  // Drop is enabled even for the invalid index, so drops on the empty area below the rows are
  // accepted.
  Qt::ItemFlags f = Qt::ItemIsDropEnabled;
  if (!index.isValid()) return f;
  f |= Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TAcountListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles_.size()) return {};
  return titles_[section];
}

void TAcountListModel::sort(int column, Qt::SortOrder order) {
  // Sorting permutes rows without a reset: the layout signals plus persistent-index remapping keep
  // the view's selection and current item on the same items.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  // oldRowAt[newRow] is the row the item had before the sort; newRowOf turns it around.
  const std::vector<int> oldRowAt = manager_.SortBy(column, order == Qt::DescendingOrder);
  // Example: SortBy returns oldRowAt = {2,0,1}, so newRowOf becomes {1,2,0}: old row 0 moved to 1,
  // old row 1 to 2, and old row 2 to 0.
  std::vector<int> newRowOf(oldRowAt.size());
  for (std::size_t i = 0; i < oldRowAt.size(); ++i)
    newRowOf[static_cast<std::size_t>(oldRowAt[i])] = static_cast<int>(i);
  QModelIndexList after;
  for (const QModelIndex& old : before)
    after << (old.row() < static_cast<int>(newRowOf.size()) ? index(newRowOf[old.row()], old.column()) : QModelIndex());
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QStringList TAcountListModel::mimeTypes() const { return {"text/uri-list", "text/plain"}; }

Qt::DropActions TAcountListModel::supportedDropActions() const {
  return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

bool TAcountListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
  // Without OnDrop nothing can be dropped. CanDrop is optional; when it is unset, every non-null
  // drag is accepted.
  return OnDrop && data && (!CanDrop || CanDrop(data));
}

bool TAcountListModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) {
  // The action, row and parent are ignored: OnDrop gets only the data, whatever part of the list
  // the drop lands on.
  return OnDrop && data && OnDrop(data);
}

TAcountListModel* BindAcountList(QTreeView* tree, TAcountListManager& manager) {
  if (!tree) return nullptr;
  // The tree is the parent, so the model is destroyed with the tree.
  auto* model = new TAcountListModel(manager, tree);
  QAbstractItemModel* old = tree->model();
  tree->setModel(model);
  // An old model is deleted only if the tree owns it, and deleteLater defers that to the event
  // loop.
  if (old && old != model && old->parent() == tree) old->deleteLater();
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setAcceptDrops(true);
  tree->setDropIndicatorShown(false);
  // DropOnly: the list accepts drops, but nothing can be dragged out of it.
  tree->setDragDropMode(QAbstractItemView::DropOnly);

  // The tree (and the model with it) may go before the controller: hooks then do nothing.
  QPointer<TAcountListModel> guarded(model);
  QPointer<QTreeView> view(tree);
  // Each hook copies the QPointer guards and checks them on every call, so hooks called after the
  // tree is gone do nothing.
  TAcountHooks& h = manager.Hooks;
  h.TypeNameOf = [](const std::string& name) { return TAcountIcons::TypeName(name); };
  // When the model is gone this returns -1, which data() would show as no icon.
  h.ImageIndexOf = [guarded](const std::string& name) { return guarded ? guarded->Icons().IndexOf(name) : -1; };
  h.FolderImageIndex = [guarded] { return guarded ? guarded->Icons().FolderIndex() : -1; };
  h.BeforeReset = [guarded] {
    if (guarded) guarded->BeginReset();
  };
  h.AfterReset = [guarded] {
    if (guarded) guarded->EndReset();
  };
  // A check box clicked: the row's selection follows it (which repaints the box).
  h.SelectionChanged = [view, guarded, &manager](int row) {
    if (!view || !guarded) return;
    const auto flag = manager.IsSelected(row) ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
    // The SelectRows behaviour set above plus the Rows flag select the whole row. The view's
    // selectionChanged signal then also reaches the handler connected below.
    view->selectionModel()->select(guarded->index(row, 0), flag | QItemSelectionModel::Rows);
    guarded->CheckChanged(row);
  };
  // The selection made with mouse and keys: the controller takes it, the check boxes show it.
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, model,
                   [model, &manager](const QItemSelection& selected, const QItemSelection& deselected) {
                     // Visits every row of every range, updating the manager and then repainting
                     // that row's box.
                     auto apply = [&](const QItemSelection& ranges, bool on) {
                       for (const auto& range : ranges)
                         for (int row = range.top(); row <= range.bottom(); ++row) {
                           manager.SetSelected(row, on);
                           model->CheckChanged(row);
                         }
                     };
                     // Deselections are applied before selections, so the selected ranges decide
                     // the final state of a row listed in both.
                     apply(deselected, false);
                     apply(selected, true);
                   });
  // The clicked index is ignored: OpenSelected acts on whatever the manager has selected.
  QObject::connect(tree, &QTreeView::doubleClicked, model, [&manager](const QModelIndex&) { manager.OpenSelected(); });

  tree->header()->setSortIndicatorShown(true);
  // The header shows the manager's stored order when the list is bound.
  tree->header()->setSortIndicator(manager.SortColumn(),
                                   manager.SortDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
  // Enabling sorting makes the view call sort() at once with the indicator set above, so the rows
  // start in the manager's stored order.
  tree->setSortingEnabled(true);
  return model;
}

}  // namespace qv
