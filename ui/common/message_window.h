// A platform window whose messages go to handlers bound by message number. The main window receives
// the loader's messages through one, and the hidden application window (the one other programs find
// by its title) is another. Handlers run on the user-interface thread; whatever a handler throws is
// shown by the application's error display and never reaches the message loop.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "platform/window.h"

namespace qv {

class TMessageWindow {
 public:
  using Handler = std::function<platform::LRESULT(platform::WPARAM wParam, platform::LPARAM lParam)>;
  // Sees every message that has no handler of its own; answers whether it handled it.
  using Fallback = std::function<bool(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam)>;

  // A non-empty title makes the window findable by other processes.
  explicit TMessageWindow(const std::string& title = {});
  ~TMessageWindow();
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;

  platform::HWND Handle() const { return handle_; }

  // One handler per message number; binding again replaces it, an empty handler unbinds.
  // `resultOnError` is the answer a sender gets when the handler throws.
  void Bind(platform::UINT msg, Handler handler, platform::LRESULT resultOnError = 0);
  void SetFallback(Fallback fallback) { fallback_ = std::move(fallback); }

 private:
  platform::LRESULT Dispatch(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);

  platform::HWND handle_ = 0;
  struct Binding {
    Handler handler;
    platform::LRESULT resultOnError = 0;
  };
  std::unordered_map<platform::UINT, Binding> handlers_;
  Fallback fallback_;
};

}  // namespace qv
