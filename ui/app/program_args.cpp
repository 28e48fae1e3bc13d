#include "ui/app/program_args.h"

#include <algorithm>

namespace qv {

std::vector<std::string> ProgramParams(int argc, char** argv) {
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i] ? argv[i] : "");
  return params;
}

bool HasMinimizeSwitch(const std::vector<std::string>& params) {
  return std::find(params.begin(), params.end(), "-minimize") != params.end();
}

std::vector<std::string> CommandLineFiles(const std::vector<std::string>& params) {
  std::vector<std::string> files;
  for (const auto& p : params)
    if (!p.empty() && p.front() != '-') files.push_back(p);
  return files;
}

}  // namespace qv
