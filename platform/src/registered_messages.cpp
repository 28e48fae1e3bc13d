// Registered window messages: a name table in the runtime folder shared by the user's processes.
// Each line is "<number> <hex of the name>"; numbers are handed out in order from 0xC000.
#include <charconv>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/env.h"
#include "platform/window.h"
#include "runtime_files.h"

namespace platform {
namespace {

constexpr UINT kFirst = 0xC000;
constexpr UINT kLast = 0xFFFF;

struct Cache {
  std::mutex mutex;
  std::map<std::string, UINT> numbers;  // runtime folder + folded name
};

Cache& TheCache() {
  static auto* cache = new Cache;
  return *cache;
}

}  // namespace

UINT RegisterWindowMessage(const std::string& name) {
  if (name.empty()) return 0;
  const std::string folded = detail::FoldCase(name);
  const std::string key = RuntimeDir() + '\n' + folded;
  auto& cache = TheCache();
  std::lock_guard guard(cache.mutex);
  if (auto it = cache.numbers.find(key); it != cache.numbers.end()) return it->second;

  const std::string table = RuntimeDir() + "/messages.tbl";
  detail::FileLock lock(RuntimeDir() + "/messages.lock");
  std::string contents = detail::ReadWholeFile(table).value_or(std::string());
  std::istringstream lines(contents);
  std::string line;
  UINT highest = kFirst - 1;
  while (std::getline(lines, line)) {
    auto space = line.find(' ');
    if (space == std::string::npos) continue;
    UINT number = 0;
    if (std::from_chars(line.data(), line.data() + space, number).ec != std::errc()) continue;
    highest = std::max(highest, number);
    if (auto stored = detail::HexDecode(line.substr(space + 1)); stored && detail::FoldCase(*stored) == folded) {
      cache.numbers[key] = number;
      return number;
    }
  }
  if (highest >= kLast) return 0;
  const UINT number = highest + 1;
  char buf[16];
  auto end = std::to_chars(buf, buf + sizeof buf, number).ptr;
  contents.append(buf, end).append(" ").append(detail::HexEncode(name)).append("\n");
  if (!detail::ReplaceFile(table, contents)) return 0;
  cache.numbers[key] = number;
  return number;
}

}  // namespace platform
