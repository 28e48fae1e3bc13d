// Splitting the registry's "ExePath" command line into arguments by one fixed rule, so that it never
// passes through a shell: blanks (space, tab) separate arguments; double quotes group text that may
// hold blanks and are removed; inside or outside quotes, a backslash before a double quote or another
// backslash stands for that character, any other backslash is kept as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::handoff {

// nullopt when a quote is left open or there is no argument at all.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view commandLine);
// The inverse for one argument: quotes it when needed so that SplitCommandLine gives it back.
std::string QuoteCommandLineArgument(std::string_view argument);

}  // namespace qv::handoff
