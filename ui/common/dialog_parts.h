// Parts that the dialogs build the same way: the OK/Cancel row and the folder row. The object names
// ("OK", "Cancel", "SelectFolder") are the ones the language tables and the tests find them by.
#pragma once

#include <functional>
#include <string>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace qv {

// OK (the default button) and Cancel, without captions: the language table gives them theirs.
// Cancel rejects the dialog; OK runs `onOk`, or accepts the dialog when there is none.
struct TOkCancel {
  QPushButton* Ok = nullptr;
  QPushButton* Cancel = nullptr;
};
TOkCancel MakeOkCancel(QDialog* dialog, std::function<void()> onOk = {});

// The same buttons at the right end of a row of their own.
struct TOkCancelRow : TOkCancel {
  QHBoxLayout* Layout = nullptr;
};
TOkCancelRow MakeOkCancelRow(QDialog* dialog, std::function<void()> onOk = {});

// The folder row: `field` (an edit or a combo box) takes the width, the "..." button beside it runs
// `selectFolder`. Made right after the field, so the button follows it in the tab order.
struct TFolderRow {
  QHBoxLayout* Layout = nullptr;
  QPushButton* SelectFolder = nullptr;
};
TFolderRow MakeFolderRow(QWidget* parent, QWidget* field, std::function<void()> selectFolder);

// The desktop's folder dialog with `title`, starting at `folder`; empty when it was cancelled.
std::string ChooseFolder(QWidget* parent, const std::string& title, const std::string& folder);

}  // namespace qv
