#include "ui/app/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "engine/core/closing_flag.h"
#include "engine/service/identity.h"
#include "engine/service/messages.h"
#include "platform/atoms.h"
#include "platform/qt_bridge.h"
#include "platform/window.h"
#include "support/qt_app.h"
#include "support/test_env.h"
#include "ui/common/qv_application.h"
#include "ui/app/single_instance.h"
#include "support/wait_limit.h"

namespace qv {
namespace {

// One application object for the test process, made on first use and destroyed after the last test
// (so Qt and the libraries under it release what they hold).
class AppEnvironment : public testing::Environment {
 public:
  static TQvApplication& App() {
    if (!app_) {
      qvtest::UseFreshFolders();
      InitIdentity();
      app_ = qvtest::MakeOffscreenApp<TQvApplication>("ui_main_form_test");
      app_->setQuitOnLastWindowClosed(false);
      platform::InstallQtBridge();
    }
    return *app_;
  }
  void TearDown() override { app_.reset(); }

 private:
  static inline std::unique_ptr<TQvApplication> app_;
};
testing::Environment* const kAppEnvironment = testing::AddGlobalTestEnvironment(new AppEnvironment);

TQvApplication& App() { return AppEnvironment::App(); }

class MainForm : public testing::Test {
 protected:
  void SetUp() override {
    App();
    SetClosing(false);
    errors.clear();
    SetErrorDisplay([this](const std::string& m) { errors.push_back(m); });
    form = std::make_unique<TMainForm>(std::vector<std::string>{});
    ASSERT_FALSE(form->IsTerminating());
    form->SetSaveSettingsHandler([this] { ++saves; });
  }
  void TearDown() override {
    form.reset();
    ReleaseInstanceMutex();
    SetErrorDisplay({});
    SetClosing(false);
  }
  // Runs the event loop until the close has finished (or a generous safety limit passes).
  void RunUntilClosed() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(form->CloseFinished());
  }

