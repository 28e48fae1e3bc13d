/*
 * Installs the Qt message boxes behind the error display and the message-box functions when the
 * application object is made. notify catches exceptions that escape event delivery and shows them,
 * so they do not end the program.
 */
#include "ui/common/qv_application.h"

#include <QMessageBox>

#include "ui/common/application_title.h"
#include "ui/common/error_box.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

void ShowErrorBox(const std::string& message) { MakeErrorBox(message)->exec(); }

int ShowMessageBox(QWidget* parent, TBoxIcon icon, const std::string& text, int buttons) {
  QMessageBox box(parent);
  box.setWindowTitle(Q(ApplicationTitle()));
  box.setText(Q(text));
  switch (icon) {
    case TBoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case TBoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case TBoxIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case TBoxIcon::Question: box.setIcon(QMessageBox::Question); break;
  }
  // Each bit of the program's button set adds one Qt standard button; other bits are ignored.
  QMessageBox::StandardButtons qtButtons;
  if (buttons & mbOK) qtButtons |= QMessageBox::Ok;
  if (buttons & mbCancel) qtButtons |= QMessageBox::Cancel;
  if (buttons & mbYes) qtButtons |= QMessageBox::Yes;
  if (buttons & mbNo) qtButtons |= QMessageBox::No;
  if (buttons & mbRetry) qtButtons |= QMessageBox::Retry;
  box.setStandardButtons(qtButtons);
  // Cancel, and any other way of closing the box, lands in the default branch, where
  // ClosedBoxAnswer gives mbCancel if offered, else mbNo, else mbOK.
  switch (box.exec()) {
    case QMessageBox::Ok: return mbOK;
    case QMessageBox::Yes: return mbYes;
    case QMessageBox::No: return mbNo;
    case QMessageBox::Retry: return mbRetry;
    default: return ClosedBoxAnswer(buttons);
  }
}

}  // namespace

TQvApplication::TQvApplication(int& argc, char** argv) : QApplication(argc, argv) {
  SetErrorBox(ShowErrorBox);
  SetMessageBoxDisplay(ShowMessageBox);
}

bool TQvApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowApplicationError("Unknown error");
  }
  // An event whose handler threw counts as unhandled.
  return false;
}

}  // namespace qv
