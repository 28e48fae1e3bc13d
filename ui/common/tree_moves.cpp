#include "ui/common/tree_moves.h"

#include <algorithm>

namespace qv {

std::vector<int> MoveSelectedUpOrder(const std::vector<bool>& selected) {
  std::vector<int> order(selected.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  int lastStayed = -1;  // the last selected row that stayed in place, as an old index
  // Walk the selected rows top to bottom in their current positions.
  for (std::size_t row = 0; row < selected.size(); ++row) {
    if (!selected[row]) continue;
    auto pos = static_cast<std::size_t>(std::find(order.begin(), order.end(), static_cast<int>(row)) - order.begin());
    if (pos == 0 || order[pos - 1] == lastStayed) {
      lastStayed = static_cast<int>(row);
      continue;
    }
    std::swap(order[pos - 1], order[pos]);
  }
  return order;
}

std::vector<int> MoveSelectedDownOrder(const std::vector<bool>& selected) {
  // The same walk from the bottom, on the mirrored list.
  std::vector<bool> mirrored(selected.rbegin(), selected.rend());
  std::vector<int> order = MoveSelectedUpOrder(mirrored);
  const int n = static_cast<int>(selected.size());
  std::reverse(order.begin(), order.end());
  for (int& i : order) i = n - 1 - i;
  return order;
}

}  // namespace qv
