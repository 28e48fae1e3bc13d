// TPreferencesSide binds the preferences subsystem to the main window: it owns the subsystem's parts and wires them in.
//
// The main window's options side: the language toolbar and language switching, the options dialog
// with its commands, and the column-tuning dialog.
#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace qv {

class TMainForm;
class TLangPanel;
class TPreferencesForm;
class TTuneColumnDialog;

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
  TPreferencesForm& PreferencesForm() { return *preferencesForm_; }
  TTuneColumnDialog& TuneColumnDialog() { return *tuneColumnDialog_; }

  // The options command: the dialog on the main window's settings, then the result applied.
  void PreferencesActionExecute();
  // The column command on the download list shown (the URL list on its page, else the file list).
  void TuneColumnsActionExecute();

 private:
  void RefreshComposedTexts();

  TMainForm& form_;
  TLangPanel* langPanel_;  // owned by the main window
  std::unique_ptr<TPreferencesForm> preferencesForm_;
  std::unique_ptr<TTuneColumnDialog> tuneColumnDialog_;
};

}  // namespace qv
