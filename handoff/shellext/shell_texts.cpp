/*
 * Holds the extension's texts as one shared set that is never changed after it is made. Make cuts
 * each text to 255 code points and builds the UTF-16 forms of the two menu texts. LoadShellTexts
 * lays a language file's [IeIntegration] keys over the defaults. The current set is swapped under
 * a mutex, so each reader keeps whichever set it took.
 */
#include "handoff/shellext/shell_texts.h"

#include <mutex>

#include "engine/core/ini_file.h"
#include "handoff/linkbatch/utf.h"

namespace qv::shellext {
namespace {

constexpr const char* kSection = "IeIntegration";
constexpr std::size_t kMaxMessageChars = 1023;

// The first `chars` code points of well-formed UTF-8.
std::string CutUtf8(const std::string& text, std::size_t chars) {
  std::size_t pos = 0;
  // Each round skips one lead byte and its continuation bytes (10xxxxxx), so a character is never
  // split; for "aé" cut to 1, the loop stops at pos 1.
  for (std::size_t n = 0; pos < text.size() && n < chars; ++n) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return text.substr(0, pos);
}

std::u16string Wide(const std::string& text) {
  // Text that fails to convert becomes empty. The cut to 255 UTF-16 units can still be needed
  // after the 255-code-point cut, because a character outside the BMP takes two units.
  auto wide = handoff::Utf8ToUtf16(text).value_or(u"");
  if (wide.size() > kMaxShellTextChars) {
    wide.resize(kMaxShellTextChars);
    // Never end on the first half of a surrogate pair.
    if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
  }
  return wide;
}

std::shared_ptr<const TShellTexts> Make(std::string commandString, std::string menuText, std::string errorText,
                                        std::string notRunning) {
  auto texts = std::make_shared<TShellTexts>();
  texts->CommandString = CutUtf8(commandString, kMaxShellTextChars);
  texts->MenuText = CutUtf8(menuText, kMaxShellTextChars);
  texts->ErrorText = CutUtf8(errorText, kMaxShellTextChars);
  texts->NotRunning = CutUtf8(notRunning, kMaxShellTextChars);
  texts->CommandStringW = Wide(texts->CommandString);
  texts->MenuTextW = Wide(texts->MenuText);
  return texts;
}

std::mutex currentLock;
std::shared_ptr<const TShellTexts>& CurrentSlot() {
  // A function-local static is made on first use, so the defaults exist before any caller reads or
  // replaces the slot; the mutex guards only the copy of the pointer, not the texts.
  static std::shared_ptr<const TShellTexts> current = DefaultShellTexts();
  return current;
}

}  // namespace

std::shared_ptr<const TShellTexts> DefaultShellTexts() {
  static const std::shared_ptr<const TShellTexts> defaults =
      Make("Add selected files in the upload queue in QV Manager application", "Add to QV Manager",
           "Error # %d in PassFiles().", "QV manager is not running. Please, start.");
  return defaults;
}

std::shared_ptr<const TShellTexts> LoadShellTexts(const std::string& languageFile) {
  const TIniLoadResult loaded = LoadIniFile(languageFile);
  const auto defaults = DefaultShellTexts();
  const TIniFile& ini = loaded.ini;
  return Make(ini.ReadString(kSection, "CommandString", defaults->CommandString),
              ini.ReadString(kSection, "MenuText", defaults->MenuText),
              ini.ReadString(kSection, "ErrorText", defaults->ErrorText),
              ini.ReadString(kSection, "QvManaferNotRunning", defaults->NotRunning));
}

std::shared_ptr<const TShellTexts> CurrentShellTexts() {
  std::lock_guard guard(currentLock);
  return CurrentSlot();
}

void SetCurrentShellTexts(std::shared_ptr<const TShellTexts> texts) {
  std::lock_guard guard(currentLock);
  CurrentSlot() = std::move(texts);
}

std::string FormatErrorText(const std::string& text, int code) {
  const std::string number = std::to_string(code);
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    // Only the exact pair "%d" is replaced, and "%s" or a lone "%" is copied unchanged; "Error #
    // %d" with code 7 gives "Error # 7".
    if (text.compare(pos, 2, "%d") == 0) {
      out += number;
      pos += 2;
    } else {
      out += text[pos++];
    }
  }
  return CutUtf8(out, kMaxMessageChars);
}

}  // namespace qv::shellext
