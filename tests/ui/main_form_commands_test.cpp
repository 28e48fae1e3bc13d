// The main window's commands on the real window (offscreen): every command the window defines is bound
// to a handler or disabled; a name the window does not define fails loudly; which commands are enabled
// and visible by page, selection and account; and each enabled command, chosen through its action, does
// what the user asked for.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "daily_form_fixture.h"
#include "engine/core/errors.h"
#include "engine/core/service_settings.h"
#include "engine/core/texts.h"
#include "engine/download/download_manager.h"
#include "engine/service/messages.h"
#include "platform/desktop.h"
#include "platform/window.h"
#include "support/files.h"
#include "ui/app/start_steps.h"
#include "ui/commands/command_side.h"
#include "ui/commands/second_timer.h"
#include "ui/app/bind_action.h"
#include "ui/download/list_manager.h"
#include "ui/upload/upload_controller.h"
#include "ui/upload/upload_tab.h"

namespace qv {
namespace {

using Names = std::set<std::string>;

// Records what the desktop was asked to open or reveal.
class RecordingDesktop : public platform::DesktopBackend {
 public:
  // Each target is recorded and reported as opened, so commands go on as if it succeeded; the
  // late-failure callback is never called.
  bool Open(const std::string& target, platform::TLateFailure) override {
    opened.push_back(target);
    return true;
  }
  bool Reveal(const std::string& path, platform::TLateFailure) override {
    revealed.push_back(path);
    return true;
  }
  // Sleep and power-off only return a default result, so the shutdown commands can be tried
  // without touching the machine.
  platform::PowerResult Suspend() override { return {}; }
  platform::PowerResult PowerOff() override { return {}; }
  // Both lists are cleared before each row of the command walk, so a check sees only that row's
  // requests.
  std::vector<std::string> opened, revealed;
};

class Commands : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_main_form_commands_test");
    // Nothing listens here: whatever a command asks of the service fails at once.
    SetWebHost("127.0.0.1:1");
    // The recorder is installed before the window is made, so the window's commands reach it.
    desktop = std::make_shared<RecordingDesktop>();
    platform::SetDesktopBackend(desktop);
    MakeForm();
    // These two messages get handlers that do nothing and return 0.
    for (platform::UINT msg : {KEL_CHECK_JOB, KEL_CHECK_INFO})
      form->Messages().Bind(msg, [](platform::WPARAM, platform::LPARAM) { return platform::LRESULT{0}; });
  }
  void TearDown() override {
    DailyForm::TearDown();
    // The backend is removed only after the window is gone.
    platform::SetDesktopBackend(nullptr);
  }

  // One second of the program: the timer's tick sets the command states.
  void Tick() { form->Commands()->Timer().Tick(); }

  // Adds the link the way the user would, then forces its state and its URL; the URL points at the
  // fixture's host, where nothing answers.
  TFileData* Queued(const std::string& id, TFileState state, const std::string& referer = {}) {
    EXPECT_TRUE(Side().AddLink(id, false, referer));
    TFileData* item = Side().Manager().FindById(id);
    item->State = state;
    item->Url = "http://" + WebHost() + "/files/" + id;
    return item;
  }
  // Puts the item directly in the manager as done and writes a 4-byte file. TempFileName is that
  // file's path plus ".qv", and the tests strip those 3 characters to get the path that Open and
  // Goto must reach.
  TFileData* Finished(const std::string& id) {
    EXPECT_TRUE(Side().Manager().Add(id));
    TFileData* item = Side().Manager().FindById(id);
    item->State = fsDone;
    item->Url = "http://" + WebHost() + "/files/" + id;
    const std::string path = qvtest::MakeTempDir("done") + "/" + id + ".bin";
    std::ofstream(path) << "data";
    item->TempFileName = path + ".qv";
    // Adding it here puts it on the finished files list, the second page of the download tab.
    Side().Lists().AddFile(*item, false);
    return item;
  }

