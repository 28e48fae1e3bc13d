// The program's standard error display: logs the text and shows it to the user. An exception that
// reaches a handler the platform layer or Qt calls goes here instead of ending the program. Free of
// Qt: the application object installs the message box that shows the text, tests replace it.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace qv {

// Logs the text and shows it. Never throws.
void ShowApplicationError(const std::string& message);
void ShowException(const std::exception& e);

using TErrorDisplay = std::function<void(const std::string& message)>;
// Replaces the message box (tests, which have nobody to press OK); an empty display restores it.
void SetErrorDisplay(TErrorDisplay display);
// The message box itself, installed by the application object (TQvApplication). Without one the
// text is only logged.
void SetErrorBox(TErrorDisplay box);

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
