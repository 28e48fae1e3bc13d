// The application object: Qt's, plus the program's error display. An exception that reaches the event
// loop is shown to the user in a message box with its text instead of ending the program.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <string>

namespace qv {

class TQvApplication : public QApplication {
 public:
  TQvApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The application's standard error display: logs the text and shows it in a message box. Never throws.
void ShowApplicationError(const std::string& message);
void ShowException(const std::exception& e);
// Replaces the message box (tests, which have nobody to press OK); an empty display restores it.
using TErrorDisplay = std::function<void(const std::string& message)>;
void SetErrorDisplay(TErrorDisplay display);

// Runs `body`; whatever it throws goes to the error display. For handlers that the platform layer or
// Qt call, so that nothing escapes into their loop.
template <typename F>
void Guarded(F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowApplicationError("Unknown error");
  }
}

}  // namespace qv