  // The enabled commands and the hidden ones, as the user finds them.
  Names Enabled() const {
    Names names;
    for (const auto& name : form->ActionNames())
      if (form->Action(name)->isEnabled()) names.insert(name);
    return names;
  }
  Names Hidden() const {
    Names names;
    for (const auto& name : form->ActionNames())
      if (!form->Action(name)->isVisible()) names.insert(name);
    return names;
  }
  // Names are removed first and added second, so a name given in both lists ends up present.
  static Names With(Names base, const Names& added, const Names& removed = {}) {
    for (const auto& n : removed) base.erase(n);
    base.insert(added.begin(), added.end());
    return base;
  }

  std::shared_ptr<RecordingDesktop> desktop;
};

// What a guest finds right after the start on the empty queue list (a hidden command cannot be chosen
// either: Qt disables it).
const Names kGuestStartEnabled = {
    "AboutAction", "AcountMakeNewFolderAction", "AcountRefreshAction", "AcountRemoveFileAction",
    "AddUrlAction", "BigIconAction", "ClearLinkAction", "ContextHelpAction", "CopyRefererLinkAction",
    "DebugAction", "DebugShowErrorLogAction", "DebugShowLogAction", "DebugShowVerboseAction", "ExportDebugInfoAction",
    "SchedulerAction", "SchedulerDialogAction", "ShutdownNoneAction", "ShutdownOffAction", "ShutdownSleepAction",
    "PreferencesAction", "TuneColumnsAction",
    "ExitAction", "ExportLinkAction", "FreeSpaceAction", "ImportLinkAction", "LoginAction", "ModeGreenAction", "ModeRedAction", "ModeYellowAction",
    "OpenQuarvelPageAction", "OpenQvAction", "OpenRefererAction", "PasteUrlAction", "RegisterAction",
    "SelectAllAction", "SmallIconAction", "SupportRequestAction", "UploadAction", "UploadAddFileAction",
    "UploadDeleteAction", "UploadShowFtpServers", "VexaModeAction"};
const Names kGuestStartHidden = {"DownloadAgainAction", "GetTrialAction", "GotoAction", "HideAction", "OpenAction"};

// BindAction throws for an unknown name. Inside RunStartSteps, the same error goes to
// ReportStepError and ends up in errors, and the following step still runs.
TEST_F(Commands, ANameTheWindowDoesNotDefineFailsLoudlyAndIsReportedLikeAStartStep) {
  try {
    BindAction(*form, "NoSuchAction", [] {}, true);
    ADD_FAILURE() << "an unknown command was bound";
  } catch (const EVyqError& e) {
    EXPECT_STREQ(e.what(), "unknown action NoSuchAction");
  }
  bool nextRan = false;
  RunStartSteps({{"commands", [this] { BindAction(*form, "NoSuchAction", [] {}, true); }},
                 {"next", [&] { nextRan = true; }}},
                TMainForm::ReportStepError);
  EXPECT_EQ(errors, std::vector<std::string>{"unknown action NoSuchAction"});
  EXPECT_TRUE(nextRan);
}

TEST_F(Commands, EveryCommandTheWindowDefinesIsBoundOrCannotBeChosen) {
  // The link-intake commands can be chosen from the start.
  for (const char* name : {"AddUrlAction", "PasteUrlAction", "OpenQvAction", "DownloadAgainAction"}) {
    // kBoundProperty is set on an action once a handler is bound to it.
    EXPECT_TRUE(form->Action(name)->property(kBoundProperty).toBool()) << name;
    EXPECT_TRUE(form->Action(name)->isEnabled()) << name;
  }
  // Every command is bound or disabled, also after the command states were set from the pages (on
  // each tab, with a selection).
  Queued("p1", fsPaused);
  Select(form->UrlList(), {0});
  Tick();
  for (int tab = 2; tab >= 0; --tab) {
    form->MainPageControl()->setCurrentIndex(tab);
    Tick();
  }
  for (const auto& name : form->ActionNames()) {
    QAction* action = form->Action(name);
    ASSERT_NE(action, nullptr) << name;
    // An unbound command that can still be chosen fails the test.
    if (!action->property(kBoundProperty).toBool())
      EXPECT_FALSE(action->isEnabled()) << name << " can be chosen but nothing handles it";
  }
  // The paste command has two shortcuts, in this order: Ctrl+V, then Shift+Ins.
  EXPECT_EQ(form->Action("PasteUrlAction")->shortcuts(),
            (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence("Shift+Ins")}));
  EXPECT_EQ(form->Action("DeleteAction")->shortcut(), QKeySequence(Qt::Key_Delete));
}

