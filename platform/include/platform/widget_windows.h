// Which Qt widget shows a window handle (target platform_qt): a plug-in's form and the host that embeds
// it meet through the handles their site interfaces pass, and find each other's widgets here.
#pragma once

#include "platform/window.h"

class QWidget;

namespace platform {

// Records that `widget` shows `window`; a null widget forgets the window.
void SetWindowWidget(HWND window, QWidget* widget);
QWidget* WindowWidget(HWND window);  // nullptr when none was recorded

}  // namespace platform
