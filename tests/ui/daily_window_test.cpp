// The main window's own state on the real window (offscreen): its placement kept in the settings and
// restored inside the screen, the indicator command that follows its setting, the log-out reaching the
// upload side, the busy animation that stays centred, drags that show whether they can be dropped,
// the messages for files the program cannot open or show, and what the Debug command logs.
#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "daily_form_fixture.h"
#include "engine/core/service_settings.h"
#include "engine/core/texts.h"
#include "engine/download/download_manager.h"
#include "engine/log/log.h"
#include "engine/service/messages.h"
#include "platform/desktop.h"
#include "platform/window.h"
#include "ui/account/account_tier.h"
#include "ui/commands/command_side.h"
#include "ui/commands/queue_commands.h"
#include "ui/commands/tray_icon.h"
#include "ui/commands/warning_dialog.h"
#include "ui/common/busy_window.h"
#include "ui/common/open_url.h"
#include "ui/download/list_manager.h"
#include "ui/intake/link_intake.h"
#include "ui/upload/upload_controller.h"
#include "ui/upload/upload_tab.h"

namespace qv {
namespace {

class Window : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_daily_window_test");
    SetWebHost("127.0.0.1:1");
    MakeForm();
  }
  QSize Screen() const { return QGuiApplication::primaryScreen()->geometry().size(); }
};

TEST_F(Window, PlacementIsStoredAndComesBackInsideTheScreen) {
  form->show();
  form->setGeometry(40, 30, 500, 400);
  QCoreApplication::processEvents();
  const TMainFormBounds stored = Side().Preferences.MainForm;
  EXPECT_EQ(stored.X1, 40);
  EXPECT_EQ(stored.Y1, 30);
  EXPECT_EQ(stored.X2, 540);
  EXPECT_EQ(stored.Y2, 430);

  const QSize screen = Screen();
  struct Case {
    const char* what;
    TMainFormBounds stored;
    QRect expected;
  } cases[] = {
      {"inside", {10, 20, 560, 470}, QRect(10, 20, 550, 450)},
      {"wider and taller than the screen",
       {5, 5, 5 + screen.width() + 100, 5 + screen.height() + 50},
       QRect(0, 0, screen.width(), screen.height())},
      {"past the right and bottom edges",
       {screen.width() - 100, screen.height() - 50, screen.width() + 450, screen.height() + 400},
       QRect(screen.width() - 550, screen.height() - 450, 550, 450)},
      {"negative left and top stay", {-20, -10, 530, 440}, QRect(-20, -10, 550, 450)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Side().Preferences.MainForm = c.stored;
    form->RestoreBounds();
    EXPECT_EQ(form->geometry(), c.expected);
    // What is stored again is what the window took.
    EXPECT_EQ(Side().Preferences.MainForm.X2 - Side().Preferences.MainForm.X1, c.expected.width());
  }
  // A rectangle without area (a hand-edited profile) leaves the window as it is.
  const QRect before = form->geometry();
  Side().Preferences.MainForm = {100, 100, 100, 50};
  form->RestoreBounds();
  EXPECT_EQ(form->geometry(), before);
}

TEST_F(Window, ShowIndicatorFollowsTheStoredSetting) {
  for (bool visible : {true, false}) {
    Side().Preferences.Indicator.Visible = visible;
    for (const auto& step : form->DeferredStartSteps())
      if (step.Name.rfind("5 ", 0) == 0) step.Run();
    QAction* action = form->Action("ShowIndicatorAction");
    EXPECT_EQ(action->isChecked(), visible);
    EXPECT_TRUE(action->isEnabled());  // the indicator exists from this step on
    EXPECT_EQ(Side().Preferences.Indicator.Visible, visible);
  }
}

// The Debug command logs the downloads' state as the download controller and the timer know it.
TEST_F(Window, TheDebugCommandLogsTheDownloadsState) {
  std::vector<std::string> lines;
  SetLogListener([&](LogCategory, const std::string& line) { lines.push_back(line); });
  Side().Controller().ServiceWait = true;
  form->Action("DebugAction")->trigger();
  SetLogListener({});
  auto logged = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(logged("Download File Count = 0"));
  EXPECT_TRUE(logged("Current Speed = 0.000 000"));
  EXPECT_TRUE(logged("Waiting For Good Time = True"));
}

TEST_F(Window, LogOutReachesTheUploadSide) {
  TUploadListManager& uploads = form->Uploads()->Manager();
  Side().Login.UserName = "vexa";
  Side().Login.Password = "vexa";
  Side().Login.State = asVexa;
  form->UpdateTierDisplay();
  form->Uploads()->LoginFinished();
  EXPECT_TRUE(uploads.LoggedIn());

  form->Action("LogoutAction")->trigger();
  EXPECT_EQ(uploads.AccountState, asNotLoggedIn);
  EXPECT_FALSE(uploads.LoggedIn());
  // A file the user had started waits instead of going up under the old account.
  const std::string path = qvtest::MakeTempDir("up") + "/big.bin";
  std::ofstream(path).put('x');
  std::filesystem::resize_file(path, 3'000'000);
  ASSERT_TRUE(uploads.AddFile(path));
  TUploadFile* file = uploads.Files(TUploadView::Files)[0];
  file->States.Include(ufsRun);
  uploads.RunNew();
  EXPECT_FALSE(file->States.Contains(ufsUploading));
  EXPECT_EQ(uploads.RunningCount(), 0);
}

TEST_F(Window, TheBusyAnimationStaysCentredWhenTheListChangesSize) {
  QTreeView* list = form->AcountList();
  form->MainPageControl()->setCurrentIndex(2);
  form->show();
  const QList<QPixmap> frames = ProcessingAnimation();
  ShowBusyOver(list, frames, 200);
  list->resize(600, 400);
  QCoreApplication::processEvents();
  QWidget* overlay = AnimationWnd().Overlay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->x(), (list->width() - frames[0].width()) / 2);
  EXPECT_EQ(overlay->y(), (list->height() - frames[0].height()) / 2);
  list->resize(300, 250);
  QCoreApplication::processEvents();
  EXPECT_EQ(overlay->x(), (300 - frames[0].width()) / 2);
  EXPECT_EQ(overlay->y(), (250 - frames[0].height()) / 2);
  HideBusy();
}

