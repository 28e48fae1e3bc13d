// A main window made offscreen for one test, with message boxes answered by the test and helpers to
// select rows and run the event loop until something happened.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/closing_flag.h"
#include "engine/service/identity.h"
#include "platform/qt_bridge.h"
#include "support/qt_app.h"
#include "support/test_env.h"
#include "ui/download/download_side.h"
#include "ui/app/main_form.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qv_application.h"
#include "ui/app/single_instance.h"

// Fontconfig keeps its font cache for the life of the process; LeakSanitizer reports it once Qt has
// measured any text. Only this test binary's own TU includes this header.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libexpat.so\n"; }

namespace qvtest {

inline qv::TQvApplication& DailyApp(const char* name) {
  static qv::TQvApplication* app = [name] {
    UseFreshFolders();
    qv::InitIdentity();
    auto* a = MakeOffscreenApp<qv::TQvApplication>(name).release();
    a->setQuitOnLastWindowClosed(false);
    platform::InstallQtBridge();
    return a;
  }();
  return *app;
}

struct TBox {
  qv::TBoxIcon Icon;
  std::string Text;
  int Buttons;
};

class DailyForm : public testing::Test {
 protected:
  void MakeForm() {
    qv::SetClosing(false);
    // The hand-off messages' numbers, as the program's start registers them: in this test's runtime
    // folder, where the senders it starts look them up.
    qv::InitIdentity();
    qv::SetErrorDisplay([this](const std::string& m) { errors.push_back(m); });
    qv::SetMessageBoxHandler([this](qv::TBoxIcon icon, const std::string& text, int buttons) {
      boxes.push_back({icon, text, buttons});
      return answer(text, buttons);
    });
    form = std::make_unique<qv::TMainForm>(std::vector<std::string>{});
    ASSERT_FALSE(form->IsTerminating());
    // In the program the main window's timer takes the download duties over at the end of the
    // start-up; here the test is the only tick source.
    form->Downloads()->StopOwnTimer();
  }
  void TearDown() override {
    const bool programEnded = form && form->CloseFinished();
    // The main window owns its dialogs: what is still showing is named before they go.
    CloseLeftDialogs();
    form.reset();
    qv::ReleaseInstanceMutex();
    qv::SetMessageBoxHandler({});
    qv::SetErrorDisplay({});
    qv::SetClosing(false);
    if (programEnded) {
      // The program's close ends Qt's loop with exit(), here outside a running exec: Qt then ends every
      // later loop at once, a dialog's too, for the rest of the process. A short run of the application's
      // loop clears that, as the end of the program's own loop does.
      QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
      QCoreApplication::exec();
    }
  }
  qv::TDownloadSide& Side() { return *form->Downloads(); }

  // Selects the rows of a list (and only them).
  static void Select(QTreeView* view, const std::vector<int>& rows) {
    view->clearSelection();
    for (int row : rows)
      view->selectionModel()->select(view->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // Runs the event loop until `done` or the limit (generous; the condition usually holds at once).
  static bool RunUntil(const std::function<bool()>& done, int limitMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::unique_ptr<qv::TMainForm> form;
  std::vector<std::string> errors;
  std::vector<TBox> boxes;
  // The answer to a box; Yes/OK by default.
  std::function<int(const std::string&, int)> answer = [](const std::string&, int buttons) {
    return (buttons & qv::mbYes) ? qv::mbYes : qv::mbOK;
  };
};

}  // namespace qvtest
