// The comma text of a string list, as the settings FtpForbiddenServers and FtpSpeed store it: items
// separated by commas or blanks; an item holding a blank, comma or double quote is written in double
// quotes with its quotes doubled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

std::vector<std::string> SplitCommaText(std::string_view text);
std::string JoinCommaText(const std::vector<std::string>& items);

}  // namespace qv
