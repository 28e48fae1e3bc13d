// Drains the user-interface thread's message queue inside Qt's event loop (target platform_qt).
#pragma once

namespace platform {

// Call once on the user-interface thread after QApplication exists. From then on every message queued
// for this thread (posts, sends from workers, timers) is handled by Qt's event loop, including the
// nested loops of modal dialogs.
void InstallQtBridge();

}  // namespace platform
