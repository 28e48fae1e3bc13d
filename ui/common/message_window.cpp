/*
 * Owns one platform window whose messages all go to Dispatch. Dispatch looks up the binding for
 * the message number and runs it inside Guarded; a number with no binding goes to the fallback
 * function instead.
 */
#include "ui/common/message_window.h"

#include "ui/common/error_display.h"

namespace qv {

TMessageWindow::TMessageWindow(const std::string& title) {
  // The callback captures this, so the object must keep its address for as long as the window
  // exists, which is why copying is deleted.
  handle_ = platform::CreateWindow(
      [this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) { return Dispatch(msg, w, l); }, title);
}

TMessageWindow::~TMessageWindow() {
  if (handle_) platform::DestroyWindow(handle_);
}

void TMessageWindow::Bind(platform::UINT msg, Handler handler, platform::LRESULT resultOnError) {
  if (handler)
    handlers_[msg] = Binding{std::move(handler), resultOnError};
  else
    handlers_.erase(msg);
}

platform::LRESULT TMessageWindow::Dispatch(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  platform::LRESULT result = 0;
  // Copies: a handler may run a nested loop in which handlers are bound or replaced.
  if (auto it = handlers_.find(msg); it != handlers_.end()) {
    Binding binding = it->second;
    // Set before the call, so a handler that throws leaves the sender with resultOnError.
    result = binding.resultOnError;
    Guarded([&] { result = binding.handler(wParam, lParam); });
  } else if (fallback_) {
    Fallback fallback = fallback_;
    Guarded([&] { fallback(msg, wParam, lParam); });
  }
  return result;
}

}  // namespace qv
