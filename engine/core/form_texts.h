// The form key table: the captions, hints and column titles of the program's forms that a language
// file may replace, each named "Form.Component.Property" (a form's own caption "Form.Caption", a
// control inside a frame "Form.Frame.Component.Property", a column title
// "Form.List.Header.Columns[N].Text"). Keys match without regard to ASCII letter case.
//
// A key either has a built-in English default here or keeps the text its control was built with.
// The current overrides (the applied language file's entries) are an immutable table that a language
// switch replaces as a whole; the user-interface code (ui/common/form_texts_apply.h) puts them on the
// controls.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TFormKey {
  const char* Key;
  const char* Default;  // null: the control's own built text
};

// Every key, in the order the forms list them.
const std::vector<TFormKey>& FormKeys();
// The key as the table spells it, or null when no key matches.
const TFormKey* FindFormKey(std::string_view key);

// Upper-cased key -> text.
using FormTextTable = std::map<std::string, std::string, std::less<>>;

// Replaces the current overrides (null: none, every key shows its default).
void SetFormTexts(std::shared_ptr<const FormTextTable> table);
std::shared_ptr<const FormTextTable> CurrentFormTexts();
// The text a key shows now: the override, else the built-in default; nothing when the key has neither
// (its control keeps its own text) or is unknown.
std::optional<std::string> FormText(std::string_view key);

}  // namespace qv
