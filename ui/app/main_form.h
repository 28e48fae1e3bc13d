// The main window: the Download, Upload and Account tabs with their lists, toolbars and commands, the
// status bar, and the life cycle of the program's working objects (creation, the deferred start-up and
// the close). Controllers keep their logic outside this class and reach it through the message window,
// the views and the actions it exposes.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/service/loader.h"
#include "platform/atoms.h"
#include "platform/window.h"
#include "ui/common/message_window.h"
#include "ui/app/start_steps.h"
#include "ui/app/thread_list.h"

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class QTreeView;
class QWidget;

namespace qv {

class TDownloadSide;
class TCommandSide;
class TLinkIntake;
class TLinkIntakeParts;
class TVyqClipboard;
class TUploadTab;
class TSchedulerSide;
class TDiagnosticsSide;
class TPreferencesSide;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate with the program's command-line parameters (after the
  // program name). In a second start FormCreate hands the parameters over and the form is terminating.
  explicit TMainForm(std::vector<std::string> params, QWidget* parent = nullptr);
  ~TMainForm() override;  // FormDestroy

  // --- program block ---
  // True in a second start: the program ends without showing anything or entering its loop.
  bool IsTerminating() const { return terminating_; }
  // The start once the message loop runs: the application window is published first, so that a second
  // start or a link sender finds the program even while a start-up dialog waits for the user; then the
  // deferred start-up, the window shown (unless it starts hidden) and whatever arrived meanwhile.
  void RunStart(bool showWindow);
  // Work that must wait for the end of the start-up (hand-offs and activations arriving during it):
  // runs at once unless RunStart is under way, else at its end, in the order it came.
  void WhenStarted(std::function<void()> work);
  bool Starting() const { return starting_; }
  // The thirteen steps of the deferred start-up, each in its own guard.
  void DeferredStart();
  std::vector<TStartStep> DeferredStartSteps();
  // How a failing step of the start-up is reported: logged and shown in the application's error box.
  static void ReportStepError(const std::string& step, const std::string& message);
  // Opens the hidden application window titled "QV Manager" that other programs find and post their
  // hand-offs to. Called once the message loop runs, so a hand-off never lands in a process that is
  // about to quit.
  void CreateApplicationWindow();
  platform::HWND ApplicationWindow() const;
  // True once the close has saved; the process may then end. StuckThreads: loader threads that did
  // not end within the close's wait (the process must end without running static destructors).
  bool CloseFinished() const { return closeFinished_; }
  bool HasStuckThreads() const { return !threads_.Empty(); }
  // How long the close waits for loader threads (tests shorten it).
  void SetCloseWaitLimit(int ms) { closeWaitLimitMs_ = ms; }

  // --- entry points used by other parts of the program ---
  // The window that receives the loader's messages (the loader's result window). Controllers bind
  // their message handlers here: Messages().Bind(KEL_FILE_INFO, handler).
  platform::HWND Handle() const;
  TMessageWindow& Messages() { return *messages_; }
  // The loader, reporting to Handle(); null in a second start.
  const ILoaderPtr& Loader() const { return loader_; }
  // The settings and account records, the download manager, the download lists and the download
  // controller (null in a second start).
  TDownloadSide* Downloads() const { return downloads_.get(); }
  // The queue commands, the one-second timer with status bar and tray, the drop indicator and the account
  // tier (null in a second start).
  TCommandSide* Commands() const { return commands_.get(); }
  // The list the user sees (nil for a page index outside the tabs' pages).
  QTreeView* ActiveList() const;
  // A tray balloon unless the settings switch them off.
  void ShowTrayMessage(const std::string& text);
  void UpdateTierDisplay();
  void RefreshActions();
  // Every road of links into the queue (AddLink, AddLinksFromText, AddDroppedLinks, DropData,
  // UpdateClipboard, ...) and the clipboard monitor (SetText for the copy commands); null in a second
  // start.
  TLinkIntake* LinkIntake() const;
  TVyqClipboard* ClipboardViewer() const;
  // Opens files named on the command line or dropped on the lists (partial downloads, link lists).
  void OpenFiles(const std::vector<std::string>& paths);
  // The upload queue's entry point for files from a hand-off, a drop or the add-files command.
  void AddUploadFiles(const std::vector<std::string>& paths);
  // The Upload and Account tabs: controllers, models, dialogs, commands (upload_tab.h); null in a
  // second start.
  TUploadTab* Uploads() const { return uploads_.get(); }
  // The scheduler, the action after downloads and the connection state; null in a second start.
  TSchedulerSide* Scheduler() const { return scheduler_.get(); }
  // The trace, log and error-log windows; null in a second start.
  TDiagnosticsSide* Diagnostics() const { return diagnostics_.get(); }
  // The language toolbar and switching, the options and column dialogs (null in a second start).
  TPreferencesSide* PreferencesSide() const { return preferences_.get(); }
  // 1 Download tab with UrlList, 2 with FileList, 3 Upload tab with UploadFileList, 4 with
  // UploadedFileList; anything else does nothing.
  void ShowListPage(int page);
  // The busy animation over AcountList while the account controller waits and its tab is shown.
  void UpdateAcountAnimation();
  // A "QV-KEL-OPEN-FILE" hand-off: reads and deletes the atom, then opens the file it names.
  bool ReceiveFileAtom(platform::ATOM atom);
  // Shows the window when hidden, restores it unless maximised and brings it to the front.
  void ActivateFromOutside();
  // The application-wide hook for messages posted to the application window; true when handled.
  bool ApplicationEventsMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
  // Writes the profile; set by the profile's owner. Runs at the end of the close and wherever the
  // settings change.
  void SetSaveSettingsHandler(std::function<void()> handler) { saveSettings_ = std::move(handler); }
  void SaveSettings();
  void UpdateSheetCaptions();
  void ExitActionExecute();
  // Begins the close (the closing flag, hiding, the bounded wait for loader threads, the save); the
  // event loop ends when it is done. Safe to call more than once.
  void FormClose();
  // Start-up step 10: the window takes the stored rectangle (MainForm.X1..Y2), fitted to the screen.
  void RestoreBounds();
  // The rectangle the window has after the start-up: the stored one fitted to the screen, or its own
  // when the stored one has no area. Known from the profile's load on, before step 10 applies it.
  QRect StartBounds() const;
  // Hiding to the tray is offered only while a tray icon is shown: without one, a hidden window
  // could only be brought back by a second start.
  bool CanHideToTray() const;

