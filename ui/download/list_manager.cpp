/*
 * Shows download items in two Qt tree views, the queue and the finished-file list, each through a
 * flat item model that holds TFileData pointers and never deletes them. TListManager binds each
 * model to its tree, puts items in the right list and moves them on when they finish. Check boxes
 * are drawn from the tree's selection model rather than stored per item. Items to be selected are
 * batched and merged into contiguous ranges on a zero-delay timer, and every read of the selection
 * flushes that batch first. Column layouts are saved and restored as text of position:shown:width
 * entries.
 */
#include "ui/download/list_manager.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cmath>

#include "engine/core/byte_count.h"
#include "engine/download/download_manager.h"
#include "engine/core/text_ops.h"
#include "engine/core/texts.h"
#include "engine/service/url_text.h"
#include "ui/common/list_columns.h"
#include "ui/common/form_texts_apply.h"
#include "ui/common/qt_text.h"
#include "ui/common/selected_rows.h"

namespace qv {
namespace {

// Widths read from a saved layout are capped at kMaxWidth in SetColumnsLayout.
constexpr int kDefaultWidth = 100;  // columns without a width of their own
constexpr int kMaxWidth = 4000;

// columnCount, headerData and the default column setup in Bind all take their columns from this
// choice.
const std::vector<TColumnDef>& ColumnsOf(TDownloadListModel::TKind kind) {
  return kind == TDownloadListModel::TKind::Urls ? kUrlListColumns : kFileListColumns;
}

// The width a cell needs for `text`; `boxAndIcon`: beside the check box and the state icon of the
// first column.
int CellWidth(const QTreeView* tree, const QString& text, bool boxAndIcon) {
  // Builds the option a view item would be painted with, so the width includes the style's margins
  // and not only the text.
  QStyleOptionViewItem option;
  option.initFrom(tree);
  option.widget = tree;
  option.features = QStyleOptionViewItem::HasDisplay;
  if (boxAndIcon) {
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    // A check state is set so that the style reserves room for the indicator.
    option.checkState = Qt::Checked;
    const int icon = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    // The tree's icon size is used when one is set, otherwise the style's small icon size.
    option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(icon, icon);
  }
  option.text = text;
  return tree->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), tree).width();
}

// Default widths that fit what the columns hold: an identifier of ten characters beside the check box
// and the icon, and every state text of the queue.
void FitDefaultWidths(QTreeView* tree, TDownloadListModel::TKind kind) {
  // Widths are only widened here, never narrowed below what ApplyDefaultColumns already set.
  tree->setColumnWidth(0, std::max(tree->columnWidth(0), CellWidth(tree, QStringLiteral("a1B2c3D4e5"), true)));
  if (kind != TDownloadListModel::TKind::Urls) return;
  constexpr int kStateColumn = 2;
  // The scheduler label is measured first, then every state's plain text, walking the states as
  // consecutive integers from fsInvalidUrl to fsQuotaExceeded.
  int widest = CellWidth(tree, Q(DownloadStateText(fsWaiting, true)), false);
  for (int state = fsInvalidUrl; state <= fsQuotaExceeded; ++state)
    widest = std::max(widest, CellWidth(tree, Q(DownloadStateText(static_cast<TFileState>(state), false)), false));
  tree->setColumnWidth(kStateColumn, std::max(tree->columnWidth(kStateColumn), widest));
}

std::string SizeText(const TFileData& item) {
  // A negative size means unknown, so the item's own size text is shown instead of a formatted
  // count.
  return item.FileSize < 0 ? item.SizeText : FormatByteCount("", item.FileSize);
}

