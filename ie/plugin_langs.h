// The component's texts: 23 identifiers with English defaults, replaced by the language files
// "lang/*.lang" beside the component's file ([info] name and charset, [ie] one key per identifier).
// One manager per process loads the files on first use and knows the current language.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv::ie {

enum TLangString : int {
  lsDownAll,
  lsDontHighlightThisDomen,
  lsOptions,
  lsAbout,
  lsHLDownAll,
  lsHLDownThis,
  lsOptionsCaption,
  lsUnhighlightDomens,
  lsAdd,
  lsRemove,
  lsLanguage,
  lsAboutText,
  lsMesOptionsAlreadyOpened,
  lsMesHostAlreadyInList,
  lsMesHostAdded,
  lsMesNoLinks,
  lsMesLangAfterRestart,
  lsDDlgCanDownAll,
  lsDDlgDontShowAgain,
  lsDDlgLblDown,
  lsDDlgBtnAll,
  lsDDlgBtnThis,
  lsDDlgBtnCancel,
  lsCount
};

const char* LangStringName(TLangString id);     // "lsDownAll", the key in [ie]
const char* DefaultLangText(TLangString id);    // the built-in English text, "#13" kept

inline constexpr std::uint8_t kDefaultCharset = 204;

// One language file: its [ie] pairs (keys compared without regard to case), charset and name.
struct TBrenmorIE_Lang {
  std::string name = "N/A";
  std::uint8_t charset = kDefaultCharset;
  std::map<std::string, std::string> texts;  // key lower-cased -> UTF-8 text
};

class TBrenmorIE_LangManager {
 public:
  // Loads every "*.lang" of `folder` in file-name order, except "default.lang".
  explicit TBrenmorIE_LangManager(std::string folder);

  // The current language's text (empty when its file lacks the key), or the English default without a
  // current language; every "#13" becomes CR LF.
  std::string GetText(TLangString id) const;
  std::uint8_t GetCharset() const;
  // Makes the language named `name` (any case) current; nothing for an empty name, the current name, or
  // a name no file carries. A change rewrites the command-bar button's text in the registry.
  void SetCurrentLanguage(const std::string& name);
  std::string CurrentName() const;
  std::vector<std::string> LanguageNames() const;

 private:
  void LoadLanguages();
  void UpdateButtonText() const;

  std::string folder_;
  mutable std::mutex lock_;  // the manager is shared by the browser threads of a process
  std::vector<std::shared_ptr<TBrenmorIE_Lang>> languages_;
  std::string currentName_;
  std::shared_ptr<TBrenmorIE_Lang> current_;
};

// The installed component's data folder (PREFIX/share/qv-manager/Brenmor_IE_COM).
inline constexpr const char* kComponentDataFolder = "Brenmor_IE_COM";
// The process-wide manager, made on first use from the component's "lang/" folder: beside its file, or
// in the installed tree's data folder.
TBrenmorIE_LangManager& GetLangManager();
std::string LangText(TLangString id);

// Reads one language file; nullopt-like empty name when it cannot be read. Bytes that are not UTF-8 are
// decoded by the file's charset (a Windows character-set number) through iconv.
std::shared_ptr<TBrenmorIE_Lang> ReadLanguageFile(const std::string& path);

// Replaces each "%s" of a text from a language file with `value`; nothing else in it is a directive.
std::string FillTextTemplate(const std::string& text, const std::string& value);

}  // namespace qv::ie
