/*
 * Turns a command line into its arguments without going through a shell, and quotes one argument
 * so that splitting gives it back.
 */
#include "handoff/linkbatch/command_line.h"

namespace qv::handoff {

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    const char c = commandLine[i];
    // Only a backslash before a double quote or another backslash is an escape, so "C:\Program
    // Files\qv.exe" -x splits into C:\Program Files\qv.exe and -x, with its backslashes kept.
    if (c == '\\' && i + 1 < commandLine.size() && (commandLine[i + 1] == '"' || commandLine[i + 1] == '\\')) {
      current.push_back(commandLine[++i]);
      inArgument = true;
    } else if (c == '"') {
      quoted = !quoted;
      // Marking the argument as started makes an empty pair of quotes yield one empty argument.
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) args.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current.push_back(c);
      inArgument = true;
    }
  }
  if (quoted) return std::nullopt;
  if (inArgument) args.push_back(std::move(current));
  if (args.empty()) return std::nullopt;
  return args;
}

std::string QuoteCommandLineArgument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace qv::handoff
