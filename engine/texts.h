// The text table: every user-visible text by its identifier (beginning with S) with its English default.
// The table is immutable; switching the language replaces it as a whole, so worker threads may read
// texts at any time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/format.h"

namespace qv {

using TextTable = std::map<std::string, std::string, std::less<>>;  // keys upper-cased

// The built-in English table.
std::shared_ptr<const TextTable> DefaultTexts();
// Replaces the current table (language switch); readers holding the old one keep it alive.
void SetTexts(std::shared_ptr<const TextTable> table);
std::shared_ptr<const TextTable> CurrentTexts();

// The current text of an identifier, matched without regard to case; the identifier itself when unknown.
std::string Text(std::string_view id);
// Text(id) formatted with the checked formatter.
std::string TextFmt(std::string_view id, const FormatArgs& args);

}  // namespace qv
