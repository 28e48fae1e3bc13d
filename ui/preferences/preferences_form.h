// The options dialog: eight category pages editing a copy of the settings, validated field by field
// on OK (the first failing field gets the message, its page and the focus) and written back only then.
// Cancel changes nothing. The Plugins page's switches act at once (plugins_page.h).
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/profile/preferences.h"
#include "ui/preferences/preferences_edit.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTreeView;

namespace qv {

class TTuneColumns;
class TUpDown;
class TPluginsPage;

class TPreferencesForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPreferencesForm(QWidget* parent);
  ~TPreferencesForm() override;

  // Shows the dialog on a copy of `settings` with the two download lists for the columns page; true
  // on OK, and then `settings` holds the edited values (the lists and the language changed already).
  bool Execute(TPreferences& settings, QTreeView* urlList, QTreeView* fileList);

  // Applies a language file (the program folder's "lang" + file name); set by the owner.
  std::function<void(const std::string& fileName)> ApplyLanguage;
  // Asks whether a missing folder is to be created; replaceable in tests.
  std::function<bool(const std::string& folder)> AskCreateFolder;
  // Shows a validation failure; replaceable in tests (the application's error box by default).
  std::function<void(const std::string& message)> ShowError;

  // The controls' values, and filling them (for tests and Execute).
  TPreferencesFields Fields() const;
  void FillControls(const TPreferences& settings);
  // OK: validates; on success the dialog closes with OK.
  void OkBtnClick();
  void SelectCategory(int index);
  int SelectedCategory() const;
  TTuneColumns* UrlColumns() const { return urlColumns_; }
  TTuneColumns* FileColumns() const { return fileColumns_; }
  TPluginsPage* Plugins() const { return plugins_.get(); }
  const TPreferences& Edited() const { return edited_; }
  QWidget* FieldWidget(TPreferencesField field) const;
  void FillLanguageList(const std::string& current);
  std::vector<std::string> LanguageNames() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildPages();
  void UpdateProxyControls();
  void SelectFolderClick();
  void ShowInvalidField(TPreferencesField field);

  QListWidget* categoryList_;
  QStackedWidget* pages_;
  std::vector<QGroupBox*> groups_;
  // Download
  QLineEdit* folder_;
  QPushButton* selectFolder_;
  QLineEdit* threadPerFile_;
  TUpDown* threadPerFileUpDown_;
  QLineEdit* maxDownloadFiles_;
  TUpDown* maxDownloadFilesUpDown_;
  QLineEdit* segmentSize_;
  // Network
  QCheckBox* useProxy_;
  QLineEdit* proxyNode_;
  QLineEdit* proxyPort_;
  QComboBox* proxyType_;
  QCheckBox* proxyAuthorization_;
  QLineEdit* proxyUser_;
  QLineEdit* proxyPassword_;
  std::vector<QWidget*> proxyControls_, proxyCredentialControls_;
  // GUI
  QCheckBox* showIndicator_;
  QSlider* transparency_;
  bool transparencyMoved_ = false;
  QCheckBox* bigIcon_;
  QCheckBox* integrationWithIe_;
  // Behavior
  QRadioButton* clipboardNothing_;
  QRadioButton* clipboardDialog_;
  QRadioButton* clipboardPaste_;
  QCheckBox* clipboardOneLink_;
  QCheckBox* extendedAddMode_;
  QCheckBox* noMessageInTray_;
  // Languages
  QListWidget* langList_;
  std::vector<std::pair<std::string, std::string>> languages_;  // (name, full path), sorted by name
  // Columns
  TTuneColumns* urlColumns_;
  TTuneColumns* fileColumns_;
  // Ftp Upload
  QLineEdit* ftpPassword_;
  QLineEdit* ftpThreads_;
  TUpDown* ftpThreadsUpDown_;
  QCheckBox* ftpSafeMode_;
  // Plugins
  std::unique_ptr<TPluginsPage> plugins_;

  QPushButton* okBtn_;
  QPushButton* cancelBtn_;
  TPreferences incoming_;
  TPreferences edited_;
};

// HKCU "Software\Quarvel\Qv Manager\Settings" DisableExtension: the Explorer menu item is on unless the
// value exists and is not 0. Writing gives false when the key cannot be written.
bool ReadIntegrationWithIe();
bool WriteIntegrationWithIe(bool on);

}  // namespace qv
