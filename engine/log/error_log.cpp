/*
 * Keeps the table of error-category names and turns each reported error into a timestamped,
 * secret-masked TErrorEntry. The entry is posted to the window set by SetErrorLogWindow. The
 * window and the table live in heap objects that are never freed, and every report function
 * catches its own exceptions.
 */
#include "engine/log/error_log.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/core/date_time.h"
#include "engine/core/errors.h"
#include "engine/log/mask_secrets.h"
#include <vector>

namespace qv {
namespace {

struct Types {
  std::mutex lock;
  std::vector<std::string> names{"No error",     "Exception",    "cURL error",  "HTTP error",
                                 "File I/O err", "Hi level err", "Download err"};
};

Types& TheTypes() {
  static auto* t = new Types;  // never destroyed: callable until the process ends
  return *t;
}

struct ErrorWindow {
  std::atomic<platform::HWND> Window{0};
  std::atomic<platform::UINT> Message{0};
};
ErrorWindow& TheWindow() {
  static auto* w = new ErrorWindow;
  return *w;
}

}  // namespace

ErrorCategory RegisterErrorType(const std::string& name) {
  auto& t = TheTypes();
  std::lock_guard g(t.lock);
  t.names.push_back(name);
  // The first name registered after the seven built-in ones gets index 7.
  return static_cast<ErrorCategory>(t.names.size() - 1);
}

std::string ErrorTypeName(ErrorCategory category) {
  auto& t = TheTypes();
  std::lock_guard g(t.lock);
  if (category < 0 || static_cast<std::size_t>(category) >= t.names.size()) return {};
  return t.names[static_cast<std::size_t>(category)];
}

void SetErrorLogWindow(platform::HWND window, platform::UINT message) {
  auto& w = TheWindow();
  // Message is stored before Window, so a thread that sees the new window also reads the new
  // message.
  w.Message.store(message);
  w.Window.store(window);
}

void AddError(ErrorCategory category, std::string_view text) noexcept {
  auto& w = TheWindow();
  const platform::HWND window = w.Window.load();
  // Until a window is set, a report costs one atomic load and builds nothing.
  if (!window) return;
  try {
    auto entry = std::make_unique<TErrorEntry>();
    entry->Time = NowAsDateTime();
    entry->Type = category;
    entry->Text = MaskSecrets(text);
    platform::PostRecord(window, w.Message.load(), std::move(entry));
  } catch (...) {
    // An error report must never become an error of its own.
  }
}

void AddErrorFmt(ErrorCategory category, std::string_view format, const FormatArgs& args) noexcept {
  // The window is checked before formatting so that no text is built when nothing would receive
  // it. AddError checks again.
  if (!TheWindow().Window.load()) return;
  try {
    AddError(category, Format(format, args));
  } catch (...) {
  }
}

void AddException(const std::exception& e, std::string_view text) noexcept {
  if (!TheWindow().Window.load()) return;
  try {
    // The caller's text comes first, followed by the exception's class and message in parentheses.
    AddError(ERR_EXCEPTION, std::string(text) + " (" + ExceptionClassName(e) + ": " + e.what() + ")");
  } catch (...) {
  }
}

void AddExceptionFmt(const std::exception& e, std::string_view format, const FormatArgs& args) noexcept {
  if (!TheWindow().Window.load()) return;
  try {
    AddException(e, Format(format, args));
  } catch (...) {
  }
}

}  // namespace qv
