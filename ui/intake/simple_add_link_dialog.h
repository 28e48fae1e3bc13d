// The simple add-link dialog: one link, the download folder and "download immediately". Several links
// always go to the paste dialog instead; the user can switch to it (extended mode) at any time.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace qv {

// How an add dialog ended. Switch: the user asked for the other dialog; Many: several links were found
// and belong in the paste dialog; Nothing: from the clipboard monitor with no link, nothing was shown.
enum class TAddDialogResult { Ok, Cancel, Switch, Many, Nothing };

// The helpers the add dialogs share; each may be replaced (tests have nobody to press OK).
struct TAddDialogHooks {
  std::function<void(const std::string& text)> ShowError;  // an error box
  std::function<void()> Activate;                          // bring the program to the front
  // The folder browser; returns the chosen folder or "" when cancelled.
  std::function<std::string(QWidget* parent, const std::string& title, const std::string& folder)> ChooseFolder;
};

class TSimpleAddLinkDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TSimpleAddLinkDialog(QWidget* parent = nullptr);

  // On Ok, `folder` is the chosen folder and `links` holds the one link.
  TAddDialogResult Execute(const std::string& html, std::string& folder, bool fromMonitor,
                           std::vector<std::string>& links, const std::string& text);
  bool DownloadImmediately() const;

  TAddDialogHooks Hooks;

  QLineEdit* UrlEdit = nullptr;
  QComboBox* DownloadFolderCombo = nullptr;
  QPushButton* SelectFolder = nullptr;
  QCheckBox* DownloadImmediatelyCheck = nullptr;
  QPushButton* ToExtendedBtn = nullptr;
  QPushButton* AddBtn = nullptr;
  QPushButton* CloseBtn = nullptr;

  static constexpr int kSwitchResult = 2;

 private:
  void AddBtnClick();
  void SelectFolderClick();
};

// Shared by both dialogs: sets the combo's text and adds it to the list when absent.
void SetFolderCombo(QComboBox* combo, const std::string& folder);
void AddComboTextToList(QComboBox* combo);
void DefaultShowError(QWidget* parent, const std::string& text);

}  // namespace qv
