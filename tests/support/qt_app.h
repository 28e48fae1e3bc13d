// The application object of a test program that shows widgets: Qt on the offscreen platform, so the
// tests need no display, with its modal dialogs guarded (support/qt/dialog_guard.h).
#pragma once

#include <QApplication>
#include <QByteArray>
#include <memory>
#include <string>

#include "support/qt/dialog_guard.h"

namespace qvtest {

// A new offscreen application (QApplication or a class made from it) named `name`.
template <class TApp = QApplication>
std::unique_ptr<TApp> MakeOffscreenApp(const char* name) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt keeps argc and argv for the application's life: they live as long as the program.
  static int argc = 1;
  static std::string programName;
  static char* argv[] = {nullptr, nullptr};
  programName = name;
  argc = 1;
  argv[0] = programName.data();
  auto app = std::make_unique<TApp>(argc, argv);
  GuardDialogs(*app);
  return app;
}

// The program's one offscreen application, made on first use and kept to the end of the program.
template <class TApp = QApplication>
TApp& OffscreenApp(const char* name) {
  static TApp* app = MakeOffscreenApp<TApp>(name).release();
  return *app;
}

}  // namespace qvtest
