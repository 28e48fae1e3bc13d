// The Properties dialog of download items: folder, comment, link password and, for one item with
// mirror links, the mirror to download from.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "ui/commands/property_params.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace qv {

// One row of the mirror list: the text between "http://" and the first "/", and the rest.
struct TMirrorData {
  std::string Server;
  std::string Path;
};
TMirrorData MirrorOf(const std::string& link);

class TPropertyDialog : public QDialog {
 public:
  explicit TPropertyDialog(QWidget* parent = nullptr);

  // True on OK; then `params` holds the changed fields and their bits.
  bool Execute(TPropertyParams& params);

  void FillMirrors(const std::string& links, std::int32_t index);
  void UpdateMirrorColumns();

  // The controls, for tests and the language tables.
  QLineEdit* FolderEdit() const { return folderEdit_; }
  QLineEdit* PasswordEdit() const { return passwordEdit_; }
  QLineEdit* CommentEdit() const { return commentEdit_; }
  QTreeWidget* MirrorList() const { return mirrorList_; }
  QCheckBox* ExtendedInfoCheck() const { return extendedInfoCheck_; }
  QPushButton* SelectFolder() const { return selectFolder_; }
  QPushButton* OkButton() const { return ok_; }

  // The light yellow of fields whose values differ over the selected items.
  static constexpr unsigned kMixedColor = 0xFFFFB0;  // RGB of $00B0FFFF

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OKClick();
  void SelectFolderClick();

  TPropertyParams params_;
  QLineEdit* folderEdit_ = nullptr;
  QPushButton* selectFolder_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QLineEdit* commentEdit_ = nullptr;
  QLabel* mirrorsLabel_ = nullptr;
  QTreeWidget* mirrorList_ = nullptr;
  QCheckBox* extendedInfoCheck_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
