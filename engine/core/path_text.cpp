/*
 * Path helpers that work on text alone: each finds the last '/' (or, for copy names, the last '.')
 * and cuts the string there.
 */
#include "engine/core/path_text.h"

namespace qv {

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string CopyName(const std::string& name, int n) {
  std::string base = name, ext;
  const auto dot = name.rfind('.');
  // A dot that comes before a separator is no extension.
  if (dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos) {
    base = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::string number = std::to_string(n);
  // Pads short numbers only: 7 gives "0007", while 12345 stays "12345".
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return base + ".copy-" + number + ext;
}

}  // namespace qv
