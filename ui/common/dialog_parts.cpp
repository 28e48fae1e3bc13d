/*
 * Builds the repeated dialog parts. The buttons get their parent widget, while the returned
 * layouts have none, so the caller must add them to a layout of its own. The button signals are
 * connected with the dialog or parent as context, so the connections end when it is destroyed.
 */
#include "ui/common/dialog_parts.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include "ui/common/qt_text.h"

namespace qv {

TOkCancel MakeOkCancel(QDialog* dialog, std::function<void()> onOk) {
  TOkCancel buttons;
  buttons.Ok = new QPushButton(dialog);
  buttons.Ok->setObjectName("OK");
  buttons.Ok->setDefault(true);
  buttons.Cancel = new QPushButton(dialog);
  buttons.Cancel->setObjectName("Cancel");
  // With a callback, OK does not accept by itself; the callback must close the dialog if it wants
  // to.
  if (onOk)
    QObject::connect(buttons.Ok, &QPushButton::clicked, dialog, [onOk = std::move(onOk)] { onOk(); });
  else
    QObject::connect(buttons.Ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(buttons.Cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return buttons;
}

TOkCancelRow MakeOkCancelRow(QDialog* dialog, std::function<void()> onOk) {
  TOkCancelRow row;
  // Fills the base part of the row with the buttons, then adds the layout.
  static_cast<TOkCancel&>(row) = MakeOkCancel(dialog, std::move(onOk));
  row.Layout = new QHBoxLayout;
  row.Layout->addStretch(1);
  row.Layout->addWidget(row.Ok);
  row.Layout->addWidget(row.Cancel);
  return row;
}

TFolderRow MakeFolderRow(QWidget* parent, QWidget* field, std::function<void()> selectFolder) {
  TFolderRow row;
  row.SelectFolder = new QPushButton("...", parent);
  row.SelectFolder->setObjectName("SelectFolder");
  row.Layout = new QHBoxLayout;
  // The stretch factor 1 gives the field all spare width.
  row.Layout->addWidget(field, 1);
  row.Layout->addWidget(row.SelectFolder);
  QObject::connect(row.SelectFolder, &QPushButton::clicked, parent,
                   [selectFolder = std::move(selectFolder)] { selectFolder(); });
  return row;
}

std::string ChooseFolder(QWidget* parent, const std::string& title, const std::string& folder) {
  // Converts the empty QString of a cancelled dialog to an empty string.
  return S(QFileDialog::getExistingDirectory(parent, Q(title), Q(folder)));
}

}  // namespace qv