TEST_F(Commands, EnabledAndVisibleStatesByPageSelectionAndAccount) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    Names enabled, hidden;
  };
  // Selecting an item adds the start, pause-all, property, delete and copy-link commands to what a
  // guest can use at start.
  const Names guestSelected =
      With(kGuestStartEnabled, {"StartAllAction", "StartAction", "PauseAllAction", "PropertyAction", "DeleteAction",
                                "CopyQuarvelLinkAction"});
  const Case cases[] = {
      {"guest, start", [] {}, kGuestStartEnabled, kGuestStartHidden},
      {"guest, a paused item selected",
       [&] {
         Queued("p1", fsPaused);
         Select(form->UrlList(), {0});
       },
       guestSelected, kGuestStartHidden},
      {"premium, a paused item selected",
       [&] {
         // A premium login enables ForcedStart and Logout. It also removes Login, Register and
         // VexaMode from the enabled set and hides Register and VexaMode. UpdateTierDisplay makes
         // the window follow the new state.
         Side().Login.State = asVexa;
         form->UpdateTierDisplay();
         Queued("p1", fsPaused);
         Select(form->UrlList(), {0});
       },
       With(guestSelected, {"ForcedStartAction", "LogoutAction"}, {"LoginAction", "RegisterAction", "VexaModeAction"}),
       With(kGuestStartHidden, {"RegisterAction", "VexaModeAction"})},
      {"guest, a downloading item among three selected last",
       [&] {
         Queued("a", fsWaiting);
         Queued("b", fsPaused);
         Queued("c", fsDownloading);
         // The selected row 2 is the downloading item, which is last: Pause takes Start's place,
         // and MoveUp is enabled, but MoveDown is not.
         Select(form->UrlList(), {2});
       },
       With(kGuestStartEnabled, {"StartAllAction", "PauseAllAction", "PauseAction", "PropertyAction", "DeleteAction",
                                 "CopyQuarvelLinkAction", "MoveUpAction"}),
       kGuestStartHidden},
      {"guest, a finished item selected on the files page",
       [&] {
         // On the files page, Open, Goto and DownloadAgain become visible and enabled, Scheduler
         // is disabled, and ForcedStart is hidden.
         Finished("f1");
         form->PageControl()->setCurrentIndex(1);
         Select(form->FileList(), {0});
       },
       With(kGuestStartEnabled,
            {"PropertyAction", "DeleteAction", "CopyQuarvelLinkAction", "OpenAction", "GotoAction", "DownloadAgainAction"},
            {"SchedulerAction"}),
       With(kGuestStartHidden, {"ForcedStartAction"}, {"OpenAction", "GotoAction", "DownloadAgainAction"})},
      {"guest, upload tab", [&] { form->MainPageControl()->setCurrentIndex(1); },
       With(kGuestStartEnabled, {}, {"SchedulerAction"}), With(kGuestStartHidden, {"ForcedStartAction"})},
      {"guest, account tab", [&] { form->MainPageControl()->setCurrentIndex(2); },
       With(kGuestStartEnabled, {}, {"SchedulerAction"}), With(kGuestStartHidden, {"ForcedStartAction"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh window. The old window is destroyed and its single-instance
    // mutex released before MakeForm.
    form.reset();
    ReleaseInstanceMutex();
    MakeForm();
    c.arrange();
    // The timer's tick is what sets the states, so the sets are read only after it.
    Tick();
    EXPECT_EQ(Enabled(), c.enabled);
    EXPECT_EQ(Hidden(), c.hidden);
  }
}

// Answers the next modal dialog with `answer` (which may fill it in) and records its name.
class ModalAnswerer {
 public:
  // Every 10 ticks of the interval it looks for the active modal widget. It records that widget's
  // class name and object name, so dialogShown can match either one, and it remembers a file
  // dialog's folder. Because QDialog::exec runs a nested event loop, this timer still fires while
  // a command waits on its dialog.
  ModalAnswerer() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      auto* dialog = qobject_cast<QDialog*>(modal);
      shown.push_back(modal->metaObject()->className());
      if (!modal->objectName().isEmpty()) shown.push_back(modal->objectName().toStdString());
      if (auto* files = qobject_cast<QFileDialog*>(modal)) fileDialogFolder = files->directory().absolutePath().toStdString();
      // With no answer set, or when the answer returns false, the dialog is rejected; a modal
      // widget that is not a dialog is closed.
      if (dialog && answer && answer(*dialog)) {
        dialog->accept();
      } else if (dialog) {
        dialog->reject();
      } else {
        modal->close();
      }
    });
    timer_.start();
  }
  std::vector<std::string> shown;
  std::string fileDialogFolder;
  // True: accept the dialog (after filling it in); false: cancel it.
  std::function<bool(QDialog&)> answer;

 private:
  QTimer timer_;
};