  // --- controls, by the names the rest of the program uses ---
  QAction* Action(std::string_view name) const;  // nullptr when unknown
  std::vector<std::string> ActionNames() const;   // every command this window defines
  QMenu* Menu(std::string_view name) const;
  QTabWidget* MainPageControl() const { return mainPageControl_; }
  QTabWidget* PageControl() const { return pageControl_; }
  QTabWidget* UploadPageControl() const { return uploadPageControl_; }
  QTreeView* UrlList() const { return urlList_; }
  QTreeView* FileList() const { return fileList_; }
  QTreeView* UploadFileList() const { return uploadFileList_; }
  QTreeView* UploadedFileList() const { return uploadedFileList_; }
  QTreeView* FinishedFileList() const { return finishedFileList_; }
  QTreeView* AcountList() const { return acountList_; }
  QToolBar* LanguageToolBar() const { return languageToolBar_; }
  QWidget* FileInfoPanel() const { return fileInfoPanel_; }
  // Status bar panels 0..4: account state, speeds, service messages, shutdown mode, warnings.
  QLabel* StatusPanel(int index) const;

  // Page predicates.
  bool IsDownloadPage() const;
  bool IsUploadPage() const;
  bool IsAcountPage() const;
  bool IsUrlListPage() const;
  bool IsUploadFilesPage() const;
  bool IsUploadedPage() const;
  bool IsUploadLinksPage() const;

  bool Connected = true;
  int ShutdownMode = 0;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildActions();
  void BuildMenus();
  QWidget* BuildDownloadTab();
  QWidget* BuildUploadTab();
  QWidget* BuildAcountTab();
  void BuildStatusBar();
  QToolBar* MakeToolbar(const char* name, bool big, const std::vector<const char*>& actions);
  QAction* AddAction(const char* name, const QString& caption, const QString& hint = {});
  void UpdateMenuToolbar();

  void FormCreate();
  void FormShow();
  void FormHide();
  void FormResize();
  void KelThreadStart(platform::WPARAM threadId);
  void KelThreadFinish(platform::WPARAM threadId);
  void CloseWaitTick();
  void FinishClose();

  std::vector<std::string> params_;
  bool terminating_ = false;
  bool closeStarted_ = false;
  bool closeFinished_ = false;
  int closeWaited_ = 0;
  int closeWaitLimitMs_ = TThreadList::CloseWaitLimitMs;
  QTimer closeTimer_;
  std::function<void()> saveSettings_;
  bool restoringBounds_ = false;
  bool starting_ = false;
  std::vector<std::function<void()>> afterStart_;

  TThreadList threads_;
  std::unique_ptr<TMessageWindow> messages_;
  std::unique_ptr<TMessageWindow> applicationWindow_;
  ILoaderPtr loader_;
  std::unique_ptr<TDownloadSide> downloads_;
  std::unique_ptr<TCommandSide> commands_;
  std::unique_ptr<TLinkIntakeParts> linkIntake_;
  std::unique_ptr<TUploadTab> uploads_;
  std::unique_ptr<TSchedulerSide> scheduler_;
  std::unique_ptr<TDiagnosticsSide> diagnostics_;
  std::unique_ptr<TPreferencesSide> preferences_;

  std::map<std::string, QAction*, std::less<>> actions_;
  std::map<std::string, QMenu*, std::less<>> menus_;
  std::vector<QMenu*> barMenus_;  // the menu bar's menus of every tab, in their order
  QTabWidget* mainPageControl_ = nullptr;
  QTabWidget* pageControl_ = nullptr;
  QTabWidget* uploadPageControl_ = nullptr;
  QTreeView* urlList_ = nullptr;
  QTreeView* fileList_ = nullptr;
  QTreeView* uploadFileList_ = nullptr;
  QTreeView* uploadedFileList_ = nullptr;
  QTreeView* finishedFileList_ = nullptr;
  QTreeView* acountList_ = nullptr;
  QToolBar* languageToolBar_ = nullptr;
  QWidget* fileInfoPanel_ = nullptr;
  std::vector<QLabel*> statusPanels_;
};

}  // namespace qv
