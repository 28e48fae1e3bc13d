// The selected rows of a list, found from the selection's ranges. Qt's own selectedRows() asks every
// row of every range whether all its columns are selected, against every range: the commands ask on
// each change of the selection, and with the many thousand rows of a large imported link list selected
// that made the import quadratic. Here a range spanning all columns gives its rows at once.
#pragma once

#include <vector>

class QItemSelectionModel;

namespace qv {

// The row numbers, ascending, of the rows whose every column is selected, as selectedRows() finds them
// (in a tree, rows of different parents may share a number).
std::vector<int> SelectedRowNumbers(const QItemSelectionModel& selection);

}  // namespace qv
