#include "handoff/operaoptions/options_main.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "handoff/operaoptions/options_args.h"
#include "handoff/operaoptions/options_block.h"
#include "handoff/operaoptions/options_dialog.h"
#include "handoff/operaoptions/options_texts.h"
#include "handoff/operaoptions/script_access.h"
#include "platform/qt_bridge.h"
#include "platform/sync.h"
#include "platform/usage.h"
#include "platform/window.h"

namespace qv::opera {
namespace {

constexpr const char* kUsage =
    "usage: qvmHelper_options /u:SCRIPT [/d:URL] [/l:LANGUAGE]\n"
    "       qvmHelper_options /a\n"
    "Edits the options block of the Opera user script SCRIPT (qvmHelper.js): the sites on which it shows\n"
    "no button, when the button is shown and its corner. Without /d: it shows the options dialog; with\n"
    "/d:URL it adds the URL's site to the list without a dialog. /l: ru, es or pt chooses the dialog's\n"
    "language (else English); /a shows the about box. One instance at a time: a second start brings the\n"
    "first one's dialog to the front. A script the user may not write is left unchanged.\n"
    "Exit code 0, or 255 when /u: is missing, the script cannot be read or there is no display for the dialog.\n";

// Something Qt can show windows on: a platform chosen for it, or an X or Wayland display. Without one,
// starting Qt's widgets would abort the program.
bool HaveDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// Qt starts only when something is shown, so "/d:" runs without a display.
class TLazyApplication {
 public:
  TLazyApplication(int& argc, char** argv) : argc_(argc), argv_(argv) {}
  QApplication& Get() {
    if (!app_) app_ = std::make_unique<QApplication>(argc_, argv_);
    return *app_;
  }

 private:
  int& argc_;
  char** argv_;
  std::unique_ptr<QApplication> app_;
};

// A message box, or without a display the same words on standard error.
void Box(TLazyApplication& app, QMessageBox::Icon icon, const char* title, const char* text) {
  if (!HaveDisplay()) {
    std::fprintf(stderr, "qvmHelper_options: %s: %s\n", title, text);
    return;
  }
  app.Get();
  QMessageBox box(icon, QString::fromUtf8(title), QString::fromUtf8(text), QMessageBox::Ok);
  box.exec();
}

// The running instance's dialog to the front; nothing when it shows none (it may be adding a site).
void RaiseRunningDialog() {
  if (const platform::HWND window = platform::FindWindow(kOptionsWindowName)) {
    platform::PostMessage(window, kRaiseOptionsDialog, 0, 0);
  }
}

int ShowDialog(TLazyApplication& lazy, const TOptionsArgs& args, const TOperaOptions& options) {
  if (!HaveDisplay()) {
    std::fprintf(stderr, "qvmHelper_options: no display to show the options dialog on (DISPLAY is not set)\n");
    return kOptionsExitError;
  }
  lazy.Get();
  platform::InstallQtBridge();
  TOptionsDialog dialog(OptionsTexts(args.Language), options, *args.Script);
  // The window a second start finds to bring this dialog to the front; closing it cancels the dialog.
  const platform::HWND window = platform::CreateWindow(
      [&dialog](platform::UINT msg, platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
        if (msg == kRaiseOptionsDialog) {
          dialog.showNormal();
          dialog.raise();
          dialog.activateWindow();
        } else if (msg == platform::WM_CLOSE) {
          dialog.reject();
        }
        return 0;
      },
      kOptionsWindowName);
  dialog.exec();
  if (window) platform::DestroyWindow(window);
  return kOptionsExitOk;
}

}  // namespace

int OptionsMain(int& argc, char** argv) {
  if (platform::AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return kOptionsExitOk;
  }
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const TOptionsArgs args = ParseOptionsArgs(arguments);
  TLazyApplication app(argc, argv);
  if (args.About) {
    const TOptionsTexts& texts = OptionsTexts(args.Language);
    Box(app, QMessageBox::NoIcon, texts.AboutTitle, texts.AboutText);
    return kOptionsExitOk;
  }
  if (!args.Script) {
    Box(app, QMessageBox::NoIcon, "Error", "Not valid USERJS argument");
    return kOptionsExitError;
  }

  // One instance on the computer; the lock goes with this run, also when it is killed.
  std::unique_ptr<platform::NamedMutex> instance = platform::NamedMutex::Create(kOptionsMutexName, true);
  const bool another = instance && instance->existed();

  if (args.Url) {
    const TUrlHost url = HostOfUrl(*args.Url);
    if (url.Kind == TUrlHostKind::Invalid) {
      Box(app, QMessageBox::NoIcon, "Error", "Not valid URL");
    } else if (url.Kind == TUrlHostKind::Host) {
      if (another) {
        RaiseRunningDialog();
      } else {
        // A failed save is silent; the script stays as it was.
        if (MayChangeScript(*args.Script)) AddIgnoredHost(*args.Script, url.Host);
      }
    }
    return kOptionsExitOk;
  }
  if (another) {
    RaiseRunningDialog();
    return kOptionsExitOk;
  }
  const auto options = ReadOptions(*args.Script);
  if (!options) {
    Box(app, QMessageBox::Critical, "Error!", "Error while reading userjs file");
    return kOptionsExitError;
  }
  return ShowDialog(app, args, *options);
}

}  // namespace qv::opera