TEST_F(Window, ADragShowsNoDropWhenItHoldsNothingTheProgramTakes) {
  QAbstractItemModel* model = form->UrlList()->model();
  struct Case {
    const char* what;
    std::function<void(QMimeData&)> fill;
    bool accepted;
  } cases[] = {
      {"a service link", [](QMimeData& d) { d.setText(QString::fromStdString("http://" + WebHost() + "/files/abc12")); }, true},
      {"plain words", [](QMimeData& d) { d.setText("just some words"); }, false},
      {"a link of another site", [](QMimeData& d) { d.setUrls({QUrl("http://example.org/page")}); }, false},
      {"a file to upload", [](QMimeData& d) { d.setUrls({QUrl::fromLocalFile("/tmp/some.bin")}); }, true},
  };
  for (const auto& c : cases) {
    QMimeData data;
    c.fill(data);
    EXPECT_EQ(model->canDropMimeData(&data, Qt::CopyAction, -1, -1, {}), c.accepted) << c.what;
  }
}

TEST_F(Window, FilesTheProgramCannotOpenAreReported) {
  // A link list where no import of link lists is bound.
  const std::string list = qvtest::MakeTempDir("lists") + "/links.qvlink";
  std::ofstream(list) << "x";
  form->LinkIntake()->Hooks.ImportLinkFiles = {};
  form->OpenFiles({list});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(list), std::string::npos);

  // A finished file that nothing on the desktop opens or shows (no program for its kind, no file
  // manager): known when the call answers, or only later, when the opener gives up after a while.
  struct NoHandler : platform::DesktopBackend {
    bool late = false;
    std::vector<platform::TLateFailure> pending;
    bool Fail(platform::TLateFailure lateFailure) {
      if (!late) return false;
      pending.push_back(std::move(lateFailure));
      return true;
    }
    // The late failures arrive.
    void GiveUp() {
      for (auto& failure : std::exchange(pending, {}))
        if (failure) failure();
    }
    bool Open(const std::string&, platform::TLateFailure f) override { return Fail(std::move(f)); }
    bool Reveal(const std::string&, platform::TLateFailure f) override { return Fail(std::move(f)); }
    platform::PowerResult Suspend() override { return {}; }
    platform::PowerResult PowerOff() override { return {}; }
  };
  auto desktop = std::make_shared<NoHandler>();
  platform::SetDesktopBackend(desktop);
  ASSERT_TRUE(Side().Manager().Add("f1"));
  TFileData* item = Side().Manager().FindById("f1");
  item->State = fsDone;
  const std::string folder = qvtest::MakeTempDir("done");
  const std::string path = folder + "/f1.odd";
  std::ofstream(path) << "data";
  item->TempFileName = path + ".qv";
  Side().Lists().AddFile(*item, false);
  form->PageControl()->setCurrentIndex(1);
  Select(form->FileList(), {0});
  TWarningDialog& warnings = form->Commands()->Warnings();
  warnings.AddWarning("Folder is " + folder + "/", path);

  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "the opener gives up late" : "the opener fails at once");
    desktop->late = late;
    // Nothing happens before the opener has given up; then the user is told.
    auto givenUp = [&](std::size_t shown) {
      if (!late) return;
      EXPECT_EQ(shown, 0u);
      desktop->GiveUp();
    };
    boxes.clear();
    form->Commands()->Queue().OpenDownloadedFile(true);
    givenUp(boxes.size());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Icon, TBoxIcon::Error);
    EXPECT_NE(boxes[0].Text.find(path), std::string::npos);

    // Showing the file in its folder, from Download > Open folder and from a row of the warnings list
    // that names the file: without a file manager the user is told, with the folder to open by hand.
    const std::pair<const char*, std::function<void()>> shows[] = {
        {"Open folder", [&] { form->Commands()->Queue().OpenDownloadedFile(false); }},
        {"warnings row",
         [&] {
           warnings.show();
           QTreeWidget* list = warnings.List();
           const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
           QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                             Qt::LeftButton, Qt::NoModifier);
           QApplication::sendEvent(list->viewport(), &press);
           warnings.hide();
         }},
    };
    for (const auto& [what, show] : shows) {
      SCOPED_TRACE(what);
      errors.clear();
      show();
      givenUp(errors.size());
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], "No file manager was found to show " + path + ".\nOpen the folder " + folder +
                               "/ yourself, or install a file manager that xdg-open can start.");
    }
    // A web page (Help, the service's pages): the address to open by hand.
    errors.clear();
    const std::string page = "http://" + WebHost() + "/filemanager.html";
    EXPECT_EQ(OpenUrl(page), late);  // a late failure is not known yet when the call answers
    givenUp(errors.size());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "No web browser was found to open " + page +
                             ".\nOpen the address in a browser yourself, or install one that xdg-open can start.");
  }
  platform::SetDesktopBackend(nullptr);
}

