/*
 * Keeps the current text table behind a mutex-guarded shared pointer. SetTexts swaps the pointer,
 * CurrentTexts hands out a copy of it (building the defaults when none is set), and Text looks up
 * the upper-cased key in the copy it holds.
 */
#include "engine/core/texts.h"

#include <mutex>

namespace qv {
namespace {

struct Current {
  std::mutex lock;
  std::shared_ptr<const TextTable> table;
};

// Never destroyed: worker threads may read texts while the process ends.
Current& State() {
  static auto* state = new Current;
  return *state;
}

}  // namespace

std::string TextKey(std::string_view id) {
  std::string key(id);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

std::shared_ptr<const TextTable> DefaultTexts() { return BuildDefaultTexts(); }

bool SetTextItem(TextTable& table, std::string_view id, std::string value) {
  auto it = table.find(TextKey(id));
  // An unknown identifier adds nothing, so a language file cannot grow the table.
  if (it == table.end()) return false;
  it->second = std::move(value);
  return true;
}

void SetTexts(std::shared_ptr<const TextTable> table) {
  auto& s = State();
  std::lock_guard guard(s.lock);
  s.table = std::move(table);
}

std::shared_ptr<const TextTable> CurrentTexts() {
  auto& s = State();
  std::lock_guard guard(s.lock);
  // The defaults are built under the lock, so concurrent first readers get one table; a null
  // passed to SetTexts also ends up here.
  if (!s.table) s.table = BuildDefaultTexts();
  return s.table;
}

std::string Text(std::string_view id) {
  const auto table = CurrentTexts();
  auto it = table->find(TextKey(id));
  // The held copy keeps the table alive even if SetTexts replaces it during the lookup.
  return it != table->end() ? it->second : std::string(id);
}

std::string TextFmt(std::string_view id, const FormatArgs& args) { return Format(Text(id), args); }

}  // namespace qv
