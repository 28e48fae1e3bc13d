// The application object: Qt's, plus the program's error display. An exception that reaches the event
// loop is shown to the user in a message box with its text instead of ending the program.
#pragma once

#include <QApplication>

#include "ui/common/error_display.h"

namespace qv {

// Making it installs the program's message boxes behind the error display and the standard boxes
// (ui/common/message_boxes.h).
class TQvApplication : public QApplication {
 public:
  TQvApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace qv
