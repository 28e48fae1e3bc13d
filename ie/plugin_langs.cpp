/*
 * Holds the component's 23 built-in English texts and turns language files into lookup tables for
 * one process-wide manager. ReadLanguageFile strips a UTF-8 byte order mark, reads the charset
 * from [info], decodes bytes that are not UTF-8 through that charset's code page, and lower-cases
 * every [ie] key. The manager loads all such files once, in its constructor, and makes the first
 * readable one by file name current. GetText looks a text up by its identifier's name in the
 * current language and expands "#13"; FillTextTemplate fills "%s" afterwards. The manager's
 * accessors take lock_ around the language list and the current language.
 */
#include "ie/plugin_langs.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/codepage.h"
#include "engine/core/ini_file.h"
#include "engine/core/text_ops.h"
#include "ie/ie_ids.h"
#include "ie/ie_module.h"
#include "platform/env.h"
#include "platform/guid.h"
#include "platform/registry.h"

namespace qv::ie {
namespace {

// One table row: the identifier's key name as written in [ie], and its English default.
struct TEntry {
  const char* name;
  const char* text;
};
// Indexed by TLangString, so the rows must stay in the enum's order; sizing by lsCount makes a
// surplus row fail to compile.
constexpr TEntry kTexts[lsCount] = {
    {"lsDownAll", "Download all"},
    {"lsDontHighlightThisDomen", "Do not highlight links on this domain"},
    {"lsOptions", "Options..."},
    {"lsAbout", "About..."},
    {"lsHLDownAll", "Download all with QV Manager"},
    {"lsHLDownThis", "Download this with QV Manager"},
    {"lsOptionsCaption", "Quarvel plugin options"},
    {"lsUnhighlightDomens", "Unhighlighted domains:"},
    {"lsAdd", "Add"},
    {"lsRemove", "Delete"},
    {"lsLanguage", "Plugin language:"},
    {"lsAboutText", "Quarvel extension#13Version %s"},
    {"lsMesOptionsAlreadyOpened", "Options form is already opened!"},
    {"lsMesHostAlreadyInList", "The ignore list already contains the host of the current page."},
    {"lsMesHostAdded", "The host %s has been added to ignore list. To remove highlight refresh the page."},
    {"lsMesNoLinks", "There are no quarvel links on this page."},
    {"lsMesLangAfterRestart", "Language settings will be fully applied after restart of IE"},
    {"lsDDlgCanDownAll",
     "You have pressed the quarvel link now. This link will be added to QV manager application. To add all quarvel "
     "link on a page press quarvel button in the Firefox toolbar or press the button before link."},
    {"lsDDlgDontShowAgain", "Do not show again"},
    {"lsDDlgLblDown", "Download Links:"},
    {"lsDDlgBtnAll", "All"},
    {"lsDDlgBtnThis", "This"},
    {"lsDDlgBtnCancel", "Cancel"},
};

// The search resumes after the inserted text, so a replacement that contains `from` is not
// rescanned: "a%sb" with to "x%s" gives "ax%sb" instead of looping forever.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// Checks only the lead-byte ranges and that each lead byte is followed by the right number of
// 10xxxxxx continuation bytes; pure ASCII passes, so such a file is used as is.
bool IsUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      n = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 3;
    else
      return false;
    // A sequence cut short by the end of the string fails: for the lone byte C3, i + 1 >= 1.
    if (n > 0 && i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

// An identifier outside 0..lsCount-1 gives an empty string instead of reading past the table.
const char* LangStringName(TLangString id) { return id >= 0 && id < lsCount ? kTexts[id].name : ""; }
const char* DefaultLangText(TLangString id) { return id >= 0 && id < lsCount ? kTexts[id].text : ""; }

// Returns null only when the file cannot be opened; any readable file yields a language, named
// "N/A" and without texts when it has no such sections.
std::shared_ptr<TBrenmorIE_Lang> ReadLanguageFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return nullptr;
  std::ostringstream raw;
  raw << f.rdbuf();
  std::string bytes = raw.str();
  // rfind with position 0 tests only the prefix, so only a byte order mark at the very start is
  // dropped.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  auto lang = std::make_shared<TBrenmorIE_Lang>();
  // [info] is plain ASCII in every file, so the charset can be read before the text is decoded.
  const int charset = qv::TIniFile::Parse(bytes).ReadInteger("info", "charset", kDefaultCharset);
  // A charset outside 0..255 leaves kDefaultCharset in place.
  if (charset >= 0 && charset <= 255) lang->charset = static_cast<std::uint8_t>(charset);
  // Our own files are UTF-8; a file in the charset's code page is decoded by it.
  const std::string text =
      IsUtf8(bytes) ? bytes : qv::DecodeCodepage(bytes, qv::CodepageForCharset(lang->charset).value_or(1252)).text;
  // The second parse reads the decoded text; when the bytes were already UTF-8 the same bytes are
  // simply parsed again.
  const qv::TIniFile ini = qv::TIniFile::Parse(text);
  lang->name = ini.ReadString("info", "name", "N/A");
  // Keys are lower-cased so GetText finds them whatever case the file uses; std::map::emplace
  // keeps the first of two keys that differ only in case.
  for (const auto& key : ini.Keys("ie")) lang->texts.emplace(Lower(key), ini.ReadString("ie", key));
  return lang;
}

std::string FillTextTemplate(const std::string& text, const std::string& value) {
  return ReplaceAll(text, "%s", value);
}

TBrenmorIE_LangManager::TBrenmorIE_LangManager(std::string folder) : folder_(std::move(folder)) { LoadLanguages(); }

void TBrenmorIE_LangManager::LoadLanguages() {
  std::vector<std::string> paths;
  std::error_code ec;
  // Errors go into ec instead of being thrown, so a missing or unreadable folder just yields no
  // paths.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    if (entry.is_directory(ec)) continue;
    const std::string name = entry.path().filename().string();
    // The ".lang" suffix matches in any case; a name shorter than five characters cannot carry it.
    if (name.size() < 5 || Lower(name.substr(name.size() - 5)) != ".lang") continue;
    paths.push_back(entry.path().string());
  }
  // With no candidate file the manager keeps no language and no current language, so GetText falls
  // back to the English defaults.
  if (paths.empty()) return;
  std::sort(paths.begin(), paths.end());  // the first file found is the first by name, on every system
  // The lock is taken only for the update, after the directory scan.
  std::lock_guard g(lock_);
  languages_.clear();
  for (const auto& path : paths) {
    // default.lang is skipped whatever the case of its name.
    if (Lower(std::filesystem::path(path).filename().string()) == "default.lang") continue;
    auto lang = ReadLanguageFile(path);
    // A file that cannot be opened is left out of the list.
    if (!lang) continue;
    // Only the first readable file becomes current, under its [info] name; later files never
    // replace it here.
    if (currentName_.empty()) {
      currentName_ = lang->name;
      current_ = lang;
    }
    languages_.push_back(lang);
  }
}

// With a current language, a key missing from its file gives an empty text, not the English
// default; the lookup key is the identifier's name lower-cased to match ReadLanguageFile.
std::string TBrenmorIE_LangManager::GetText(TLangString id) const {
  std::string text;
  {
    std::lock_guard g(lock_);
    if (current_) {
      auto it = current_->texts.find(Lower(LangStringName(id)));
      if (it != current_->texts.end()) text = it->second;
    } else {
      text = DefaultLangText(id);
    }
  }
  // Runs after the lock is released: "Quarvel extension#13Version %s" becomes "Quarvel extension",
  // CR LF, "Version %s".
  return ReplaceAll(text, "#13", "\r\n");
}

std::uint8_t TBrenmorIE_LangManager::GetCharset() const {
  std::lock_guard g(lock_);
  // Without a current language the default charset is reported.
  return current_ ? current_->charset : kDefaultCharset;
}

void TBrenmorIE_LangManager::SetCurrentLanguage(const std::string& name) {
  {
    std::lock_guard g(lock_);
    // The early return compares exactly, while the search below ignores case, so a name that
    // differs from the current one only in case is looked up again.
    if (name.empty() || name == currentName_) return;
    auto it = std::find_if(languages_.begin(), languages_.end(),
                           [&](const auto& l) { return Lower(l->name) == Lower(name); });
    if (it == languages_.end()) return;
    current_ = *it;
    // The requested spelling is stored, not the file's own name.
    currentName_ = name;
  }
  // Called after the lock is released, because UpdateButtonText reaches GetText, which takes the
  // same non-recursive std::mutex.
  UpdateButtonText();
}

std::string TBrenmorIE_LangManager::CurrentName() const {
  std::lock_guard g(lock_);
  return currentName_;
}

std::vector<std::string> TBrenmorIE_LangManager::LanguageNames() const {
  std::lock_guard g(lock_);
  std::vector<std::string> names;
  for (const auto& l : languages_) names.push_back(l->name);
  return names;
}

void TBrenmorIE_LangManager::UpdateButtonText() const {
  const std::string key =
      std::string("Software\\Microsoft\\Internet Explorer\\Extensions\\") + platform::GuidToString(CLASS_Ostrel_IE_ToolBtn);
  try {
    // Writes the current lsHLDownAll text under the button's extension key in the local-machine
    // hive.
    platform::RegSetString(platform::Hive::LocalMachine, key, "ButtonText", GetText(lsHLDownAll));
  } catch (...) {
    // without rights to the key the button keeps its text
  }
}

// Made once, with thread-safe static initialization, and never deleted, so it stays usable for as
// long as the process runs.
TBrenmorIE_LangManager& GetLangManager() {
  static TBrenmorIE_LangManager* manager =
      new TBrenmorIE_LangManager(platform::FindComponentData(ComponentFolder(), "lang", kComponentDataFolder));
  return *manager;
}

std::string LangText(TLangString id) { return GetLangManager().GetText(id); }

}  // namespace qv::ie
