// Global atoms: a table file in the runtime folder, "<atom> <references> <hex of the name>" per line,
// rewritten whole under an flock so that every process of the user sees one table.
#include "platform/atoms.h"

#include <charconv>
#include <map>
#include <sstream>

#include "platform/env.h"
#include "runtime_files.h"

namespace platform {
namespace {

// Atoms are numbered 0xC000 through 0xFFFF; the functions below use 0 for failure or no match.
constexpr ATOM kFirst = 0xC000;
constexpr ATOM kLast = 0xFFFF;
constexpr std::size_t kMaxName = 255;

struct Entry {
  unsigned refs = 0;
  std::string name;
};

class AtomTable {
 public:
  // lock_ is declared first, so it is held before the table is read and until the object is
  // destroyed, keeping each function's read, change and save together.
  AtomTable() : lock_(RuntimeDir() + "/atoms.lock"), path_(RuntimeDir() + "/atoms.tbl") {
    std::istringstream lines(detail::ReadWholeFile(path_).value_or(std::string()));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      unsigned atom = 0, refs = 0;
      std::string hex;
      // A missing file reads as empty; lines that fail to parse, lie outside the range or carry no
      // references are dropped, and the next Save leaves them out.
      if (!(fields >> atom >> refs >> hex) || atom < kFirst || atom > kLast || refs == 0) continue;
      if (auto name = detail::HexDecode(hex)) entries_[static_cast<ATOM>(atom)] = {refs, *name};
    }
  }

  std::map<ATOM, Entry>& entries() { return entries_; }

  // Case-insensitive linear scan that returns 0 when no name matches.
  ATOM Find(const std::string& name) const {
    const std::string folded = detail::FoldCase(name);
    for (const auto& [atom, entry] : entries_)
      if (detail::FoldCase(entry.name) == folded) return atom;
    return 0;
  }

  bool Save() const {
    std::string out;
    for (const auto& [atom, entry] : entries_)
      out += std::to_string(atom) + " " + std::to_string(entry.refs) + " " + detail::HexEncode(entry.name) + "\n";
    return detail::ReplaceFile(path_, out);
  }

 private:
  detail::FileLock lock_;
  std::string path_;
  std::map<ATOM, Entry> entries_;
};

}  // namespace

ATOM GlobalAddAtom(const std::string& name) {
  // Empty names and names over 255 characters get 0 before the file is read.
  if (name.empty() || name.size() > kMaxName) return 0;
  AtomTable table;
  if (ATOM atom = table.Find(name)) {
    ++table.entries()[atom].refs;
    return table.Save() ? atom : 0;
  }
  // The map is ordered, so this takes the lowest free number: with 0xC000 and 0xC001 used the new
  // atom is 0xC002, and with only 0xC001 used it is 0xC000.
  ATOM atom = kFirst;
  for (const auto& [used, entry] : table.entries()) {
    if (used != atom) break;
    if (atom == kLast) return 0;  // the table is full
    ++atom;
  }
  table.entries()[atom] = {1, name};
  return table.Save() ? atom : 0;
}

std::optional<std::string> GlobalGetAtomName(ATOM atom) {
  AtomTable table;
  auto it = table.entries().find(atom);
  if (it == table.entries().end()) return std::nullopt;
  return it->second.name;
}

bool GlobalDeleteAtom(ATOM atom) {
  AtomTable table;
  auto it = table.entries().find(atom);
  if (it == table.entries().end()) return false;
  // An atom added n times needs n deletes before its entry goes.
  if (--it->second.refs == 0) table.entries().erase(it);
  return table.Save();
}

ATOM GlobalFindAtom(const std::string& name) {
  if (name.empty() || name.size() > kMaxName) return 0;
  return AtomTable().Find(name);
}

}  // namespace platform
