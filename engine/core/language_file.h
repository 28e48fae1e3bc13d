// Language files: INI files "*.lang" in the folder "lang" of the program folder. [Info] gives the
// display name (Name), the toolbar slot (ImageIndex) and the file's code page (Codepage); [Common] and
// [Forms] give texts by identifier or form key (either section takes keys of either table). Applying a
// file starts from the built-in English texts, so a key the file lacks shows English.
//
// A file is untrusted input: a translated text whose placeholders differ from its default's keeps the
// default, and nothing from a file is ever used as a format of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/form_texts.h"
#include "engine/core/texts.h"

namespace qv {

inline constexpr std::string_view kDefaultLanguageFile = "default.lang";
inline constexpr int kLanguageSlots = 6;

struct TLanguageFile {
  std::string Path;
  std::string Name;     // [Info] Name; the path when missing
  int ImageIndex = -1;  // [Info] ImageIndex: the toolbar slot, -1 none
  std::shared_ptr<const TextTable> Texts;
  std::shared_ptr<const FormTextTable> FormTexts;
  // Identifiers whose text was refused for placeholders other than its default's.
  std::vector<std::string> Refused;
  // Set when the file's code page could not be used (the file was read as UTF-8).
  std::optional<std::string> Warning;
};

// "\n" (backslash, n) becomes CR LF, scanning left to right; there is no other escape.
std::string ExpandLineBreaks(std::string_view value);
// Whether two format texts have the same placeholders (%s, %d, %x, %f with any flags, width or
// precision) in the same order; "%%" is no placeholder.
bool SamePlaceholders(std::string_view a, std::string_view b);

// Reads a file into complete tables (defaults, then [Common], then [Forms]); a missing file gives the
// defaults.
TLanguageFile ReadLanguageFile(const std::filesystem::path& path);
// Only [Info]: the name and slot, for the language lists.
TLanguageFile ReadLanguageInfo(const std::filesystem::path& path);
// Puts a file's tables in use, both at once; the texts are one atomic swap, so worker threads see
// either the old language or the new one.
void UseLanguageTables(const TLanguageFile& file);
// HKCU "Software\Quarvel\Qv Manager\Settings" value Language := path (the Explorer extension reads it);
// false when the key cannot be written.
bool RecordLanguagePath(const std::string& path);

// The program's "lang" folder: beside the program, or in the installed tree's data folder.
std::filesystem::path LanguageFolder();
// The "*.lang" files of a folder (the extension in any case) except the one named exactly
// "default.lang", sorted by file name so that the order never depends on the file system.
std::vector<std::filesystem::path> ListLanguageFiles(const std::filesystem::path& folder);

}  // namespace qv