std::string TwoDigits(std::int64_t v) {
  // Pads to two digits only: 5 gives "05", while 123 stays "123".
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// A number of the columns' layout; -1 when the text is none.
int ParseField(std::string_view s) { return ParseInteger<int>(s, {.Blanks = kSpaces}).value_or(-1); }

// The three starting phases share the download arrow; a value outside the switch gets an empty
// icon.
QIcon LoadStateIcon(QStyle* style, TFileState state) {
  switch (state) {
    case fsInvalidUrl:
    case fsError: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case fsCheckAndQueue:
    case fsCheckAndHold: return style->standardIcon(QStyle::SP_FileDialogInfoView);
    case fsWaiting: return style->standardIcon(QStyle::SP_ArrowRight);
    case fsAllocating:
    case fsStarting:
    case fsDownloading: return style->standardIcon(QStyle::SP_ArrowDown);
    case fsPaused: return style->standardIcon(QStyle::SP_MediaPause);
    case fsDone: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case fsQuotaExceeded: return style->standardIcon(QStyle::SP_MessageBoxWarning);
  }
  return {};
}

// The style's icons are loaded once per style, not for every painted row (each load decodes an image).
QIcon StateIcon(TFileState state) {
  QStyle* style = QApplication::style();
  // Invalid states return before indexing, which keeps the index inside icons[0..fsQuotaExceeded].
  if (!style || !IsValidFileState(state)) return {};
  static QPointer<QStyle> loadedFor;
  static QIcon icons[fsQuotaExceeded + 1];
  // The icons are reloaded when QApplication's style object changes; QPointer becomes null if that
  // style is destroyed, which also forces a reload.
  if (loadedFor != style) {
    loadedFor = style;
    for (int s = fsInvalidUrl; s <= fsQuotaExceeded; ++s) icons[s] = LoadStateIcon(style, static_cast<TFileState>(s));
  }
  return icons[state];
}

}  // namespace

std::string DownloadStateText(TFileState state, bool scheduled) {
  // A scheduled item that is waiting or paused shows the scheduler label; every other state
  // ignores the flag.
  if (scheduled && (state == fsWaiting || state == fsPaused)) return Text("SScheduler");
  switch (state) {
    case fsInvalidUrl: return Text("SFileStatusInvalid");
    case fsCheckAndQueue: return Text("SFileStatusNew");
    case fsCheckAndHold: return Text("SFileStatusNewPause");
    case fsWaiting: return Text("SFileStatusWait");
    case fsAllocating: return Text("SFileStatusMallocSpace");
    case fsStarting: return Text("SFileStatusInit");
    case fsDownloading: return Text("SFileStatusDownloading");
    case fsPaused: return Text("SFileStatusPause");
    case fsError: return Text("SFileStatusError");
    case fsDone: return Text("SFileStatusComplete");
    case fsQuotaExceeded: return Text("SFileStatusQuotaExceeded");
  }
  // Reached only for a value outside the enum.
  return "???";
}

std::string DurationText(std::int64_t seconds) {
  if (seconds <= 0) return {};
  // Zero or less gives an empty cell and a day or more gives "--"; 3725 s gives "01:02:05", while
  // 65 s gives "01:05", because hours appear only when nonzero.
  if (seconds >= 86400) return "--";
  const std::int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  std::string text = TwoDigits(m) + ":" + TwoDigits(s);
  return h > 0 ? TwoDigits(h) + ":" + text : text;
}

// ---- model ----

TDownloadListModel::TDownloadListModel(TKind kind, QObject* parent) : QAbstractItemModel(parent), kind_(kind) {}

// File-list cells use columns 0–6 and queue cells use 0–14; any other column gives an empty text.
std::string TDownloadListModel::ColumnText(TKind kind, const TFileData& item, int column) {
  if (kind == TKind::Files) {
    switch (column) {
      case 0: return item.FileId;
      case 1: return RemoveQvExt(item.FileName);
      case 2: return SizeText(item);
      case 3: return item.Url;
      case 4: return item.Comment;
      case 5: return item.Referer;
      case 6: return item.GetFolder();
    }
    return {};
  }
  switch (column) {
    case 0: return item.FileId;
    case 1: return RemoveQvExt(item.FileName);
    case 2: return DownloadStateText(item.State, item.Scheduled);
    case 3: {
      // Progress counts segments, not bytes, with integer division: 3 done of 8 gives 37%.
      const auto count = item.SegmentCount();
      if (count == 0) return {};
      return std::to_string(static_cast<std::int64_t>(item.DoneSegments) * 100 / count) + "%";
    }
    case 4:
      // Done bytes are estimated as done segments times segment size, capped at the file size
      // because the last segment can be shorter; an unknown (negative) size leaves the figure
      // uncapped.
      return FormatByteCount("", std::min<std::int64_t>(static_cast<std::int64_t>(item.DoneSegments) * item.SegmentSize,
                                                         item.FileSize < 0 ? INT64_MAX : item.FileSize));
    case 5: return SizeText(item);
    case 6: {
      const double speed = item.AverageSpeed();
      // A speed is shown only while downloading and only when the average is known (not negative).
      if (item.State != fsDownloading || speed < 0) return "n/a";
      return FormatByteCount("b", std::llround(speed)) + "/s";
    }
    case 7: return item.Url;
    case 8: return item.Comment;
    case 9: return DurationText(item.SecondsDownloading);
    case 10: {
      if (item.State != fsDownloading) return {};
      const double speed = item.AverageSpeed();
      // Below one byte a day the estimate is meaningless, so "--" is shown. Otherwise 600,000
      // remaining bytes at 1000 B/s give 600 s, shown as "10:00".
      if (speed < 1.0 / 86400) return "--";
      return DurationText(std::llround(static_cast<double>(item.RemainingBytes()) / speed));
    }
    case 11: return item.Referer;
    case 12: return std::to_string(item.ThreadCount);
    case 13: return item.GetFolder();
    case 14: return item.PasswordStateText();
  }
  return {};
}

