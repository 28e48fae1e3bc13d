// The paste dialog: the pasted text, the service links found in it (one ticked row per file
// identifier: ID, Type, URL), a comment, the download folder and "download immediately".
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "engine/service/link_search.h"
#include "ui/intake/simple_add_link_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTreeWidget;

namespace qv {

class TPasteDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TPasteDialog(QWidget* parent = nullptr);

  // On Ok, `folder` is the chosen folder and `links` the URLs of the ticked rows in row order.
  TAddDialogResult Execute(const std::string& html, std::string& folder, bool fromMonitor,
                           std::vector<std::string>& links, const std::string& text);
  // The same search without showing anything (and without touching the dialog): every link found.
  static void ExtractLinks(const std::string& html, std::vector<std::string>& links, const std::string& text);
  bool DownloadImmediately() const;
  std::string UserComment() const;
  std::string MemoText() const;
  // The rows as shown.
  const std::vector<TFoundLink>& Rows() const { return rows_; }
  bool IsRowChecked(int row) const;
  void SetRowChecked(int row, bool checked);

  TAddDialogHooks Hooks;

  QPlainTextEdit* TextMemo = nullptr;
  QTreeWidget* LinkList = nullptr;
  QPlainTextEdit* UserCommentMemo = nullptr;
  QCheckBox* DownloadImmediatelyCheck = nullptr;
  QComboBox* DownloadFolderCombo = nullptr;
  QPushButton* SelectFolder = nullptr;
  QPushButton* DownloadBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* ToSimpleBtn = nullptr;
  QStatusBar* StatusBar = nullptr;

  static constexpr int kSwitchResult = 2;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Adds a row for a service link not shown yet; `fromText` marks rows found in the Text box.
  void AddFoundLink(const std::string& link, std::string_view kind, bool fromText = false);
  void RemoveRow(int row);
  void LinkListChange();
  void TextMemoChange();
  void DownloadBtnClick();
  void SelectFolderClick();
  TAddDialogResult ShowAndCollect(std::vector<std::string>& links, std::string& folder);

  std::vector<TFoundLink> rows_;
  // Per row: found in the Text box, so it follows what the box holds now.
  std::vector<bool> fromText_;
};

}  // namespace qv
