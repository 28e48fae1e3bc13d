// The main window's life cycle: FormCreate, the deferred start-up, showing and hiding, the hand-offs
// that reach the application window, and the close.
#include "ui/app/main_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <clocale>

#include "engine/core/closing_flag.h"
#include "engine/service/identity.h"
#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "engine/service/quarvel.h"
#include "engine/core/texts.h"
#include "ui/account/account_controller.h"
#include "ui/commands/command_side.h"
#include "ui/commands/second_timer.h"
#include "ui/common/qt_text.h"
#include "ui/download/download_side.h"
#include "ui/intake/link_intake_parts.h"
#include "ui/app/program_args.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qv_application.h"
#include "ui/app/single_instance.h"
#include "ui/app/window_bounds.h"
#include "ui/diagnostics/diagnostics_side.h"
#include "ui/scheduler/scheduler_side.h"
#include "ui/upload/upload_tab.h"
#include "ui/preferences/preferences_side.h"

namespace qv {
namespace {

QString Padded(std::string_view textId) { return "   " + Q(Text(textId)) + "   "; }

}  // namespace

TMainForm::TMainForm(std::vector<std::string> params, QWidget* parent)
    : QMainWindow(parent), params_(std::move(params)) {
  setObjectName("MainForm");
  setWindowTitle(Q(Text("SMainFormCaption")));
  resize(900, 600);

  BuildActions();
  BuildMenus();
  languageToolBar_ = new QToolBar(this);
  languageToolBar_->setObjectName("LanguageToolBar");
  languageToolBar_->setMovable(false);
  menuBar()->setCornerWidget(languageToolBar_, Qt::TopRightCorner);

  mainPageControl_ = new QTabWidget(this);
  mainPageControl_->setObjectName("MainPageControl");
  mainPageControl_->addTab(BuildDownloadTab(), {});
  mainPageControl_->addTab(BuildUploadTab(), {});
  mainPageControl_->addTab(BuildAcountTab(), {});
  setCentralWidget(mainPageControl_);
  connect(mainPageControl_, &QTabWidget::currentChanged, this, [this] { UpdateMenuToolbar(); });
  UpdateSheetCaptions();
  UpdateMenuToolbar();
  BuildStatusBar();

  closeTimer_.setInterval(TThreadList::CloseWaitStepMs);
  connect(&closeTimer_, &QTimer::timeout, this, [this] { CloseWaitTick(); });

  FormCreate();
}

void TMainForm::FormCreate() {
  Connected = true;
  // The upload and account controllers are made here, before the guard, when their parts exist.
  if (!IsFirstInstance(params_)) {
    // A second start: everything is handed over; nothing below is made and the program ends.
    terminating_ = true;
    return;
  }
  pageControl_->setCurrentIndex(0);
  // Qt takes the user's locale at start; numbers in texts and files always use '.'.
  std::setlocale(LC_NUMERIC, "C");

  // The window the loader and the controllers report to.
  messages_ = std::make_unique<TMessageWindow>();
  messages_->Bind(KEL_THREAD_START, [this](platform::WPARAM w, platform::LPARAM) {
    KelThreadStart(w);
    return platform::LRESULT{0};
  });
  messages_->Bind(KEL_THREAD_FINISH, [this](platform::WPARAM w, platform::LPARAM) {
    KelThreadFinish(w);
    return platform::LRESULT{0};
  });
  // The diagnostics windows take the traces and log entries from the first request on.
  diagnostics_ = std::make_unique<TDiagnosticsSide>(*this);
  // The download manager, the list manager with its two trees and the clipboard monitor come here,
  // with their parts.
  loader_ = std::make_shared<TFreeBrenmorLoader>(Handle());
  downloads_ = std::make_unique<TDownloadSide>(*this);
  SetSaveSettingsHandler([this] {
    if (uploads_) uploads_->StoreSettings();  // the upload settings and list go into the records saved
    downloads_->SaveSettings();
  });
  linkIntake_ = std::make_unique<TLinkIntakeParts>(*this, *downloads_);
  commands_ = std::make_unique<TCommandSide>(*this);
  uploads_ = std::make_unique<TUploadTab>(*this);
  diagnostics_->DebugFacts = [this] {
    TDiagnosticsSide::TDebugFacts facts;
    if (downloads_) {
      facts.ActiveDownloads = downloads_->Controller().ActiveCount();
      facts.ServiceWait = downloads_->Controller().ServiceWait;
    }
    if (commands_) facts.Speed = commands_->Timer().TotalSpeed();
    return facts;
  };
  diagnostics_->AfterDebug = [this] {
    if (uploads_) uploads_->Acount().Rebuild();
  };
  // Each part attaches its commands; one that names a command this window does not define is reported
  // like a failing start-up step, and the other parts still attach theirs.
  RunStartSteps(
      {
          {"link intake commands", [this] { linkIntake_->BindCommands(); }},
          {"queue and account commands", [this] { commands_->BindCommands(); }},
          {"upload and account tab commands", [this] { uploads_->BindCommands(); }},
      },
      ReportStepError);

  ShutdownMode = 0;
  scheduler_ = std::make_unique<TSchedulerSide>(*this);
  scheduler_->Scheduler().SetShutdownMode(0);
  preferences_ = std::make_unique<TPreferencesSide>(*this);
}

std::vector<TStartStep> TMainForm::DeferredStartSteps() {
  // Steps without a body wait for the part of the program that does them.
  return {
      {"1 language texts and first pages",
       [this] {
         preferences_->LoadLanguageTables();
         mainPageControl_->setCurrentIndex(0);
         pageControl_->setCurrentIndex(0);
         uploadPageControl_->setCurrentIndex(0);
       }},
      {"2 profile", [this] { downloads_->LoadProfile(); }},
      {"3 proxy", [this] { downloads_->ApplyProxy(); }},
      {"4 language file", [this] { preferences_->ApplyStartLanguage(); }},
      {"5 drop indicator", [this] { commands_->CreateIndicator(); }},
      {"6 column layouts", [this] { downloads_->ApplyColumnLayouts(); }},
      {"7 upload controller", [this] { uploads_->Setup(); }},
      {"8 account controller", [this] { uploads_->SetupAcount(); }},
      {"9 automatic login", [this] { commands_->AutoLogin(); }},
      {"10 window bounds and tray icon",
       [this] {
         RestoreBounds();
         commands_->AddTrayIcon();
       }},
      {"11 command-line files",
       [this] {
         // Full paths, as a second start hands its files over: the queue keeps a partial download by
         // its path, which a later start from another folder must still find.
         std::vector<std::string> files = CommandLineFiles(params_);
         for (auto& file : files) file = ExpandToFullPath(file);
         OpenFiles(files);
       }},
      {"12 icon size", [this] { commands_->ApplyIconSize(); }},
      {"13 version check",
       [this] {
         // The one-second timer starts once the working objects are all in place; the schedule is
         // applied before any restored item can start.
         scheduler_->FirstCheck();
         commands_->StartTimer();
         commands_->CheckVersion();
       }},
  };
}

void TMainForm::ReportStepError(const std::string& step, const std::string& message) {
  Log(LOG_EXCEPT, "DeferredStart", "Step " + step + " failed: " + message);
  ShowApplicationError(message);
}

void TMainForm::DeferredStart() {
  if (IsClosing()) return;
  RunStartSteps(DeferredStartSteps(), ReportStepError, [] { return IsClosing(); });
}

void TMainForm::RunStart(bool showWindow) {
  starting_ = true;
  CreateApplicationWindow();
  DeferredStart();
  if (IsClosing()) {
    starting_ = false;
    afterStart_.clear();
    return;
  }
  // Without a tray icon to bring it back from, the window is shown even when asked to start hidden.
  if (showWindow) {
    show();
  } else if (!CanHideToTray()) {
    Log(LOG_SYS, "MainForm", "No tray icon to come back from: the main window is shown");
    show();
  } else {
    Log(LOG_SYS, "MainForm", "Main window starts hidden");
  }
  starting_ = false;
  // What arrived meanwhile goes back to the event loop, one event each and in order, as the messages
  // would have come: a box that one of them opens does not hold up the others. Anything arriving from
  // now on runs at once.
  std::vector<std::function<void()>> waiting;
  waiting.swap(afterStart_);
  for (auto& work : waiting)
    QMetaObject::invokeMethod(
        this,
        [work = std::move(work)] {
          if (!IsClosing()) Guarded(work);
        },
        Qt::QueuedConnection);
}

void TMainForm::WhenStarted(std::function<void()> work) {
  if (IsClosing() || !work) return;
  if (!starting_) {
    work();
    return;
  }
  Log(LOG_SYS, "MainForm", "Start-up still running: the hand-off waits for its end");
  afterStart_.push_back(std::move(work));
}

void TMainForm::CreateApplicationWindow() {
  if (applicationWindow_ || terminating_ || IsClosing()) return;
  applicationWindow_ = std::make_unique<TMessageWindow>(ApplicationTitle());
  applicationWindow_->SetFallback([this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
    return ApplicationEventsMessage(msg, w, l);
  });
  Log(LOG_SYS, "MainForm", "Application window ready");
}

platform::HWND TMainForm::ApplicationWindow() const { return applicationWindow_ ? applicationWindow_->Handle() : 0; }

platform::HWND TMainForm::Handle() const { return messages_ ? messages_->Handle() : 0; }

bool TMainForm::ApplicationEventsMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (msg == OpenFileMessage()) return ReceiveFileAtom(static_cast<platform::ATOM>(wParam));
  if (msg == OpenUrlMessage() || msg == UploadFilesMessage())
    return linkIntake_ && linkIntake_->Receiver().Receive(msg, wParam, lParam);
  if (msg == KEL_ACTIVATE) {
    WhenStarted([this] { ActivateFromOutside(); });
    return false;
  }
  if (msg == platform::WM_CLOSE) {
    // As for the desktop's application window: a close request closes the main window.
    FormClose();
    return true;
  }
  return false;
}

