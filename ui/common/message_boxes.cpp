#include "ui/common/message_boxes.h"

#include <QMessageBox>

#include "engine/log/log.h"
#include "ui/app/single_instance.h"

namespace qv {
namespace {

TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler;
  return handler;
}

}  // namespace

void SetMessageBoxHandler(TMessageBoxHandler handler) { Handler() = std::move(handler); }

int MessageBox(QWidget* parent, TBoxIcon icon, const std::string& text, int buttons) {
  Log(LOG_SYS, "MessageBox", text);
  if (Handler()) return Handler()(icon, text, buttons);

  QMessageBox box(parent);
  box.setWindowTitle(QString::fromStdString(ApplicationTitle()));
  box.setText(QString::fromStdString(text));
  switch (icon) {
    case TBoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case TBoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case TBoxIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case TBoxIcon::Question: box.setIcon(QMessageBox::Question); break;
  }
  QMessageBox::StandardButtons qtButtons;
  if (buttons & mbOK) qtButtons |= QMessageBox::Ok;
  if (buttons & mbCancel) qtButtons |= QMessageBox::Cancel;
  if (buttons & mbYes) qtButtons |= QMessageBox::Yes;
  if (buttons & mbNo) qtButtons |= QMessageBox::No;
  box.setStandardButtons(qtButtons);
  switch (box.exec()) {
    case QMessageBox::Ok: return mbOK;
    case QMessageBox::Yes: return mbYes;
    case QMessageBox::No: return mbNo;
    default: return (buttons & mbCancel) ? mbCancel : (buttons & mbNo) ? mbNo : mbOK;
  }
}

}  // namespace qv
