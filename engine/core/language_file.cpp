/*
 * Reads language files and builds the text tables the program shows. ReadLanguageInfo gives only a
 * file's name, image index and decoding warning. ReadLanguageFile also starts from a copy of the
 * defaults from BuildDefaultTexts and lays over it the [Common] and [Forms] values whose
 * placeholders match the default's. It gathers values for form keys into a separate table.
 * UseLanguageTables installs both tables, and RecordLanguagePath stores the chosen path under the
 * current user's settings key.
 */
#include "engine/core/language_file.h"

#include <algorithm>
#include <cctype>

#include "engine/core/ini_file.h"
#include "engine/core/settings_key.h"
#include "platform/env.h"
#include "platform/registry.h"

namespace qv {
namespace {

// The type letters of a text's placeholders, lower-cased, in order.
std::string PlaceholderKinds(std::string_view text) {
  // Example: "%-5.2f of %s, 100%%" gives "fs". A "%" with no letter after its flags, width and
  // precision adds nothing.
  std::string kinds;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    std::size_t j = i + 1;
    if (j < text.size() && text[j] == '%') {
      i = j;
      continue;
    }
    if (j < text.size() && text[j] == '-') ++j;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j < text.size() && text[j] == '.') {
      ++j;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    }
    if (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j]))) {
      kinds += static_cast<char>(std::tolower(static_cast<unsigned char>(text[j])));
      i = j;
    }
  }
  return kinds;
}

// The last five characters are compared without regard to case, so "ru.LANG" counts, and so does a
// bare ".lang".
bool EndsWithLang(const std::string& name) {
  if (name.size() < 5) return false;
  std::string ext = name.substr(name.size() - 5);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".lang";
}

TIniLoadResult LoadLanguageIni(const std::filesystem::path& path) { return LoadIniFile(path, TIniCodepageField{}); }

void FillInfo(TLanguageFile& file, const TIniFile& ini) {
  // The name falls back to the file's path when [Info] Name is missing; a missing ImageIndex gives
  // -1.
  file.Name = ini.ReadString("Info", "Name", file.Path);
  file.ImageIndex = ini.ReadInteger("Info", "ImageIndex", -1);
}

}  // namespace

std::string ExpandLineBreaks(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Only a backslash followed by n becomes CR LF; any other backslash is copied as it stands.
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Only the order of type letters is compared, so "%5d" matches "%d" but "%d %s" does not match "%s
// %d".
bool SamePlaceholders(std::string_view a, std::string_view b) { return PlaceholderKinds(a) == PlaceholderKinds(b); }

// The file's path, its info and the warning of its reading; `loaded` keeps the text for the tables.
TLanguageFile DescribeLanguageFile(const std::filesystem::path& path, TIniLoadResult& loaded) {
  TLanguageFile file;
  file.Path = path.string();
  // loaded keeps the parsed file, so ReadLanguageFile builds its tables without reading the file
  // again.
  loaded = LoadLanguageIni(path);
  FillInfo(file, loaded.ini);
  file.Warning = std::move(loaded.warning);
  return file;
}

TLanguageFile ReadLanguageInfo(const std::filesystem::path& path) {
  TIniLoadResult loaded;
  return DescribeLanguageFile(path, loaded);
}

TLanguageFile ReadLanguageFile(const std::filesystem::path& path) {
  TIniLoadResult loaded;
  TLanguageFile file = DescribeLanguageFile(path, loaded);

  // texts starts as a full copy of the defaults, so keys that the file lacks or that are refused
  // keep their default text.
  const auto defaults = BuildDefaultTexts();
  auto texts = std::make_shared<TextTable>(*defaults);
  auto forms = std::make_shared<FormTextTable>();
  // Both sections are handled alike, so a text key may stand in [Forms] and a form key in
  // [Common].
  for (const char* section : {"Common", "Forms"}) {
    for (const auto& key : loaded.ini.Keys(section)) {
      std::string value = ExpandLineBreaks(loaded.ini.ReadString(section, key));
      const std::string upper = TextKey(key);
      // A key that is neither a default text key nor a form key is ignored.
      if (const auto def = defaults->find(upper); def != defaults->end()) {
        // A value whose placeholders differ from the default's is listed in Refused under the
        // file's spelling of the key, and the default stays.
        if (!SamePlaceholders(def->second, value)) {
          file.Refused.push_back(key);
          continue;
        }
        (*texts)[upper] = std::move(value);
      } else if (const TFormKey* formKey = FindFormKey(key)) {
        (*forms)[TextKey(formKey->Key)] = std::move(value);
      }
    }
  }
  file.Texts = std::move(texts);
  file.FormTexts = std::move(forms);
  return file;
}

void UseLanguageTables(const TLanguageFile& file) {
  SetTexts(file.Texts);
  SetFormTexts(file.FormTexts);
}

bool RecordLanguagePath(const std::string& path) {
  return platform::RegSetString(platform::Hive::CurrentUser, kSettingsKey, kLanguageValue, path);
}

std::filesystem::path LanguageFolder() { return platform::FindProgramData("lang"); }

std::vector<std::filesystem::path> ListLanguageFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return files;
  // An error while listing ends the loop, leaving the files found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The default language file is left out, as are names not ending in .lang and entries that are
    // not regular files.
    if (name == kDefaultLanguageFile || !EndsWithLang(name)) continue;
    if (!it->is_regular_file(ec)) continue;
    files.push_back(it->path());
  }
  // Sorting by path makes the list order independent of the order the directory gives.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace qv
