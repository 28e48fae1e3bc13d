#include "ui/common/qv_application.h"

#include <QMessageBox>

#include "engine/log/log.h"
#include "ui/app/single_instance.h"

namespace qv {
namespace {

TErrorDisplay& Display() {
  static TErrorDisplay display;
  return display;
}

void Show(const std::string& message) {
  try {
    if (Display()) {
      Display()(message);
      return;
    }
    QMessageBox::critical(nullptr, QString::fromStdString(ApplicationTitle()), QString::fromStdString(message));
  } catch (...) {
  }
}

}  // namespace

TQvApplication::TQvApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQvApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowApplicationError("Unknown error");
  }
  return false;
}

void SetErrorDisplay(TErrorDisplay display) { Display() = std::move(display); }

void ShowApplicationError(const std::string& message) {
  try {
    Log(LOG_EXCEPT, "Application", message);
  } catch (...) {
  }
  Show(message);
}

void ShowException(const std::exception& e) {
  try {
    LogException("Application", e);
  } catch (...) {
  }
  Show(e.what());
}

}  // namespace qv