// Builds the item-to-row map lazily. Append keeps it current, but InsertTop and Remove shift rows,
// so they only mark it stale and the next RowOf pays for one pass. If an item appears twice,
// emplace keeps its first row.
void TDownloadListModel::IndexRows() const {
  if (rowsIndexed_) return;
  rowOf_.clear();
  rowOf_.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) rowOf_.emplace(rows_[i], static_cast<int>(i));
  rowsIndexed_ = true;
}

int TDownloadListModel::RowOf(const TFileData* item) const {
  IndexRows();
  const auto found = rowOf_.find(item);
  return found == rowOf_.end() ? -1 : found->second;
}

// Gives null for a row outside the list.
TFileData* TDownloadListModel::ItemAt(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? rows_[row] : nullptr;
}

void TDownloadListModel::Append(TFileData* item) {
  const int row = static_cast<int>(rows_.size());
  beginInsertRows({}, row, row);
  rows_.push_back(item);
  // Appending shifts no existing row, so a current index needs only the new entry; a stale one is
  // left for IndexRows to rebuild.
  if (rowsIndexed_) rowOf_.emplace(item, row);
  endInsertRows();
}

void TDownloadListModel::InsertTop(TFileData* item) {
  beginInsertRows({}, 0, 0);
  rows_.insert(rows_.begin(), item);
  rowsIndexed_ = false;
  endInsertRows();
}

void TDownloadListModel::Remove(const TFileData* item) {
  const int row = RowOf(item);
  // An item that is not in this model is ignored, so callers may try both models.
  if (row < 0) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  rowsIndexed_ = false;
  endRemoveRows();
}

void TDownloadListModel::Clear() {
  beginResetModel();
  rows_.clear();
  rowOf_.clear();
  // An empty list counts as indexed.
  rowsIndexed_ = true;
  endResetModel();
}

void TDownloadListModel::RefreshRows(int first, int last) {
  // The range is clamped to existing rows; with no rows last becomes -1 and nothing is signalled.
  first = std::max(first, 0);
  last = std::min(last, static_cast<int>(rows_.size()) - 1);
  if (first > last) return;
  emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

void TDownloadListModel::RefreshItem(const TFileData* item) {
  const int row = RowOf(item);
  if (row >= 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

QModelIndex TDownloadListModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return {};
  // The item pointer rides in the index, though data() still looks items up by row number.
  return createIndex(row, column, rows_[row]);
}

QModelIndex TDownloadListModel::parent(const QModelIndex&) const { return {}; }

int TDownloadListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDownloadListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(ColumnsOf(kind_).size());
}

QVariant TDownloadListModel::data(const QModelIndex& index, int role) const {
  const TFileData* item = index.isValid() ? ItemAt(index.row()) : nullptr;
  if (!item) return {};
  switch (role) {
    case Qt::DisplayRole: return Q(ColumnText(kind_, *item, index.column()));
    case Qt::ToolTipRole:
      if (index.column() == 2 && kind_ == TKind::Urls && !item->ErrorText.empty())
        return Q(item->ErrorText);
      return {};
    case Qt::DecorationRole:
      if (index.column() == 0) return StateIcon(item->State);
      return {};
    case Qt::CheckStateRole:
      if (index.column() != 0) return {};
      // The box shows whether the row is selected; nothing is stored per item.
      return selection_ && selection_->isRowSelected(index.row(), {}) ? Qt::Checked : Qt::Unchecked;
    default: return {};
  }
}

bool TDownloadListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Ticking a box selects or deselects the whole row instead of setting a flag; the emit repaints
  // the clicked box, and OnCheckChanged lets the owner react.
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || !selection_) return false;
  const bool checked = value.toInt() == Qt::Checked;
  selection_->select(index, (checked ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                QItemSelectionModel::Rows);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  if (OnCheckChanged) OnCheckChanged();
  return true;
}