// After a batch that added links the download tab's queue list comes to the front, with the focus;
// a batch that added nothing leaves the tab the user is on.
TEST_F(Window, ABatchThatAddedLinksBringsTheQueueListForward) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(RunUntil([&] { return form->isActiveWindow(); }, 5000)) << "waited for the window to be active";
  const std::string link = "http://" + WebHost() + "/files/";
  ASSERT_TRUE(Side().AddLink("known1"));
  const struct {
    const char* what;
    std::string link;
    int mainPage;
  } cases[] = {
      {"a new link", link + "new12", 0},
      {"a link already queued", link + "known1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    form->MainPageControl()->setCurrentIndex(1);
    form->PageControl()->setCurrentIndex(1);
    form->UploadFileList()->setFocus();
    form->LinkIntake()->ReceiveLinks({c.link}, {}, false);
    EXPECT_EQ(form->MainPageControl()->currentIndex(), c.mainPage);
    EXPECT_EQ(form->PageControl()->currentIndex(), 0);
    EXPECT_EQ(form->UrlList()->hasFocus(), c.mainPage == 0);
  }
  EXPECT_NE(Side().Manager().FindById("new12"), nullptr);
}

// The red error line under the segment map shows the selected item's error text only while the item is
// an invalid link or a failed download.
TEST_F(Window, TheErrorLineShowsOnlyForAnInvalidLinkOrAFailedDownload) {
  form->show();
  QLabel* line = form->FileInfoPanel()->findChild<QLabel*>("ErrorMessage");
  ASSERT_NE(line, nullptr);
  const TFileState states[] = {fsInvalidUrl, fsCheckAndQueue, fsCheckAndHold, fsWaiting, fsAllocating, fsStarting,
                               fsDownloading, fsPaused, fsError, fsQuotaExceeded};
  int row = 0;
  for (const TFileState state : states) {
    SCOPED_TRACE(std::to_string(state));
    const std::string id = "e" + std::to_string(row);
    ASSERT_TRUE(Side().AddLink(id));
    TFileData* item = Side().Manager().FindById(id);
    item->State = state;
    item->ErrorText = "The file does not exist or was deleted.";
    Select(form->UrlList(), {row++});
    const bool shown = state == fsInvalidUrl || state == fsError;
    EXPECT_EQ(line->isVisibleTo(form->FileInfoPanel()), shown);
    if (shown) {
      EXPECT_EQ(line->text().toStdString(), item->ErrorText);
    }
  }
  // A failed item without a text shows no empty line.
  TFileData* failed = Side().Manager().FindById("e8");
  ASSERT_EQ(failed->State, fsError);
  failed->ErrorText.clear();
  Select(form->UrlList(), {8});
  EXPECT_FALSE(line->isVisibleTo(form->FileInfoPanel()));
}

