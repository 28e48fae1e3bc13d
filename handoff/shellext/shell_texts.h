// The texts of the file-manager extension: the menu item, its help text and the two messages. One set
// for the whole library, shared by every extension object; a new language file replaces the whole set
// at once, so a thread that reads them never sees a half-changed set.
#pragma once

#include <memory>
#include <string>

namespace qv::shellext {

inline constexpr std::size_t kMaxShellTextChars = 255;

struct TShellTexts {
  // Each text in UTF-8 (the 8-bit form) and in UTF-16, both cut to 255 characters.
  std::string CommandString;  // the help text of the menu item
  std::string MenuText;
  std::string ErrorText;   // result codes above 1; "%d" stands for the code
  std::string NotRunning;  // result code 1
  std::u16string CommandStringW;
  std::u16string MenuTextW;
};

// The built-in English texts.
std::shared_ptr<const TShellTexts> DefaultShellTexts();
// The texts of a language file ([IeIntegration], decoded by its [Info] Codepage); a key that is missing
// keeps its default.
std::shared_ptr<const TShellTexts> LoadShellTexts(const std::string& languageFile);

// The library's current set.
std::shared_ptr<const TShellTexts> CurrentShellTexts();
void SetCurrentShellTexts(std::shared_ptr<const TShellTexts> texts);

// The error text with every "%d" replaced by the code, cut to 1023 characters. The text comes from a
// language file, so nothing else in it is interpreted.
std::string FormatErrorText(const std::string& text, int code);

}  // namespace qv::shellext