bool TMainForm::ReceiveFileAtom(platform::ATOM atom) {
  auto name = platform::GlobalGetAtomName(atom);
  platform::GlobalDeleteAtom(atom);
  if (!name) return false;
  Log(LOG_SYS, "MainForm", "ReceiveFileAtom: " + *name);
  if (IsClosing()) return true;  // the queue has been saved; nothing may be added now
  // Only partial downloads and link lists are opened; anything else a second start forwards (its
  // switches among them) changes nothing, and the window stays on the page it shows.
  WhenStarted([this, path = *name] {
    if (linkIntake_) linkIntake_->Intake().OpenFilesByExtension({path});
  });
  return true;
}

void TMainForm::OpenFiles(const std::vector<std::string>& paths) {
  for (const auto& path : paths) Log(LOG_SYS, "MainForm", "OpenFiles: " + path);
  mainPageControl_->setCurrentIndex(0);
  if (linkIntake_) linkIntake_->Intake().OpenFiles(paths);
}

TLinkIntake* TMainForm::LinkIntake() const { return linkIntake_ ? &linkIntake_->Intake() : nullptr; }

TVyqClipboard* TMainForm::ClipboardViewer() const { return linkIntake_ ? &linkIntake_->Clipboard() : nullptr; }

void TMainForm::ActivateFromOutside() {
  Log(LOG_SYS, "MainForm", "ActivateFromOutside");
  if (IsClosing()) return;
  if (isHidden()) show();
  if (isMinimized() && !isMaximized()) showNormal();
  raise();
  activateWindow();
}