Qt::ItemFlags TDownloadListModel::flags(const QModelIndex& index) const {
  // Every index, including the empty area below the rows, accepts drops; only real cells are
  // selectable, and only the first column is checkable.
  Qt::ItemFlags f = Qt::ItemIsDropEnabled;
  if (!index.isValid()) return f;
  f |= Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TDownloadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // A valid title from HeaderTitleOverride wins over the column table's title.
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
    if (QVariant title = HeaderTitleOverride(this, section); title.isValid()) return title;
  const auto& columns = ColumnsOf(kind_);
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns.size())) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(columns[section].Title);
  if (role == Qt::ToolTipRole) {
    const std::string title = columns[section].Title;
    if (title == "TC") return QStringLiteral("Thread Count");
    if (title == "Path to file") return QStringLiteral("Folder where downloaded file is placed.");
  }
  return {};
}

QStringList TDownloadListModel::mimeTypes() const { return {"text/uri-list", "text/plain"}; }

Qt::DropActions TDownloadListModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }

bool TDownloadListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
  // A drop is offered only when a handler is set and the data carries URLs or text; CanDrop may
  // still refuse it.
  return OnDrop && data && (data->hasUrls() || data->hasText()) && (!CanDrop || CanDrop(data));
}

bool TDownloadListModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) {
  return OnDrop && data && OnDrop(data);
}

// ---- manager ----

TListManager::TListManager(TDownloadManager& manager, QTreeView* fileList, QTreeView* urlList)
    : manager_(manager), fileList_(fileList), urlList_(urlList), flushContext_(std::make_unique<QObject>()) {
  // Each model is parented to its tree so that Qt frees it with the tree; a null tree leaves it
  // unparented for the destructor.
  urlModel_ = new TDownloadListModel(TDownloadListModel::TKind::Urls, urlList);
  fileModel_ = new TDownloadListModel(TDownloadListModel::TKind::Files, fileList);
  Bind(urlList, urlModel_);
  Bind(fileList, fileModel_);
  // Only the queue's columns can be reordered by dragging their headers.
  if (urlList) urlList->header()->setSectionsMovable(true);
  if (fileList) {
    fileList->header()->setSectionsMovable(false);
    QObject::connect(fileList, &QTreeView::doubleClicked, fileList, [this](const QModelIndex&) {
      if (OnOpenFile) OnOpenFile();
    });
  }
}

TListManager::~TListManager() {
  // The models are emptied first, dropping every item pointer before the models or views go away.
  if (urlModel_) urlModel_->Clear();
  if (fileModel_) fileModel_->Clear();
  // A model without a tree has no parent to free it.
  if (urlModel_ && !urlModel_->QObject::parent()) delete urlModel_.data();
  if (fileModel_ && !fileModel_->QObject::parent()) delete fileModel_.data();
}

