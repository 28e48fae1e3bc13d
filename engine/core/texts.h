// The text table: every user-visible text by its identifier (beginning with S) with its English default.
// The table is immutable; switching the language replaces it as a whole, so worker threads may read
// texts at any time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/format.h"

namespace qv {

using TextTable = std::map<std::string, std::string, std::less<>>;  // keys upper-cased

// The table key of an identifier: upper-cased (ASCII letters only).
std::string TextKey(std::string_view id);

// The built-in English table (197 identifiers). Two defaults name the service's web host setting
// (SLoginHelpUrl, SLoginToQuarvel), so a new table is built from the current setting on each call.
std::shared_ptr<const TextTable> DefaultTexts();
std::shared_ptr<const TextTable> BuildDefaultTexts();

// Sets one entry of a table being built (a language file's value); false when the identifier is not one
// of the table's (such keys are ignored).
bool SetTextItem(TextTable& table, std::string_view id, std::string value);
// Replaces the current table (null restores the defaults) (language switch); readers holding the old one keep it alive.
void SetTexts(std::shared_ptr<const TextTable> table);
std::shared_ptr<const TextTable> CurrentTexts();

// The current text of an identifier, matched without regard to case; the identifier itself when unknown.
std::string Text(std::string_view id);
// Text(id) formatted with the checked formatter.
std::string TextFmt(std::string_view id, const FormatArgs& args);

}  // namespace qv