  std::unique_ptr<TMainForm> form;
  std::vector<std::string> errors;
  int saves = 0;
};

TEST_F(MainForm, HasTheThreeTabsWithTheirPagesAndLists) {
  QTabWidget* main = form->MainPageControl();
  ASSERT_EQ(main->count(), 3);
  EXPECT_EQ(main->tabText(0), "   Download   ");
  EXPECT_EQ(main->tabText(1), "   Upload   ");
  EXPECT_EQ(main->tabText(2), "   Account   ");
  EXPECT_EQ(form->PageControl()->count(), 2);
  EXPECT_EQ(form->UploadPageControl()->count(), 3);

  struct ListCase {
    QTreeView* view;
    const char* name;
    int columns;
  } lists[] = {
      {form->UrlList(), "UrlList", 15},           {form->FileList(), "FileList", 7},
      {form->UploadFileList(), "UploadFileList", 6}, {form->UploadedFileList(), "UploadedFileList", 3},
      {form->FinishedFileList(), "FinishedFileList", 4}, {form->AcountList(), "AcountList", 9},
  };
  for (const auto& l : lists) {
    ASSERT_NE(l.view, nullptr) << l.name;
    EXPECT_EQ(l.view->objectName(), l.name);
    EXPECT_EQ(l.view->model()->columnCount(), l.columns) << l.name;
    EXPECT_EQ(form->findChild<QTreeView*>(l.name), l.view);
  }
  // Columns that are hidden until the user shows them.
  EXPECT_TRUE(form->UrlList()->isColumnHidden(7));
  EXPECT_FALSE(form->UrlList()->isColumnHidden(14));
  EXPECT_TRUE(form->FileList()->isColumnHidden(3));
  EXPECT_FALSE(form->FileList()->isColumnHidden(6));
}

TEST_F(MainForm, CommandsExistByNameAndOnlyTheBuiltOnesAreEnabled) {
  for (const char* name : {"ExitAction", "LoginAction", "StartAction", "PauseAllAction", "HideAction",
                           "UploadAddFileAction", "AcountRefreshAction", "ShutdownNoneAction", "ModeGreenAction"}) {
    QAction* a = form->Action(name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_EQ(a->objectName(), name);
  }
  EXPECT_EQ(form->Action("NoSuchAction"), nullptr);
  EXPECT_TRUE(form->Action("ExitAction")->isEnabled());
  EXPECT_FALSE(form->Action("StartAction")->isEnabled());
  EXPECT_TRUE(form->Action("ShutdownNoneAction")->isChecked());
}

TEST_F(MainForm, HidingIsNotOfferedWithoutATrayIconToComeBackFrom) {
  // The offscreen desktop has no system tray: a hidden window could not be brought back.
  form->show();
  EXPECT_FALSE(form->CanHideToTray());
  EXPECT_FALSE(form->Action("HideAction")->isVisible());
  form->Action("HideAction")->trigger();
  EXPECT_TRUE(form->isVisible());
  form->hide();
  EXPECT_FALSE(form->Action("HideAction")->isVisible());
}

TEST_F(MainForm, CloseWithoutLoaderThreadsSavesOnceAndEndsTheLoop) {
  form->show();
  QTimer::singleShot(0, form.get(), [this] { form->close(); });
  RunUntilClosed();
  EXPECT_TRUE(IsClosing());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(form->HasStuckThreads());
}

TEST_F(MainForm, CloseWaitsForALoaderThreadThatEnds) {
  platform::PostMessage(form->Handle(), KEL_THREAD_START, 7, 0);
  platform::PostMessage(form->Handle(), KEL_THREAD_START, 8, 0);
  platform::queue::PumpPending();
  // Thread 8 has ended already; thread 7 notices the closing flag and ends a little later.
  platform::PostMessage(form->Handle(), KEL_THREAD_FINISH, 8, 0);
  std::thread worker([handle = form->Handle()] {
    while (!IsClosing()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    platform::PostMessage(handle, KEL_THREAD_FINISH, 7, 0);
  });
  QTimer::singleShot(0, form.get(), [this] {
    form->FormClose();
    // Not finished while thread 7 runs; the save comes after the wait.
    EXPECT_FALSE(form->CloseFinished());
    EXPECT_EQ(saves, 0);
  });
  RunUntilClosed();
  qvtest::JoinWithin(worker, "the loader thread that ends once the program closes");
  EXPECT_FALSE(form->HasStuckThreads());
  EXPECT_EQ(saves, 1);
}

TEST_F(MainForm, CloseGivesUpOnAStuckThreadAndStillSaves) {
  form->SetCloseWaitLimit(100);
  platform::PostMessage(form->Handle(), KEL_THREAD_START, 9, 0);
  platform::queue::PumpPending();
  QTimer::singleShot(0, form.get(), [this] { form->FormClose(); });
  RunUntilClosed();
  EXPECT_TRUE(form->HasStuckThreads());
  EXPECT_EQ(saves, 1);
}

TEST_F(MainForm, FileHandOffReadsAndDeletesTheAtom) {
  const std::string path = qvtest::MakeTempDir("handoff") + "/links.csv";
  platform::ATOM atom = platform::GlobalAddAtom(path);
  ASSERT_NE(atom, 0);
  EXPECT_TRUE(form->ApplicationEventsMessage(OpenFileMessage(), atom, 0));
  EXPECT_EQ(platform::GlobalFindAtom(path), 0);
  // An atom that names nothing is not handled.
  EXPECT_FALSE(form->ApplicationEventsMessage(OpenFileMessage(), atom, 0));
}

// A second start forwards each parameter as a file, its switches too. Only partial downloads and link
// lists are opened (by the extension, whatever its case); anything else does nothing. None of them moves
// the window off the page it shows.
TEST_F(MainForm, FileHandOffOpensOnlyPartialDownloadsAndLinkListsAndKeepsThePage) {
  const std::string dir = qvtest::MakeTempDir("second");
  struct Case {
    const char* name;
    bool opened;  // a missing file of a kind that is opened is reported; others pass unseen
  };
  const Case cases[] = {
      {"-minimize", false}, {"notes.txt", false}, {"gone.Qv", true}, {"gone.CSV", true}, {"gone.qvlink", true}};
  for (int page : {1, 2}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on page " + std::to_string(page));
      errors.clear();
      form->MainPageControl()->setCurrentIndex(page);
      const std::string path = dir + "/" + c.name;
      EXPECT_TRUE(form->ApplicationEventsMessage(OpenFileMessage(), platform::GlobalAddAtom(path), 0));
      QCoreApplication::processEvents();
      EXPECT_EQ(form->MainPageControl()->currentIndex(), page);
      ASSERT_EQ(errors.size(), c.opened ? 1u : 0u);
      if (c.opened) {
        EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
      }
    }
  }
}

TEST_F(MainForm, ActivationShowsAHiddenWindow) {
  ASSERT_FALSE(form->isVisible());
  form->ApplicationEventsMessage(KEL_ACTIVATE, 0, 0);
  EXPECT_TRUE(form->isVisible());
}

// An object whose event handler fails, as a handler of the program might.
class Faulty : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("Disk is full");
    return QObject::event(e);
  }
};

TEST_F(MainForm, AnExceptionReachingTheEventLoopIsShownAndTheLoopGoesOn) {
  Faulty faulty;
  bool after = false;
  QCoreApplication::postEvent(&faulty, new QEvent(QEvent::User));
  QTimer::singleShot(0, [&] {
    after = true;
    QCoreApplication::exit(0);
  });
  QCoreApplication::exec();
  EXPECT_TRUE(after);
  EXPECT_EQ(errors, (std::vector<std::string>{"Disk is full"}));
}

TEST_F(MainForm, AHandlerOfTheMessageWindowThatThrowsIsShownAndAnswersItsErrorResult) {
  form->Messages().Bind(
      KEL_DOWNLOAD, [](platform::WPARAM, platform::LPARAM) -> platform::LRESULT { throw std::runtime_error("bad"); },
      -1);
  EXPECT_EQ(platform::SendMessage(form->Handle(), KEL_DOWNLOAD, 0, 0), std::optional<platform::LRESULT>(-1));
  EXPECT_EQ(errors, (std::vector<std::string>{"bad"}));
}

}  // namespace
}  // namespace qv
