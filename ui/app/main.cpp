// The program block of QV Manager.
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/core/closing_flag.h"
#include "engine/service/curl.h"
#include "engine/log/log.h"
#include "platform/qt_bridge.h"
#include "platform/qt_messages.h"
#include "platform/usage.h"
#include "ui/app/main_form.h"
#include "ui/app/program_args.h"
#include "ui/common/qv_application.h"
#include "ui/app/single_instance.h"
#include "ui/app/start_refusal.h"
#include "ui/app/termination_signals.h"
#include "ui/preferences/plugin_switches.h"

int main(int argc, char** argv) {
  platform::QuietQtRuntimeFolderNotice();
  // Answered before Qt starts: the usage needs no display, and a running copy must not be handed the
  // switch as a file.
  if (platform::AsksForHelp(argc, argv)) {
    std::fputs(qv::kProgramUsage, stdout);
    return 0;
  }
  if (const auto refused = qv::CheckFoldersOrRefuseStart(argc, argv)) return *refused;
  qv::TQvApplication app(argc, argv);
  // The program ends when its main window closes, not when the last window is hidden (it may live
  // in the tray with no window shown).
  app.setQuitOnLastWindowClosed(false);
  qv::InitCurlGlobal();
  platform::InstallQtBridge();
  qv::LogProgramFiles();

  // The title belongs to the hidden application window; the main window's caption differs.
  qv::SetApplicationTitle(qv::kApplicationTitle);
  const std::vector<std::string> params = qv::ProgramParams(argc, argv);
  const bool showMainForm = !qv::HasMinimizeSwitch(params);

  // Every form is made once, in this order, and reused for the whole run; the main window first.
  auto mainForm = std::make_unique<qv::TMainForm>(params);
  // A second start (its parameters went to the first one), or a start refused because the single-instance
  // lock could not be taken (the reason was shown).
  if (mainForm->IsTerminating()) return qv::InstanceGuardError().empty() ? 0 : 1;

  // A close request that arrives while the start-up still shows an error box closes cleanly, with the
  // save, instead of ending the process by the signal's default action.
  qv::CloseOnTerminationSignals([form = mainForm.get()] { form->FormClose(); });
  // The start runs from the message loop: a start-up dialog then keeps the program reachable.
  QTimer::singleShot(0, mainForm.get(), [form = mainForm.get(), showMainForm] { form->RunStart(showMainForm); });
  const int exitCode = app.exec();

  const bool stuckThreads = mainForm->HasStuckThreads();
  mainForm.reset();
  qv::ReleaseInstanceMutex();
  if (stuckThreads) {
    // The profile is saved; a loader thread that ignored the closing flag must not meet the program's
    // global objects being destroyed under it.
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  return exitCode;
}
