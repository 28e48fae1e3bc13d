// Choosing between two values and cutting strings. Positions are 1-based, as everywhere in the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline std::string ChooseStr(bool flag, std::string a, std::string b) { return flag ? std::move(a) : std::move(b); }
inline std::int64_t ChooseInt(bool flag, std::int64_t a, std::int64_t b) { return flag ? a : b; }
inline std::string StrOrDefault(std::string s, std::string fallback) { return s.empty() ? std::move(fallback) : std::move(s); }

// The characters from position pos (1-based) to the end; empty beyond the end. A position below 1
// counts as 1.
std::string StrFromPos(std::string_view s, std::int64_t pos);
// The last character, or NUL for an empty string.
char LastChar(std::string_view s);
// count bytes copied from memory; empty for a count of 0 or less or no buffer.
std::string SetStringFromBuffer(const void* buffer, std::int64_t count);

// Frees every object of the list, last first, then empties it (ClearObjectList); a list of owners does
// the freeing, so this only fixes the order.
template <typename T>
void ClearObjectList(std::vector<std::unique_ptr<T>>* list) {
  if (!list) return;
  while (!list->empty()) list->pop_back();
}

// ClearObjectList, then frees the list itself.
template <typename T>
void FreeObjectList(std::unique_ptr<std::vector<std::unique_ptr<T>>>& list) {
  ClearObjectList(list.get());
  list.reset();
}

}  // namespace qv
