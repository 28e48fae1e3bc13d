/*
 * Edits the columns of a QTreeView's header as a checkable list in shown order. Each row carries
 * its column's index, position, visibility and width as item data, and its check mark means
 * visible. LoadColumns reads the header into rows, the up and down buttons swap row contents, and
 * ApplyColumns moves each header section to its row's position and hides unchecked ones.
 * TTuneColumnDialog wraps one editor in an OK/Cancel dialog and applies only on OK; the options
 * dialog embeds two editors.
 */
#include "ui/preferences/tune_columns.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/core/texts.h"
#include "ui/common/dialog_parts.h"
#include "ui/common/form_texts_apply.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

// Role under which each row keeps its column as a four-int list: index, position, visibility,
// width.
constexpr int kDataRole = Qt::UserRole;


}  // namespace

TTuneColumns::TTuneColumns(QWidget* parent, const char* name) : QWidget(parent) {
  setObjectName(name);
  label_ = NamedLabel(tr("Column list:"), "ColumnListLabel", this);
  columnList_ = new QTreeWidget(this);
  columnList_->setObjectName("ColumnList");
  columnList_->setColumnCount(1);
  columnList_->setRootIsDecorated(false);
  columnList_->setSelectionMode(QAbstractItemView::SingleSelection);
  columnList_->setHeaderLabels({Q(Text("STuneColumnCaption"))});
  moveUp_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowUp), {}, this);
  moveUp_->setObjectName("MoveUpBtn");
  moveDown_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), {}, this);
  moveDown_->setObjectName("MoveDownBtn");
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(moveUp_);
  buttons->addWidget(moveDown_);
  buttons->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addWidget(columnList_, 1);
  row->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_);
  layout->addLayout(row, 1);

  connect(columnList_, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
  connect(columnList_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(moveUp_, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(moveDown_, &QPushButton::clicked, this, [this] { MoveSelected(1); });
  UpdateButtons();
}

// Writes a column into a row: the header text for display and the four numbers under kDataRole.
// checked is passed apart from d.Visible so a swapped row keeps its user-set mark.
void TTuneColumns::SetRow(QTreeWidgetItem* item, const TColumnData& d, bool checked) {
  item->setText(0, d.Text);
  item->setData(0, kDataRole, QVariantList{d.Index, d.Position, d.Visible, d.Width});
  // The tree's first column can neither be hidden nor shown here: its row's mark cannot change.
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (d.Index != 0) flags |= Qt::ItemIsUserCheckable;
  item->setFlags(flags);
  item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// Reads a row back. A missing row gives a default TColumnData; data that is not a four-element
// list leaves the numbers at their defaults but still takes the text.
TColumnData TTuneColumns::RowData(int row) const {
  TColumnData d;
  QTreeWidgetItem* item = columnList_->topLevelItem(row);
  if (!item) return d;
  const QVariantList v = item->data(0, kDataRole).toList();
  if (v.size() == 4) {
    d.Index = v[0].toInt();
    d.Position = v[1].toInt();
    d.Visible = v[2].toInt();
    d.Width = v[3].toInt();
  }
  d.Text = item->text(0);
  return d;
}

void TTuneColumns::LoadColumns(QTreeView* tree) {
  columnList_->clear();
  tree_ = tree;
  // With no tree or model the list stays empty and both buttons end disabled; tree_ is still
  // replaced, so ApplyColumns then does nothing.
  if (!tree || !tree->model()) return UpdateButtons();
  QHeaderView* header = tree->header();
  const int count = tree->model()->columnCount();
  // Empty rows are created first so each column can be written into the row of its visual
  // position: a column shown first lands in row 0 whatever its index. Hidden sections still have a
  // visual index, so they get rows too, unchecked.
  for (int i = 0; i < count; ++i) columnList_->addTopLevelItem(new QTreeWidgetItem);
  for (int i = 0; i < count; ++i) {
    TColumnData d;
    d.Index = i;
    d.Position = header->visualIndex(i);
    d.Visible = header->isSectionHidden(i) ? 0 : 1;
    d.Width = header->sectionSize(i);
    d.Text = tree->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    if (QTreeWidgetItem* item = columnList_->topLevelItem(d.Position)) SetRow(item, d, d.Visible == 1);
  }
  UpdateButtons();
}

// Walks rows top down and moves each row's section to visual position row. Earlier rows are
// already in place, so later moves only shift sections not yet placed. Example: rows holding
// columns 2, 0, 1 move section 2 to position 0, then 0 to 1, leaving 1 at 2. Hiding follows the
// check mark, not the stored Visible.
void TTuneColumns::ApplyColumns() {
  if (!tree_ || !tree_->model()) return;
  QHeaderView* header = tree_->header();
  for (int row = 0; row < columnList_->topLevelItemCount(); ++row) {
    const TColumnData d = RowData(row);
    // Rows whose stored index lies outside the header are skipped.
    if (d.Index < 0 || d.Index >= header->count()) continue;
    header->moveSection(header->visualIndex(d.Index), row);
    header->setSectionHidden(d.Index, columnList_->topLevelItem(row)->checkState(0) != Qt::Checked);
  }
}

void TTuneColumns::UpdateHeaderText() { columnList_->setHeaderLabels({Q(Text("STuneColumnCaption"))}); }

void TTuneColumns::MoveSelected(int step) {
  QTreeWidgetItem* item = columnList_->currentItem();
  // Needs a current item that is also selected; a move past either end is ignored.
  if (!item || !item->isSelected()) return;
  const int row = columnList_->indexOfTopLevelItem(item);
  const int other = row + step;
  if (other < 0 || other >= columnList_->topLevelItemCount()) return;
  ExchangeRows(row, other);
}

void TTuneColumns::ExchangeRows(int a, int b) {
  QTreeWidgetItem* ia = columnList_->topLevelItem(a);
  QTreeWidgetItem* ib = columnList_->topLevelItem(b);
  const TColumnData da = RowData(a), db = RowData(b);
  const bool ca = ia->checkState(0) == Qt::Checked, cb = ib->checkState(0) == Qt::Checked;
  const bool sa = ia->isSelected(), sb = ib->isSelected();
  SetRow(ia, db, cb);
  SetRow(ib, da, ca);
  // The rows stay, their contents move: the moved column stays selected.
  ia->setSelected(sb);
  ib->setSelected(sa);
  // The current item follows the selection, so the buttons are judged on the moved column's new
  // row.
  if (sa) columnList_->setCurrentItem(ib);
  else if (sb) columnList_->setCurrentItem(ia);
  UpdateButtons();
}

// Up is enabled only for a selected row below the first, down only for a selected row above the
// last.
void TTuneColumns::UpdateButtons() {
  QTreeWidgetItem* item = columnList_->currentItem();
  const bool selected = item && item->isSelected();
  const int row = selected ? columnList_->indexOfTopLevelItem(item) : -1;
  moveUp_->setEnabled(selected && row > 0);
  moveDown_->setEnabled(selected && row >= 0 && row < columnList_->topLevelItemCount() - 1);
}

TTuneColumnDialog::TTuneColumnDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("TuneColumnDialog");
  setWindowTitle(tr("Setup columns"));
  frame_ = new TTuneColumns(this, "TuneColumnsFrame");
  const TOkCancelRow buttons = MakeOkCancelRow(this);
  ok_ = buttons.Ok;
  cancel_ = buttons.Cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frame_, 1);
  layout->addLayout(buttons.Layout);
  resize(320, 380);
}

void TTuneColumnDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ok_->setText(Q(Text("SOK")));
  cancel_->setText(Q(Text("SCancel")));
  frame_->UpdateHeaderText();
}

// Loads the tree into the editor each time, so unconfirmed changes from an earlier run are
// discarded; the header changes only on OK.
bool TTuneColumnDialog::Execute(QTreeView* tree) {
  frame_->LoadColumns(tree);
  if (exec() != QDialog::Accepted) return false;
  frame_->ApplyColumns();
  return true;
}

}  // namespace qv