// A left click on the tray icon, as the desktop reports it or as the tray callback message carries it,
// shows the hidden main window.
TEST_F(Window, ALeftClickOnTheTrayIconShowsTheWindow) {
  form->Commands()->AddTrayIcon();
  auto* icon = form->Commands()->Tray().findChild<QSystemTrayIcon*>();
  ASSERT_NE(icon, nullptr);
  const std::pair<const char*, std::function<void()>> clicks[] = {
      {"the desktop's click", [&] { emit icon->activated(QSystemTrayIcon::Trigger); }},
      {"the tray message", [&] { platform::PostMessage(form->Handle(), KEL_TRAY, 0, kTrayLeftDown); }},
  };
  for (const auto& [what, click] : clicks) {
    SCOPED_TRACE(what);
    form->hide();
    ASSERT_FALSE(form->isVisible());
    click();
    EXPECT_TRUE(RunUntil([&] { return form->isVisible(); }, 5000)) << "waited for the window to show";
  }
}

TEST_F(Window, LinksOfAnotherHostFromASenderAreReported) {
  form->LinkIntake()->ReceiveLinks({"http://" + WebHost() + "/files/abc12", "http://localhost:9/files/zz9"}, {}, false);
  EXPECT_NE(Side().Manager().FindById("abc12"), nullptr);
  EXPECT_EQ(Side().Manager().FindById("zz9"), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(Text("SInvalidUrl")), std::string::npos);
  EXPECT_NE(errors[0].find("localhost:9/files/zz9"), std::string::npos);
}

}  // namespace
}  // namespace qv