void TListManager::Bind(QTreeView* tree, TDownloadListModel* model) {
  if (!tree) return;
  QAbstractItemModel* old = tree->model();
  tree->setModel(model);
  // A previous model owned by this tree is scheduled for deletion; one owned elsewhere is left
  // alone.
  if (old && old != model && old->parent() == tree) old->deleteLater();
  // setModel creates the tree's selection model, so the model can take it only after that call.
  model->SetSelectionModel(tree->selectionModel());
  ApplyDefaultColumns(tree, ColumnsOf(model->Kind()), kDefaultWidth);
  FitDefaultWidths(tree, model->Kind());
  // Every row is one line of text with a small icon: the tree need not measure each of thousands of rows.
  tree->setUniformRowHeights(true);
  // The header highlights no selected column, yet at every repaint it asks the tree's selection whether
  // the columns beside each one it paints are wholly selected, which Qt answers row by row: 15 ms a
  // repaint with 200,000 rows selected. It gets a selection of its own, which nothing fills.
  tree->header()->setSelectionModel(new QItemSelectionModel(model, tree->header()));
  // Whole-row selection is what the check boxes and FlushSelection's full-width ranges expect; the
  // trees accept drops but never start drags.
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setAcceptDrops(true);
  tree->setDropIndicatorShown(false);
  tree->setDragDropMode(QAbstractItemView::DropOnly);
  // The callbacks forward to the manager's own handlers and read them at call time, so those
  // handlers may be set after Bind.
  model->OnCheckChanged = [this] {
    if (OnCheckChanged) OnCheckChanged();
  };
  model->OnDrop = [this](const QMimeData* data) { return OnDrop ? OnDrop(data) : false; };
  model->CanDrop = [this](const QMimeData* data) { return !CanDrop || CanDrop(data); };
  // The check boxes follow the selection.
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, model,
                   [model](const QItemSelection& selected, const QItemSelection& deselected) {
                     // For each changed range, only the first column's check state is signalled,
                     // not the whole row.
                     for (const auto& range : selected)
                       emit model->dataChanged(model->index(range.top(), 0), model->index(range.bottom(), 0),
                                               {Qt::CheckStateRole});
                     for (const auto& range : deselected)
                       emit model->dataChanged(model->index(range.top(), 0), model->index(range.bottom(), 0),
                                               {Qt::CheckStateRole});
                   });
}

void TListManager::AddFile(TFileData& item, bool select) {
  const bool done = item.State == fsDone;
  // Finished items go to the top of the file list and others to the end of the queue; Node records
  // which model holds the item.
  TDownloadListModel* model = done ? fileModel_.data() : urlModel_.data();
  QTreeView* tree = done ? fileList_.data() : urlList_.data();
  if (!model) return;
  if (done)
    model->InsertTop(&item);
  else
    model->Append(&item);
  item.Node = model;
  if (!select || !tree) return;
  // Only the first pending item schedules a flush, so a batch added within one turn of the event
  // loop is selected in one pass. The timer's context object dies with the manager, which cancels
  // a flush still pending.
  if (pendingSelect_.empty())
    QTimer::singleShot(0, flushContext_.get(), [this] { FlushSelection(); });
  pendingSelect_.push_back(&item);
}

void TListManager::AddLoaded(TFileData& item) {
  // Unlike AddFile, finished items are appended, which keeps the loaded order, and nothing is
  // selected.
  TDownloadListModel* model = item.State == fsDone ? fileModel_.data() : urlModel_.data();
  if (!model) return;
  model->Append(&item);
  item.Node = model;
}

