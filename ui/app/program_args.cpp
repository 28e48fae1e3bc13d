/*
 * Copies the words after the program name into a parameter list, then reads that list two ways: as
 * the whole-word switch "-minimize" and as the files to open. ProgramParams comes first, and the
 * other two take its result.
 */
#include "ui/app/program_args.h"

#include <algorithm>

namespace qv {

const char* const kProgramUsage =
    "usage: qv-manager [-minimize] [FILE...]\n"
    "Starts QV Manager, the download and upload manager for the Quarvel file-hosting service. When it is\n"
    "already running, the running program gets the files and comes to the front, and this start ends.\n"
    "  -minimize  start with the main window hidden in the tray (it is shown when there is no tray)\n"
    "  FILE       a partial download (.qv) to go on with, or a link list (.qvlink, .csv) to import;\n"
    "             files of other kinds are left alone\n"
    "Other arguments beginning with '-' are ignored. (A file named like an option is given as ./--help.)\n"
    "Exit code 0, or 1 when the program refused to start (the reason is shown and written to stderr).\n";

std::vector<std::string> ProgramParams(int argc, char** argv) {
  std::vector<std::string> params;
  // Counting starts at 1 to skip the program name. A null entry becomes an empty string, which
  // CommandLineFiles then drops.
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i] ? argv[i] : "");
  return params;
}

bool HasMinimizeSwitch(const std::vector<std::string>& params) {
  return std::find(params.begin(), params.end(), "-minimize") != params.end();
}

std::vector<std::string> CommandLineFiles(const std::vector<std::string>& params) {
  std::vector<std::string> files;
  // For example, {"-minimize", "a.qv", "", "--x", "b.csv"} gives {"a.qv", "b.csv"}, because empty
  // parameters and those starting with '-' are left out.
  for (const auto& p : params)
    if (!p.empty() && p.front() != '-') files.push_back(p);
  return files;
}

}  // namespace qv
