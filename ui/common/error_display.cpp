/*
 * Logs a message or an exception's text, then passes the text to the replacement display if one is
 * set, else to the installed box. Each step swallows whatever it throws, so the callers, including
 * the noexcept Guarded, never throw.
 */
#include "ui/common/error_display.h"

#include "engine/log/log.h"

namespace qv {
namespace {

TErrorDisplay& Display() {
  static TErrorDisplay display;
  return display;
}

TErrorDisplay& Box() {
  static TErrorDisplay box;
  return box;
}

void Show(const std::string& message) {
  try {
    if (Display())
      Display()(message);
    else if (Box())
      Box()(message);
  } catch (...) {
  }
}

}  // namespace

void SetErrorDisplay(TErrorDisplay display) { Display() = std::move(display); }

void SetErrorBox(TErrorDisplay box) { Box() = std::move(box); }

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
