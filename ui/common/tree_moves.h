// Moving the selected rows of a list one place up or down, as the lists' move commands do: a block
// of selected rows already at the edge stays, every other selected row moves by one.
#pragma once

#include <vector>

namespace qv {

// The new order of the rows as indexes into the old order; `selected` has one flag per row.
std::vector<int> MoveSelectedUpOrder(const std::vector<bool>& selected);
std::vector<int> MoveSelectedDownOrder(const std::vector<bool>& selected);

}  // namespace qv