TEST_F(Commands, EachEnabledCommandDoesWhatItSays) {
  ModalAnswerer modal;
  // This answers message boxes, not dialogs. The exit question gets No, so the ExitAction row
  // expects the question and a window that is not closing.
  answer = [](const std::string& text, int buttons) {
    // The exit question is answered No; every other question Yes.
    if (text == Text("SDoYouWantExit")) return static_cast<int>(mbNo);
    return (buttons & mbYes) ? static_cast<int>(mbYes) : static_cast<int>(mbOK);
  };
  const std::string link = "http://" + WebHost() + "/files/";
  // The folder is what the OpenQv row expects its file dialog to open in.
  Side().Preferences.Folder = qvtest::MakeTempDir("downloads");
  // 2 threads times 3 files gives 6, at most 8. The mode rows, which run in order, check
  // ThreadPerFile at 1 for red, a product above 8 for green, and at most 8 for yellow.
  Side().Preferences.ThreadPerFile = 2;
  Side().Preferences.MaxDownloadFiles = 3;
  form->show();
  // A premium login makes ForcedStartAction and LogoutAction available to the walk.
  Side().Login.State = asVexa;
  form->UpdateTierDisplay();
  TFileData* paused = Queued("p1", fsPaused, "http://example.org/page");
  TFileData* waiting = Queued("w1", fsWaiting);
  TFileData* finished = Finished("f1");
  // Strips the ".qv" suffix, giving the file written by Finished.
  const std::string finishedPath = finished->TempFileName.substr(0, finished->TempFileName.size() - 3);

  auto onQueue = [&](std::vector<int> rows) {
    form->MainPageControl()->setCurrentIndex(0);
    form->PageControl()->setCurrentIndex(0);
    Select(form->UrlList(), rows);
  };
  auto onFiles = [&] {
    form->MainPageControl()->setCurrentIndex(0);
    form->PageControl()->setCurrentIndex(1);
    Select(form->FileList(), {0});
  };
  // Returns the queue's identifiers in list order, which the move rows compare.
  auto queueIds = [&] {
    std::vector<std::string> ids;
    for (TFileData* item : Side().Lists().ItemsOf(true)) ids.push_back(item->FileId);
    return ids;
  };
  // A substring match, because the recorded target carries the full address.
  auto opened = [&](const std::string& part) {
    for (const auto& o : desktop->opened)
      if (o.find(part) != std::string::npos) return true;
    return false;
  };
  auto visibleWindow = [](const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) return true;
    return false;
  };
  auto dialogShown = [&](const std::string& name) {
    return std::find(modal.shown.begin(), modal.shown.end(), name) != modal.shown.end();
  };
  auto fillLine = [](const char* edit, std::string text) {
    return [edit, text](QDialog& d) {
      if (auto* line = d.findChild<QLineEdit*>(edit)) line->setText(QString::fromStdString(text));
      return true;
    };
  };

  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::function<bool()> done;  // the effect the user sees
  };
  // The rows run in order and share state. MoveDown leaves w1 before p1, and MoveUp on row 1
  // restores p1, w1. ForcedStart runs while the premium login still holds. Logout comes before
  // Login, Register and VexaMode, which a premium login disables. DownloadAgain follows Open and
  // Goto because it takes f1 off the files list.
  const std::vector<Row> rows = {
      {"StartAction", [&] { onQueue({0}); }, [&] { return paused->State == fsWaiting; }},
      {"PauseAction", [&] { onQueue({0, 1}); }, [&] { return paused->State == fsPaused && waiting->State == fsPaused; }},
      {"StartAllAction", [&] { onQueue({}); }, [&] { return paused->State == fsWaiting && waiting->State == fsWaiting; }},
      {"PauseAllAction", [&] { onQueue({}); }, [&] { return paused->State == fsPaused && waiting->State == fsPaused; }},
      {"MoveDownAction", [&] { onQueue({0}); },
       [&] { return queueIds() == std::vector<std::string>{"w1", "p1"}; }},
      {"MoveUpAction", [&] { onQueue({1}); }, [&] { return queueIds() == std::vector<std::string>{"p1", "w1"}; }},
      {"SelectAllAction", [&] { onQueue({0}); }, [&] { return Side().Lists().ItemsOf(true, true).size() == 2; }},
      {"CopyQuarvelLinkAction", [&] { onQueue({0}); },
       [&] { return QApplication::clipboard()->text().toStdString() == paused->Url; }},
      {"CopyRefererLinkAction", [&] { onQueue({0}); },
       [&] { return QApplication::clipboard()->text() == "http://example.org/page"; }},
      {"OpenRefererAction", [&] { onQueue({0}); }, [&] { return opened("example.org/page"); }},
      {"OpenQuarvelPageAction", [&] { onQueue({1}); }, [&] { return opened("/files/w1"); }},
      {"PropertyAction", [&] { onQueue({0}); }, [&] { return dialogShown("PropertyDialog"); }},
      {"ClearLinkAction", [&] { onQueue({}); }, [&] { return dialogShown("ClearLinksDialog"); }},
      {"FreeSpaceAction", [&] { onQueue({}); }, [&] { return dialogShown("FreeSpaceReport"); }},
      {"ForcedStartAction", [&] { onQueue({0}); }, [&] { return paused->State != fsPaused; }},
      {"AddUrlAction",
       [&] {
         onQueue({});
         // Types the link into the dialog's "Url" field and accepts it.
         modal.answer = fillLine("Url", link + "added1");
       },
       [&] { return Side().Manager().FindById("added1") != nullptr; }},
      {"PasteUrlAction",
       [&] {
         onQueue({});
         QApplication::clipboard()->setText(QString::fromStdString(link + "pasted1"));
         // The clipboard already holds the link, so the paste dialog is accepted as it is.
         modal.answer = [](QDialog&) { return true; };
       },
       [&] { return Side().Manager().FindById("pasted1") != nullptr; }},
      {"OpenQvAction", [&] { onQueue({}); },
       [&] { return dialogShown("QFileDialog") && modal.fileDialogFolder == Side().Preferences.Folder; }},
      {"OpenAction", onFiles, [&] { return desktop->opened.size() == 1 && desktop->opened[0] == finishedPath; }},
      {"GotoAction", onFiles, [&] { return desktop->revealed == std::vector<std::string>{finishedPath}; }},
      {"DownloadAgainAction", onFiles,
       [&] {
         TFileData* again = Side().Manager().FindById("f1");
         // The item is back in the manager in a state other than done, and the finished list is
         // empty.
         return again && again->State != fsDone && Side().Lists().ItemsOf(false).empty();
       }},
      {"DeleteAction", [&] { onQueue({1}); }, [&] { return Side().Manager().FindById("w1") == nullptr; }},
      {"ModeRedAction", [] {}, [&] { return Side().Preferences.ThreadPerFile == 1; }},
      {"ModeGreenAction", [] {}, [&] { return Side().Preferences.ThreadPerFile * Side().Preferences.MaxDownloadFiles > 8; }},
      {"ModeYellowAction", [] {}, [&] { return Side().Preferences.ThreadPerFile * Side().Preferences.MaxDownloadFiles <= 8; }},
      {"BigIconAction", [] {}, [&] { return form->findChild<QToolBar*>("BigToolbar")->isVisibleTo(form.get()); }},
      {"SmallIconAction", [] {}, [&] { return form->findChild<QToolBar*>("SmallToolbar")->isVisibleTo(form.get()); }},
      {"AboutAction", [] {}, [&] { return dialogShown("AboutDialog"); }},
      {"SupportRequestAction", [] {}, [&] { return opened("/ru/tickets/?groupId=13"); }},
      {"ContextHelpAction", [] {}, [&] { return opened("/filemanager.html"); }},
      {"UploadAction", [] {}, [&] { return opened("http://" + WebHost()); }},
      {"LogoutAction", [] {}, [&] { return Side().Login.State == asNotLoggedIn; }},
      {"LoginAction", [] {}, [&] { return dialogShown("LoginForm"); }},
      {"RegisterAction", [] {}, [&] { return opened("/signup.php"); }},
      {"VexaModeAction", [] {}, [&] { return dialogShown("ObtainVexaForm"); }},
      {"ExitAction", [] {}, [&] { return !boxes.empty() && boxes.back().Text == Text("SDoYouWantExit") && !IsClosing(); }},
      {"ImportLinkAction", [&] { onQueue({}); }, [&] { return dialogShown("QFileDialog"); }},
      {"SchedulerAction", [&] { onQueue({0}); }, [&] { return Side().Lists().ItemsOf(true, true).front()->Scheduled; }},
      {"SchedulerDialogAction", [] {}, [&] { return dialogShown("SchedulerDialog"); }},
      {"PreferencesAction", [] {}, [&] { return dialogShown("PreferencesForm"); }},
      {"TuneColumnsAction", [] {}, [&] { return dialogShown("TuneColumnDialog"); }},
      {"ShutdownSleepAction", [] {}, [&] { return form->Action("ShutdownSleepAction")->isChecked(); }},
      {"ShutdownOffAction", [] {}, [&] { return form->Action("ShutdownOffAction")->isChecked(); }},
      {"ShutdownNoneAction", [] {}, [&] { return form->Action("ShutdownNoneAction")->isChecked(); }},
      {"DebugShowLogAction", [] {}, [&] { return visibleWindow("LogForm"); }},
      {"DebugShowErrorLogAction", [] {}, [&] { return visibleWindow("ErrorLogForm"); }},
      {"DebugShowVerboseAction", [] {}, [&] { return visibleWindow("VerboseForm"); }},
      // Minimised, it comes back to its normal size.
      {"DebugShowVerboseAction",
       [] {
         // Minimises the verbose window that the previous row showed, so this row checks that it
         // is restored.
         for (QWidget* w : QApplication::topLevelWidgets())
           if (w->objectName() == "VerboseForm") w->showMinimized();
       },
       [&] {
         for (QWidget* w : QApplication::topLevelWidgets())
           if (w->objectName() == "VerboseForm") return w->isVisible() && !w->isMinimized();
         return false;
       }},
      {"ExportLinkAction", [&] { onQueue({0}); }, [&] { return dialogShown("QFileDialog"); }},
      {"UploadAddFileAction", [&] { form->MainPageControl()->setCurrentIndex(1); },
       [&] { return dialogShown("QFileDialog"); }},
      {"UploadShowFtpServers", [&] { form->MainPageControl()->setCurrentIndex(1); },
       [&] { return dialogShown("FtpServersDialog"); }},
      {"AcountMakeNewFolderAction", [&] { form->MainPageControl()->setCurrentIndex(2); },
       [&] { return dialogShown("QInputDialog"); }},
  };
  Names covered;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    covered.insert(row.name);
    // Recorded dialogs, answers and desktop requests are cleared, so each row's check sees only
    // its own effects.
    modal.shown.clear();
    modal.answer = {};
    desktop->opened.clear();
    desktop->revealed.clear();
    row.arrange();
    // A tick after arranging sets the command states before the check that the command is enabled.
    Tick();
    QAction* action = form->Action(row.name);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    // The effect is polled through RunUntil with a limit of 5000, because dialogs are answered
    // from the timer and effects come later.
    EXPECT_TRUE(RunUntil(row.done, 5000));
  }
  // Every command a user can choose at some point of this walk has its row here, except those whose
  // effect is a request the service emulator is not part of (account list) or a hidden command.
  for (const auto& name : kGuestStartEnabled)
    // DebugAction and ExportDebugInfoAction write files of their own; the diagnostics' tests try them.
    if (!covered.count(name) && name.rfind("Acount", 0) != 0 && name != "UploadDeleteAction" &&
        name != "DebugAction" && name != "ExportDebugInfoAction")
      ADD_FAILURE() << name << " was not tried";
}