void TMainForm::UpdateSheetCaptions() {
  mainPageControl_->setTabText(0, Padded("SDownload"));
  mainPageControl_->setTabText(1, Padded("SUpload"));
  mainPageControl_->setTabText(2, Padded("SAcount"));
}

void TMainForm::ExitActionExecute() {
  if (ConfirmBox(this, Text("SDoYouWantExit"))) close();
}

void TMainForm::SaveSettings() {
  if (saveSettings_) saveSettings_();
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The main window's own minimum does not count the status bar's panels (they count only once
  // shown): without this, a narrow window draws them over each other.
  setMinimumWidth(statusBar()->minimumSizeHint().width());
  if (!event->spontaneous()) FormShow();
}

void TMainForm::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  if (!event->spontaneous()) FormHide();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TMainForm::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  FormResize();
}

void TMainForm::FormShow() {
  Action("HideAction")->setVisible(CanHideToTray());
  Log(LOG_SYS, "MainForm", "FormShow");
}

void TMainForm::FormHide() { Action("HideAction")->setVisible(false); }

void TMainForm::FormResize() {
  // The client rectangle is stored and restored, so that a window manager's frame does not make the
  // window grow from run to run.
  if (downloads_ && !restoringBounds_) {
    const QRect r = geometry();
    downloads_->Preferences.MainForm = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  UpdateAcountAnimation();
}

QRect TMainForm::StartBounds() const {
  if (!downloads_) return geometry();
  const TMainFormBounds& stored = downloads_->Preferences.MainForm;
  // A rectangle without area (a profile written by hand) leaves the window at its own size.
  if (stored.X2 <= stored.X1 || stored.Y2 <= stored.Y1) return geometry();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize area = screen ? screen->geometry().size() : QSize(stored.X2 - stored.X1, stored.Y2 - stored.Y1);
  const TWindowBounds b = FitBoundsToScreen(stored.X1, stored.Y1, stored.X2, stored.Y2, area.width(), area.height());
  return QRect(b.Left, b.Top, b.Width, b.Height);
}

void TMainForm::RestoreBounds() {
  if (!downloads_) return;
  const TMainFormBounds& stored = downloads_->Preferences.MainForm;
  if (stored.X2 <= stored.X1 || stored.Y2 <= stored.Y1) return;
  const QRect bounds = StartBounds();
  restoringBounds_ = true;
  setGeometry(bounds);
  restoringBounds_ = false;
  FormResize();
}

bool TMainForm::CanHideToTray() const { return commands_ && commands_->CanHideToTray(); }

void TMainForm::KelThreadStart(platform::WPARAM threadId) { threads_.Add(static_cast<std::uint32_t>(threadId)); }

void TMainForm::KelThreadFinish(platform::WPARAM threadId) { threads_.Remove(static_cast<std::uint32_t>(threadId)); }

void TMainForm::closeEvent(QCloseEvent* event) {
  if (closeFinished_) {
    event->accept();
    return;
  }
  // The close goes on in steps from the event loop (the wait for the loader threads); the window
  // itself is only hidden.
  event->ignore();
  FormClose();
}

void TMainForm::FormClose() {
  if (closeStarted_) return;
  closeStarted_ = true;
  Log(LOG_SYS, "MainForm", "FormClose: start");
  SetClosing();
  hide();
  closeWaited_ = 0;
  // Loader threads end on the closing flag; their KEL_THREAD_FINISH arrives through the event loop.
  if (threads_.Empty())
    FinishClose();
  else
    closeTimer_.start();
}

void TMainForm::CloseWaitTick() {
  closeWaited_ += TThreadList::CloseWaitStepMs;
  if (threads_.Empty() || closeWaited_ > closeWaitLimitMs_) {
    closeTimer_.stop();
    FinishClose();
  }
}

void TMainForm::FinishClose() {
  // A thread cannot be killed safely; one that is still running is left to the end of the process,
  // which follows the save without running the program's global destructors.
  if (!threads_.Empty()) Log(LOG_THREAD, "MainForm", "Some thread still working... Killing");
  Guarded([this] { SaveSettings(); });
  closeFinished_ = true;
  Log(LOG_SYS, "MainForm", "FormClose: done");
  // exit(), not quit(): it also ends a nested loop such as a start-up error box, and asks no window.
  QCoreApplication::exit(0);
}

TMainForm::~TMainForm() {
  // FormDestroy: the application window goes first, so that no hand-off arrives while the working
  // objects are freed.
  applicationWindow_.reset();
  preferences_.reset();
  scheduler_.reset();
  uploads_.reset();
  commands_.reset();
  linkIntake_.reset();
  downloads_.reset();
  loader_.reset();
  messages_.reset();
  diagnostics_.reset();
}

}  // namespace qv
