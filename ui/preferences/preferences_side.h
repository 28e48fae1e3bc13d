// The main window's options side: the language toolbar and language switching, the options dialog
// with its commands, and the column-tuning dialog.
#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <string>

namespace qv {

class TMainForm;
class TLangPanel;

class TPreferencesSide : public QObject {
  Q_OBJECT
 public:
  explicit TPreferencesSide(TMainForm& form);
  ~TPreferencesSide() override;

  // Start-up: the built-in texts on every form and the language toolbar.
  void LoadLanguageTables();
  // Start-up: the language file of the setting Language (its file name, in the "lang" folder).
  void ApplyStartLanguage();
  // Applies a language file and refreshes what the main window composes from texts.
  void SwitchLanguage(const std::filesystem::path& path);

  TLangPanel& LangPanel() { return *langPanel_; }

 private:
  void RefreshComposedTexts();

  TMainForm& form_;
  TLangPanel* langPanel_;  // owned by the main window
};

}  // namespace qv