// Export writes the selected items of the list the download tab shows: the queue on its page, the
// finished files on theirs, whatever is selected in the other list.
TEST_F(Commands, ExportWritesTheSelectionOfTheListThatIsShown) {
  TFileData* queued = Queued("q1", fsPaused, "http://example.org/queue");
  TFileData* finished = Finished("f1");
  finished->Referer = "http://example.org/files";
  Select(form->UrlList(), {0});
  Select(form->FileList(), {0});
  const std::string folder = qvtest::MakeTempDir("export");
  ModalAnswerer modal;
  std::string path;
  // path is captured by reference and set for each case just before the export is triggered.
  modal.answer = [&](QDialog& dialog) {
    // The whole path goes into the name field, as a person types it. selectFile would leave the field
    // alone once it has the keyboard focus (so as not to overwrite what is being typed), and the dialog
    // would then answer with its folder, which only opens that folder: whether the dialog was activated
    // before this first answer is a matter of timing (of the build, of the folder it starts in).
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    // The field is found by object name; any other dialog fails the test and is rejected.
    auto* name = files ? files->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    if (!name) {
      ADD_FAILURE() << "a dialog without a file name field: " << dialog.metaObject()->className();
      return false;
    }
    name->setText(QString::fromStdString(path));
    return true;
  };
  struct Case {
    int page;
    std::string file;
    std::string written;
  };
  // Each file has the header and then one CRLF-ended row per selected item, with an empty comment.
  const Case cases[] = {
      {0, "queue.csv", "ID,Referer,Comment\r\nq1,http://example.org/queue,\r\n"},
      {1, "files.csv", "ID,Referer,Comment\r\nf1,http://example.org/files,\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Both lists have a selection, so the written identifier shows which page's list the export
    // used.
    form->PageControl()->setCurrentIndex(c.page);
    Tick();
    path = folder + "/" + c.file;
    form->Action("ExportLinkAction")->trigger();
    // The export finishes after its dialog is answered, so the test waits for the file to appear.
    EXPECT_TRUE(RunUntil([&] { return std::filesystem::exists(path); }, 5000)) << "waited for " << path;
    EXPECT_EQ(qvtest::ReadFile(path), c.written);
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
  // Exporting leaves the queued item's state unchanged.
  EXPECT_EQ(queued->State, fsPaused);
}

TEST_F(Commands, DelDeletesOnTheDownloadListsAndNotElsewhere) {
  Queued("d1", fsPaused);
  Finished("f1");
  form->show();
  // Qt fires window shortcuts only for the active window, so the window is activated before any
  // key is sent.
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  for (QTreeView* list : {form->UrlList(), form->FileList()}) {
    // The page is switched to match the list, so Delete acts on the list that has the focus.
    form->PageControl()->setCurrentIndex(list == form->UrlList() ? 0 : 1);
    Select(list, {0});
    Tick();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
  }
  // Both items are gone, one from each list.
  EXPECT_EQ(Side().Manager().FindById("d1"), nullptr);
  EXPECT_EQ(Side().Manager().FindById("f1"), nullptr);
}

}  // namespace
}  // namespace qv