void TListManager::FlushSelection() const {
  if (pendingSelect_.empty()) return;
  std::vector<TFileData*> pending;
  // The batch is swapped out before any work, so the pending list is already empty while the
  // selection changes.
  pending.swap(pendingSelect_);
  for (bool urlList : {true, false}) {
    TDownloadListModel* model = urlList ? urlModel_.data() : fileModel_.data();
    QTreeView* tree = urlList ? urlList_.data() : fileList_.data();
    // Items of the other list get RowOf -1 here and are handled in that list's own pass.
    if (!model || !tree || !tree->selectionModel()) continue;
    // The rows are looked up, not searched for: a long list is not walked for a few new rows.
    std::vector<int> rows;
    for (const TFileData* item : pending)
      if (const int row = model->RowOf(item); row >= 0) rows.push_back(row);
    if (rows.empty()) continue;
    // Sorted, deduplicated rows make each run of adjacent rows easy to find.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // One range per run of adjacent rows, joined with the whole selected rows right above and below it:
    // a batch added over many turns stays one range. Qt handles a selection range by range, for every row
    // inserted, every repaint of the header and every check box, so a range per turn made each turn of a
    // long batch slower than the one before.
    QItemSelectionModel* selectionModel = tree->selectionModel();
    const QItemSelection before = selectionModel->selection();
    const int lastColumn = model->columnCount() - 1;
    std::vector<std::pair<int, int>> runs;
    for (std::size_t first = 0; first < rows.size();) {
      std::size_t last = first;
      while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1) ++last;
      // For example, new rows 5–7 with rows 0–4 already selected across the full width grow into
      // one run, 0–7.
      int top = rows[first], bottom = rows[last];
      for (const QItemSelectionRange& range : before) {
        // Only top-level ranges of this model that span every column take part.
        if (range.model() != model || range.parent().isValid() || range.left() != 0 || range.right() != lastColumn)
          continue;
        if (range.top() < top && range.bottom() >= top - 1) top = range.top();
        if (range.bottom() > bottom && range.top() <= bottom + 1) bottom = range.bottom();
      }
      runs.emplace_back(top, bottom);
      first = last + 1;
    }
    // Two runs may have grown into one another.
    std::sort(runs.begin(), runs.end());
    QItemSelection selection;
    for (std::size_t i = 0; i < runs.size();) {
      auto [top, bottom] = runs[i];
      for (++i; i < runs.size() && runs[i].first <= bottom + 1; ++i) bottom = std::max(bottom, runs[i].second);
      selection.select(model->index(top, 0), model->index(bottom, lastColumn));
    }
    // Selecting with Rows extends each range across the whole row.
    selectionModel->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The last row added to this list becomes the current one (and is scrolled into view).
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
      const int row = model->RowOf(*it);
      if (row < 0) continue;
      selectionModel->setCurrentIndex(model->index(row, 0), QItemSelectionModel::NoUpdate);
      break;
    }
  }
}

void TListManager::ClearSelection(bool urlList) {
  TDownloadListModel* model = urlList ? urlModel_.data() : fileModel_.data();
  // Pending items of this list are dropped too, so a later flush does not select them again; a
  // null model drops nothing.
  std::erase_if(pendingSelect_, [model](TFileData* item) { return model && model->RowOf(item) >= 0; });
  QTreeView* tree = urlList ? urlList_.data() : fileList_.data();
  if (tree && tree->selectionModel()) tree->selectionModel()->clearSelection();
}

// Called before an item leaves a list, so the batch keeps no pointer to an item that has been
// removed or deleted.
void TListManager::DropPending(const TFileData* item) { std::erase(pendingSelect_, item); }

void TListManager::MoveToFileList(TFileData& item) {
  DropPending(&item);
  if (urlModel_) urlModel_->Remove(&item);
  // The item is put on top of the file list unless it is already there, and it is not selected.
  if (fileModel_ && fileModel_->RowOf(&item) < 0) {
    fileModel_->InsertTop(&item);
    item.Node = fileModel_.data();
  }
}

void TListManager::RemoveItem(const TFileData& item) {
  DropPending(&item);
  if (urlModel_) urlModel_->Remove(&item);
  if (fileModel_) fileModel_->Remove(&item);
}

int TListManager::DeleteSelected(bool fromUrlList) {
  // Counts how many of the deleted items were in an active state. Each item is removed from both
  // models before the manager deletes it, and its id is copied first because the item may not
  // outlive Delete.
  int active = 0;
  for (TFileData* item : ItemsOf(fromUrlList, true)) {
    if (IsActiveState(item->State)) ++active;
    RemoveItem(*item);
    const std::string id = item->FileId;
    manager_.Delete(id);
  }
  return active;
}

std::vector<TFileData*> TListManager::ItemsOf(bool urlList, bool selectedOnly) const {
  TDownloadListModel* model = urlList ? urlModel_.data() : fileModel_.data();
  QTreeView* tree = urlList ? urlList_.data() : fileList_.data();
  if (!model) return {};
  if (!selectedOnly) return model->Items();
  // Pending selections are flushed first, so items that were just added count as selected.
  FlushSelection();
  std::vector<TFileData*> items;
  if (!tree || !tree->selectionModel()) return items;
  // The selection's ranges are walked, not every row: a queue of thousands with a few selected rows
  // (the commands ask on every change of the selection) costs what is selected, not the whole list.
  const std::vector<int> rows = SelectedRowNumbers(*tree->selectionModel());
  items.reserve(rows.size());
  // Rows with no item in the model are skipped.
  for (int row : rows)
    if (TFileData* item = model->ItemAt(row)) items.push_back(item);
  return items;
}

