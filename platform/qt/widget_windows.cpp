/*
 * A mutex-guarded, process-wide map from window handles to Qt widgets; setting a null widget
 * removes that handle's entry.
 */
#include "platform/widget_windows.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <mutex>

namespace platform {
namespace {

std::mutex lock;
std::map<HWND, QPointer<QWidget>>& Table() {
  static auto* table = new std::map<HWND, QPointer<QWidget>>;
  return *table;
}

}  // namespace

void SetWindowWidget(HWND window, QWidget* widget) {
  std::lock_guard g(lock);
  if (widget)
    Table()[window] = widget;
  else
    Table().erase(window);
}

QWidget* WindowWidget(HWND window) {
  std::lock_guard g(lock);
  auto it = Table().find(window);
  // The QPointer becomes null once its widget is destroyed, so a stale entry yields nullptr.
  return it == Table().end() ? nullptr : it->second.data();
}

}  // namespace platform
