// The selected rows found from the selection's ranges are the rows Qt's selectedRows() names, for every
// way a selection is made: whole rows, runs of rows, single cells that together fill a row, overlapping
// ranges, and rows of a tree under different parents.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <algorithm>
#include <functional>
#include <vector>

#include "support/qt_app.h"
#include "ui/common/selected_rows.h"

namespace qv {
namespace {

// Twelve rows of three columns each. A row counts as selected only when all three of its cells
// are.
constexpr int kRows = 12;
constexpr int kColumns = 3;

// Gives Qt's own answer to check against. selectedRows() lists the rows in the order of the
// selection ranges, so the list is sorted first.
std::vector<int> QtRows(const QItemSelectionModel& selection) {
  std::vector<int> rows;
  for (const QModelIndex& index : selection.selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(SelectedRowNumbers, AreTheRowsQtNamesForEveryKindOfSelection) {
  qvtest::OffscreenApp("ui_common_selected_rows_test");
  QStandardItemModel model;
  // The model takes ownership of each new item.
  for (int r = 0; r < kRows; ++r) model.appendRow({new QStandardItem, new QStandardItem, new QStandardItem});
  // Row 0 has children, for the tree cases.
  for (int r = 0; r < 4; ++r) model.item(0, 0)->appendRow({new QStandardItem, new QStandardItem, new QStandardItem});
  // The index of row 0 serves as the parent of the four nested rows.
  const QModelIndex child = model.index(0, 0);
  auto cell = [&](int row, int column, const QModelIndex& parent = {}) { return model.index(row, column, parent); };
  // The range spans every column, so each row in it is wholly selected.
  auto rows = [&](int top, int bottom, const QModelIndex& parent = {}) {
    return QItemSelection(cell(top, 0, parent), cell(bottom, kColumns - 1, parent));
  };
  using Select = std::function<void(QItemSelectionModel&)>;
  const auto flags = QItemSelectionModel::Select;
  struct Case {
    const char* name;
    Select select;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"nothing", [](QItemSelectionModel&) {}, {}},
      {"one whole row", [&](QItemSelectionModel& s) { s.select(rows(3, 3), flags); }, {3}},
      {"runs of rows out of order",
       [&](QItemSelectionModel& s) {
         s.select(rows(8, 10), flags);
         s.select(rows(1, 2), flags);
       },
       {1, 2, 8, 9, 10}},
      {"overlapping runs count each row once",
       [&](QItemSelectionModel& s) {
         s.select(rows(2, 6), flags);
         s.select(rows(4, 8), flags);
       },
       {2, 3, 4, 5, 6, 7, 8}},
      {"single cells that fill a row, and one that does not",
       [&](QItemSelectionModel& s) {
         // Row 5 ends up with all three of its cells selected one at a time. Row 7 gets only its
         // middle cell, so it is not a selected row.
         for (int c = 0; c < kColumns; ++c) s.select(cell(5, c), flags);
         s.select(cell(7, 1), flags);
       },
       {5}},
      {"a block of some columns only",
       [&](QItemSelectionModel& s) { s.select(QItemSelection(cell(1, 0), cell(4, 1)), flags); },
       {}},
      {"rows of a tree under two parents",
       [&](QItemSelectionModel& s) {
         s.select(rows(1, 2, child), flags);
         // Rows are reported by number only, so row 2 under the nested parent and row 2 at the top
         // both appear in the expected {1, 2, 2, 3}.
         s.select(rows(2, 3), flags);
       },
       {1, 2, 2, 3}},
      {"selected, then part deselected",
       [&](QItemSelectionModel& s) {
         s.select(rows(0, kRows - 1), flags);
         s.select(rows(3, 5), QItemSelectionModel::Deselect);
         // Deselecting one cell of row 9 leaves that row partly selected, which drops it from the
         // result.
         s.select(cell(9, 2), QItemSelectionModel::Deselect);
       },
       {0, 1, 2, 6, 7, 8, 10, 11}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh selection model so that no earlier selection carries over.
    QItemSelectionModel selection(&model);
    c.select(selection);
    EXPECT_EQ(SelectedRowNumbers(selection), c.expected) << c.name;
    EXPECT_EQ(SelectedRowNumbers(selection), QtRows(selection)) << c.name;
  }
}

}  // namespace
}  // namespace qv