std::vector<TFileData*> TListManager::ItemsInDisplayOrder() const {
  // Queue items come first, then finished files, each in row order.
  std::vector<TFileData*> items = ItemsOf(true);
  for (TFileData* item : ItemsOf(false)) items.push_back(item);
  return items;
}

TFileData* TListManager::GetNodeFileData(QTreeView* tree, const QModelIndex& index) {
  if (!tree || !index.isValid()) return nullptr;
  // A tree whose model is not one of these list models gives null.
  auto* model = qobject_cast<TDownloadListModel*>(tree->model());
  return model ? model->ItemAt(index.row()) : nullptr;
}

void TListManager::Refresh() {
  for (bool urlList : {true, false}) {
    TDownloadListModel* model = urlList ? urlModel_.data() : fileModel_.data();
    QTreeView* tree = urlList ? urlList_.data() : fileList_.data();
    // A hidden tree paints every row it shows when it is shown again.
    if (!model || !tree || !tree->isVisible()) continue;
    // Telling the tree that every row changed costs it a walk from the first row down to the ones it
    // shows: a tenth of a second each second in a list of 200,000 scrolled to its end.
    const QRect area = tree->viewport()->rect();
    // Only rows between the viewport's top and bottom edges are signalled; below the last row
    // indexAt is invalid and the range runs to the end.
    const QModelIndex top = tree->indexAt(QPoint(0, area.top()));
    const QModelIndex bottom = tree->indexAt(QPoint(0, area.bottom()));
    model->RefreshRows(top.isValid() ? top.row() : 0, bottom.isValid() ? bottom.row() : model->rowCount() - 1);
  }
}

std::string TListManager::GetColumnsLayout(QTreeView* tree) {
  if (!tree || !tree->model()) return {};
  QHeaderView* header = tree->header();
  std::string text;
  // Writes one entry per logical column, e.g. "2:1:120;" for a column shown third at 120 px.
  // Hidden or zero-width columns save the default size, so a restore never gives them width 0.
  for (int i = 0; i < tree->model()->columnCount(); ++i) {
    const bool shown = !header->isSectionHidden(i);
    int width = header->sectionSize(i);
    if (!shown || width <= 0) width = header->defaultSectionSize();
    text += std::to_string(header->visualIndex(i)) + ":" + (shown ? "1" : "0") + ":" + std::to_string(width) + ";";
  }
  return text;
}

void TListManager::SetColumnsLayout(QTreeView* tree, const std::string& text) {
  if (!tree || !tree->model() || text.empty()) return;
  QHeaderView* header = tree->header();
  const int count = tree->model()->columnCount();
  std::string_view rest = text;
  // Entries are read in logical column order, stopping at an empty entry, the end of the text, or
  // the last column; columns without an entry keep their current state.
  for (int i = 0; i < count; ++i) {
    const auto semi = rest.find(';');
    std::string_view entry = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    std::string_view trimmed = Trim(entry, kSpaces);
    if (trimmed.empty()) break;
    // Missing or unreadable fields stay -1: "3:1" gives {3, 1, -1} and keeps the current width.
    int fields[3] = {-1, -1, -1};
    for (int f = 0; f < 3; ++f) {
      const auto colon = trimmed.find(':');
      fields[f] = ParseField(trimmed.substr(0, colon));
      if (colon == std::string_view::npos) {
        trimmed = {};
        for (int g = f + 1; g < 3; ++g) fields[g] = -1;
        break;
      }
      trimmed = trimmed.substr(colon + 1);
    }
    // Values from the profile are applied only where they make sense; a bad one keeps the current.
    if (fields[0] >= 0 && fields[0] < count)
      header->moveSection(header->visualIndex(i), fields[0]);
    if (fields[2] > 0) header->resizeSection(i, std::min(fields[2], kMaxWidth));
    // Only a saved 0 hides a column; 1 or an unreadable value shows it.
    header->setSectionHidden(i, fields[1] == 0);
    if (semi == std::string_view::npos) break;
  }
}

}  // namespace qv
