#include "ui/common/selected_rows.h"

#include <QItemSelectionModel>
#include <algorithm>
#include <tuple>

namespace qv {

std::vector<int> SelectedRowNumbers(const QItemSelectionModel& selection) {
  std::vector<int> rows;
  const QAbstractItemModel* model = selection.model();
  if (!model) return rows;
  struct TRows {
    QModelIndex Parent;
    int Top, Bottom;
    bool Whole;  // spans every column: no row of it needs asking
  };
  std::vector<TRows> ranges;
  for (const QItemSelectionRange& range : selection.selection()) {
    if (!range.isValid() || range.model() != model) continue;
    const QModelIndex parent = range.parent();
    ranges.push_back(
        {parent, range.top(), range.bottom(), range.left() == 0 && range.right() == model->columnCount(parent) - 1});
  }
  // In order of parent and first row, so a row that two ranges cover is met once: the ranges are
  // sorted, not the rows.
  std::sort(ranges.begin(), ranges.end(), [](const TRows& a, const TRows& b) {
    return std::tie(a.Parent, a.Top, a.Bottom) < std::tie(b.Parent, b.Top, b.Bottom);
  });
  bool sorted = true;
  const QModelIndex* lastParent = nullptr;
  int last = -1;
  for (const TRows& range : ranges) {
    if (!lastParent || range.Parent != *lastParent) last = -1;
    lastParent = &range.Parent;
    for (int row = std::max(range.Top, last + 1); row <= range.Bottom; ++row) {
      // A range of some columns only: the row counts when the other ranges select the rest.
      if (!range.Whole && !selection.isRowSelected(row, range.Parent)) continue;
      if (!rows.empty() && row < rows.back()) sorted = false;
      rows.push_back(row);
    }
    last = std::max(last, range.Bottom);
  }
  // Rows of several parents come one parent after another.
  if (!sorted) std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace qv
