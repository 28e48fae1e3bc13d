/*
 * Supplies Qt table models for the upload tab's three file lists, reading rows straight from the
 * upload controller's per-view file vectors. UploadCellText turns a file and a column number into
 * display text, and each model serves it for the display role, plus a check box in column 0 that
 * reads and writes the file's Selected flag. TUploadListModels registers as the controller's
 * observer: a single file change repaints that file's row in its own view's model, and a list
 * change resets that whole model. Rows are never cached, so the controller's vector is the only
 * record of order and count.
 */
#include "ui/upload/upload_list_model.h"

#include <cmath>

#include "engine/core/byte_count.h"
#include "engine/core/format.h"
#include "engine/core/texts.h"
#include "ui/common/list_columns.h"
#include "ui/common/form_texts_apply.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

// The order of the tests decides which state wins: completed beats checked, and a file that is not
// running reads as paused even if it also carries the error or uploading flag.
std::string StateText(const TUploadFile& f) {
  if (f.States.Contains(ufsComplete)) return Text("SComplete");
  if (f.States.Contains(ufsChecked)) return Text("SChecked");
  if (!f.States.Contains(ufsRun)) return Text("SPause");
  if (f.States.Contains(ufsError)) return Text("SError");
  if (f.States.Contains(ufsUploading)) return Text("SUploading");
  return Text("SWaiting");
}

// Any view other than Files or Uploaded, including an out-of-range value, gets the Finished
// columns.
const std::vector<TColumnDef>& ColumnsOf(TUploadView view) {
  switch (view) {
    case TUploadView::Files: return kUploadFileListColumns;
    case TUploadView::Uploaded: return kUploadedFileListColumns;
    default: return kFinishedFileListColumns;
  }
}

}  // namespace

std::string UploadCellText(TUploadView view, const TUploadFile& f, int column) {
  switch (view) {
    case TUploadView::Files:
      switch (column) {
        case 0: return StateText(f);
        case 1: return f.Filepath;
        case 2:
          // A zero or unknown size shows "-" rather than "0 of 0".
          return f.FileSize > 0 ? FormatByteCount("", f.UploadSize) + " " + Text("SOf") + " " +
                                      FormatByteCount("", f.FileSize)
                                : "-";
        case 3:
          // Example: UploadSize 50 of FileSize 200 gives 50 * 100 / 200 = "25.00%"; the FileSize
          // test keeps the division off zero.
          return f.FileSize > 0
                     ? Format("%.2f%%", FormatArgs(static_cast<double>(f.UploadSize) * 100.0 / static_cast<double>(f.FileSize)))
                     : "";
        case 4: return f.FtpServer;
        case 5: {
          const double avg = f.Speed.AverageSpeed();
          // A negative average, or a file not currently uploading, shows "?" instead of a stale or
          // invalid rate.
          if (!f.States.Contains(ufsUploading) || avg < 0) return "?";
          return FormatByteCount("b", static_cast<std::int64_t>(std::llround(avg))) + "/s";
        }
        default: return "???";
      }
    case TUploadView::Uploaded:
      switch (column) {
        case 0: return f.Filepath;
        case 1: return FormatByteCount("", f.FileSize);
        case 2: return f.UploadName;
        default: return "???";
      }
    case TUploadView::Finished:
      switch (column) {
        case 0: return f.Id;
        case 1: return f.Filepath;
        case 2: return FormatByteCount("", f.FileSize);
        case 3: return f.UploadName;
        default: return "???";
      }
  }
  // Reached only for a view value outside the three cases.
  return "???";
}

TUploadListModel::TUploadListModel(TUploadListManager& manager, TUploadView view, QObject* parent)
    : QAbstractTableModel(parent), manager_(manager), view_(view) {
  // Titles are fixed at construction from the view's column table, so columnCount equals that
  // table's size.
  for (const auto& c : ColumnsOf(view)) titles_ << QString::fromUtf8(c.Title);
}

TUploadFile* TUploadListModel::FileAt(int row) const {
  const auto& files = manager_.Files(view_);
  // Any row outside the current vector, such as -1 or one equal to the size, yields nullptr, so
  // callers must check before dereferencing.
  return row >= 0 && row < static_cast<int>(files.size()) ? files[static_cast<std::size_t>(row)] : nullptr;
}

int TUploadListModel::RowOf(const TUploadFile& file) const {
  const auto& files = manager_.Files(view_);
  // Matches by pointer identity, not by content, in a linear scan; -1 means the file is not in
  // this view.
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i] == &file) return static_cast<int>(i);
  return -1;
}

int TUploadListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(manager_.Files(view_).size());
}

int TUploadListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : titles_.size(); }

QVariant TUploadListModel::data(const QModelIndex& index, int role) const {
  const TUploadFile* f = FileAt(index.row());
  if (!f) return {};
  if (role == Qt::DisplayRole) return Q(UploadCellText(view_, *f, index.column()));
  // Only column 0 carries the box, and it reflects the file's Selected flag directly.
  if (role == Qt::CheckStateRole && index.column() == 0) return f->Selected ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool TUploadListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TUploadFile* f = FileAt(index.row());
  if (!f || role != Qt::CheckStateRole || index.column() != 0) return false;
  // Any value other than Qt::Checked, including PartiallyChecked, clears the selection.
  const bool checked = value.toInt() == Qt::Checked;
  f->Selected = checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  // Emitted after the flag is stored, so the tab's handler can mirror it into the view's
  // selection.
  emit CheckToggled(index.row(), checked);
  return true;
}

Qt::ItemFlags TUploadListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  // Every index, including the invalid root, accepts drops.
  return f | Qt::ItemIsDropEnabled;
}

QVariant TUploadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // A valid override from HeaderTitleOverride replaces the stored title for that section.
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
    if (QVariant title = HeaderTitleOverride(this, section); title.isValid()) return title;
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles_.size())
    return titles_[section];
  return {};
}

void TUploadListModel::FileChanged(const TUploadFile& file) {
  const int row = RowOf(file);
  if (row < 0) return;
  // Repaints the whole row, every column, because any field of the file may have changed.
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TUploadListModel::Reset() {
  // Nothing runs between begin and end: the controller has already changed its vector, and the
  // reset makes views query it again.
  beginResetModel();
  endResetModel();
}

TUploadListModels::TUploadListModels(TUploadListManager& manager, QObject* parent) : manager_(manager) {
  // Model i gets view i, which matches Model's lookup by the view's integer value; the models are
  // Qt children of parent, not owned by the array.
  for (int i = 0; i < 3; ++i) models_[i] = new TUploadListModel(manager, static_cast<TUploadView>(i), parent);
  // From here on the controller's announcements reach the three models.
  manager_.SetObserver(this);
}

// Detaches first so the controller never calls into a destroyed dispatcher.
TUploadListModels::~TUploadListModels() { manager_.SetObserver(nullptr); }

// Routes by the file's own View, so only the model that lists it is told.
void TUploadListModels::UploadFileChanged(const TUploadFile& file) { Model(file.View)->FileChanged(file); }

void TUploadListModels::UploadListChanged(TUploadView view) { Model(view)->Reset(); }

}  // namespace qv
