/*
 * Defines the column sets of the main window's lists as title, initial visibility and width.
 * TEmptyListModel is a header-only model built from one set: it reports that set's column count
 * and no rows, and a language title from HeaderTitleOverride takes precedence over its built-in
 * ones. ApplyDefaultColumns sizes and hides a view's columns from the same set.
 */
#include "ui/common/list_columns.h"
#include "ui/common/form_texts_apply.h"

#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

namespace qv {

// Table order is column order: a view's section i takes entry i. A width of 0 leaves the choice to
// the fallback in ApplyDefaultColumns.
const std::vector<TColumnDef> kUrlListColumns = {
    {"ID", true, 75},           {"File name", true, 150},     {"State", true, 75},
    {"Progress", true, 55},     {"Downloaded", true, 75},     {"File size", true, 75},
    {"Speed", true, 75},        {"Base URL", false, 150},     {"User Comment", false, 100},
    {"Download time", false, 85}, {"Time avail", false, 85},  {"Referer", false, 100},
    {"TC", false, 0},           {"Path to file", false, 150}, {"Password", true, 0},
};

const std::vector<TColumnDef> kFileListColumns = {
    {"ID", true, 75},           {"File name", true, 150}, {"File size", true, 0},  {"Base URL", false, 150},
    {"User Comment", false, 100}, {"Referer", false, 100}, {"Path to file", true, 150},
};

const std::vector<TColumnDef> kUploadFileListColumns = {
    {"State", true, 75},      {"File name", true, 250}, {"Upload size", true, 150},
    {"Upload progress", true, 100}, {"FTP server", true, 120}, {"Speed", true, 75},
};

const std::vector<TColumnDef> kUploadedFileListColumns = {
    {"File name", true, 250}, {"File size", true, 100}, {"Upload name", true, 200},
};

const std::vector<TColumnDef> kFinishedFileListColumns = {
    {"Id", true, 100}, {"File name", true, 250}, {"Upload size", true, 100}, {"Upload name", true, 200},
};

const std::vector<TColumnDef> kAcountListColumns = {
    {"File name", true, 250}, {"ID", true, 100},       {"Size", true, 80},
    {"Added", true, 130},     {"Expires", true, 130},  {"Password", true, 70},
    {"Extension", true, 70},  {"Type", true, 120},     {"Downloads", true, 70},
};

// The titles are converted from UTF-8, and the column count comes from this list alone.
TEmptyListModel::TEmptyListModel(const std::vector<TColumnDef>& columns, QObject* parent)
    : QAbstractItemModel(parent) {
  for (const auto& c : columns) titles_ << QString::fromUtf8(c.Title);
}

// Always an invalid index, which together with a row count of 0 keeps the view empty.
QModelIndex TEmptyListModel::index(int, int, const QModelIndex&) const { return {}; }
QModelIndex TEmptyListModel::parent(const QModelIndex&) const { return {}; }
int TEmptyListModel::rowCount(const QModelIndex&) const { return 0; }
int TEmptyListModel::columnCount(const QModelIndex&) const { return static_cast<int>(titles_.size()); }
QVariant TEmptyListModel::data(const QModelIndex&, int) const { return {}; }

// The override is asked first, so a language title set through SetHeader replaces the built-in
// one. Vertical headers and other roles give nothing.
QVariant TEmptyListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
    if (QVariant title = HeaderTitleOverride(this, section); title.isValid()) return title;
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles_.size())
    return titles_[section];
  return {};
}

void ApplyDefaultColumns(QTreeView* view, const std::vector<TColumnDef>& columns, int fallbackWidth) {
  QHeaderView* header = view->header();
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    view->setColumnHidden(i, false);  // a hidden section has no size hint
    // A width of 0 with fallbackWidth 0 keeps the view's current width. For example, "TC" with a
    // fallback of 60 becomes 60 before the check against the title's width.
    const int width = columns[i].Width > 0 ? columns[i].Width
                      : fallbackWidth > 0  ? fallbackWidth
                                           : view->columnWidth(i);
    // A fixed width knows nothing of the font: a title is never cut at the start.
    view->setColumnWidth(i, std::max(width, header->sectionSizeHint(i)));
    // Hidden only after sizing, so a column that is shown later opens at the width just set.
    view->setColumnHidden(i, !columns[i].Shown);
  }
}

}  // namespace qv
