// The drop indicator offscreen: its bars and scale, its place at the screen edges, the mouse, and drops
// reaching the download queue, the link-list import and the upload queue.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <fstream>

#include "daily_form_fixture.h"
#include "engine/core/service_settings.h"
#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "ui/commands/command_side.h"
#include "ui/commands/indicator.h"
#include "ui/commands/tray_icon.h"
#include "ui/commands/indicator_bars.h"
#include "ui/intake/link_intake.h"
#include "ui/preferences/preferences_side.h"

namespace {

using qv::TIndicatorBars;

void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint p) {
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), {});
  QCoreApplication::sendEvent(w, &e);
}

void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST(IndicatorBars, HeightsAndScale) {
  struct Case {
    double sample, scale;
    int height;
  };
  const Case cases[] = {{0, 1000, 0},   {-1, 1000, 0},  {1000, 1000, 21}, {1001, 1000, 21}, {500, 1000, 11},
                        {25, 1000, 1},  {75, 1000, 3},  {25.0001, 1000, 2}, {1e12, 102400, 21}};
  for (const auto& c : cases) EXPECT_EQ(TIndicatorBars::BarHeight(c.sample, c.scale), c.height) << c.sample;

  TIndicatorBars bars;
  std::vector<int> heights;
  EXPECT_FALSE(bars.Step(heights));  // no samples: nothing drawn
  bars.SetScale(1000);
  bars.AddSample(1050);
  EXPECT_TRUE(bars.Step(heights));
  EXPECT_EQ(heights.back(), 21);  // above the scale: a full bar, and the scale grows on this redraw
  EXPECT_DOUBLE_EQ(bars.Scale(), 1100);

  // Twice the largest reaching the scale keeps it; below that it shrinks, never to 1024 or below.
  TIndicatorBars idle;
  idle.AddSample(0);
  for (int i = 0; i < 200; ++i) idle.Step(heights);
  EXPECT_GT(idle.Scale(), TIndicatorBars::kScaleFloor);
  EXPECT_LT(idle.Scale(), TIndicatorBars::kScaleFloor / 0.909);
  TIndicatorBars steady;
  steady.SetScale(2000);
  steady.AddSample(1000);
  EXPECT_FALSE(steady.Step(heights));
  EXPECT_DOUBLE_EQ(steady.Scale(), 2000);

  // The ring: 42 slots, oldest first, the 43rd sample takes the oldest slot.
  TIndicatorBars ring;
  ring.SetScale(1e9);
  for (int i = 1; i <= 43; ++i) ring.AddSample(i * 1e7);
  ring.Step(heights);
  EXPECT_EQ(heights.front(), TIndicatorBars::BarHeight(2e7, 1e9));
  EXPECT_EQ(heights.back(), TIndicatorBars::BarHeight(43e7, 1e9));
}

class IndicatorWindow : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("indicator_test");
    qv::SetWebHost("quarvel.com");
    MakeForm();
  }
};

TEST_F(IndicatorWindow, PositionsCountFromTheNearEdges) {
  qv::TIndicator ind;
  const QRect screen = ind.ScreenRect();
  ind.MoveTo(-48, 0);
  EXPECT_EQ(ind.pos(), QPoint(screen.right() + 1 - 48, screen.top()));
  EXPECT_EQ(ind.GetPosition(), QPoint(-48, 0));
  ind.MoveTo(10, -60);
  EXPECT_EQ(ind.GetPosition(), QPoint(10, -60));
  ind.MoveTo(100000, 100000);  // kept on the screen
  EXPECT_EQ(ind.pos(), QPoint(screen.right() + 1 - 48, screen.bottom() + 1 - 48));
  ind.MoveTo(5, 7);
  EXPECT_EQ(ind.GetPosition(), QPoint(5, 7));
}

// The transparency is the window's opacity, kept within 0..255.
TEST_F(IndicatorWindow, TheTransparencyIsTheWindowsOpacity) {
  qv::TIndicator ind;
  const std::pair<int, int> cases[] = {{128, 128}, {255, 255}, {10, 10}, {0, 0}, {300, 255}, {-5, 0}};
  for (const auto& [value, kept] : cases) {
    ind.SetAlphaBlend(value);
    EXPECT_EQ(ind.AlphaBlend(), kept) << value;
    EXPECT_NEAR(ind.windowOpacity(), kept / 255.0, 1.0 / 255) << value;
  }
}

TEST_F(IndicatorWindow, AShortClickNeverLeavesItOnTheCursor) {
  qv::TIndicator ind;
  ind.SetVisible(true);
  Mouse(&ind, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10));
  EXPECT_TRUE(ind.HoldTimerActive());
  Mouse(&ind, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 10));
  EXPECT_FALSE(ind.HoldTimerActive());
  Wait(qv::TIndicator::kHoldMs + 100);
  EXPECT_FALSE(ind.Dragging());

  // Pressing and moving drags; releasing ends it.
  Mouse(&ind, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10));
  QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), ind.mapToGlobal(QPointF(20, 20)), Qt::NoButton,
                   Qt::LeftButton, {});
  QCoreApplication::sendEvent(&ind, &move);
  EXPECT_TRUE(ind.Dragging());
  Mouse(&ind, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(20, 20));
  EXPECT_FALSE(ind.Dragging());

  // Holding drags as well.
  Mouse(&ind, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10));
  Wait(qv::TIndicator::kHoldMs + 100);
  EXPECT_TRUE(ind.Dragging());
  Mouse(&ind, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 10));
  EXPECT_FALSE(ind.Dragging());
}

// The left button at a screen position (the indicator moves while it is dragged): pressed, moved with
// the button held, released.
void LeftAt(QWidget* w, QEvent::Type type, QPoint global) {
  QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
  QCoreApplication::sendEvent(w, &e);
}

TEST_F(IndicatorWindow, ADoubleClickBringsTheWindowBackAndARightClickOpensTheTrayMenu) {
  form->Commands()->AddTrayIcon();
  form->Commands()->CreateIndicator();
  qv::TIndicator* ind = form->Commands()->Indicator();
  ASSERT_TRUE(ind);
  ind->SetVisible(true);
  form->hide();
  Mouse(ind, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10));
  Mouse(ind, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 10));
  Mouse(ind, QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(10, 10));
  Mouse(ind, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(10, 10));
  EXPECT_TRUE(form->isVisible());
  Wait(qv::TIndicator::kHoldMs + 100);
  EXPECT_FALSE(ind->Dragging());  // the double click left nothing on the cursor

  QMenu* tray = form->Commands()->Tray().Popup();
  ASSERT_FALSE(tray->isVisible());
  Mouse(ind, QEvent::MouseButtonPress, Qt::RightButton, QPoint(10, 10));
  Mouse(ind, QEvent::MouseButtonRelease, Qt::RightButton, QPoint(10, 10));
  EXPECT_TRUE(RunUntil([&] { return tray->isVisible(); }, 5000)) << "the tray menu did not open";
  EXPECT_TRUE(tray->actions().contains(form->Action("ExitAction")));
  tray->close();
}

TEST_F(IndicatorWindow, ADragStaysOnTheScreenAndWhereItEndsIsSavedForTheNextStart) {
  form->Commands()->CreateIndicator();
  qv::TIndicator* ind = form->Commands()->Indicator();
  ASSERT_TRUE(ind);
  ind->SetVisible(true);
  ind->MoveTo(100, 100);
  const QRect screen = ind->ScreenRect();
  auto drag = [&](QPoint by) {
    const QPoint start = ind->mapToGlobal(QPoint(10, 10));
    LeftAt(ind, QEvent::MouseButtonPress, start);
    LeftAt(ind, QEvent::MouseMove, start + by);
    LeftAt(ind, QEvent::MouseButtonRelease, start + by);
  };
  const auto& stored = Side().Preferences.Indicator;

  drag(QPoint(100000, 100000));  // far beyond the lower right corner
  EXPECT_EQ(ind->pos(), QPoint(screen.right() + 1 - 48, screen.bottom() + 1 - 48));
  EXPECT_TRUE(RunUntil([&] { return stored.X == -48 && stored.Y == -48; }, 5000))
      << "stored " << stored.X << "," << stored.Y;  // kept from the near edges

  drag(QPoint(-100000, -100000));  // and beyond the upper left one
  EXPECT_EQ(ind->pos(), screen.topLeft());
  drag(QPoint(30, 20));
  EXPECT_EQ(ind->pos(), screen.topLeft() + QPoint(30, 20));
  EXPECT_TRUE(RunUntil([&] { return stored.X == 30 && stored.Y == 20; }, 5000))
      << "stored " << stored.X << "," << stored.Y;

  // Saved with the settings, it comes back at the next start.
  form->SaveSettings();
  form.reset();
  qv::ReleaseInstanceMutex();
  MakeForm();
  Side().LoadProfile();
  form->Commands()->CreateIndicator();
  EXPECT_EQ(form->Commands()->Indicator()->pos(), screen.topLeft() + QPoint(30, 20))
      << form->Commands()->Indicator()->x() << "," << form->Commands()->Indicator()->y();
}

// The first run puts the indicator near the main window's top right corner, whatever the settings hold;
// the first save ends the first run, and later runs put it where the settings say.
TEST_F(IndicatorWindow, TheFirstRunPlacesItByTheMainWindowAndLaterRunsWhereItWasKept) {
  // The start-up's own requests go nowhere.
  qv::SetWebHost("127.0.0.1:1");
  qv::SetApiHost("127.0.0.1:1");
  auto startAgain = [&] {
    form->SaveSettings();
    form.reset();
    qv::ReleaseInstanceMutex();
    MakeForm();
  };
  auto rewriteProfile = [](const std::function<void(qv::TPreferences&)>& change) {
    qv::TLoginInfo login;
    qv::TPreferences prefs;
    qv::TDownloadManager manager;
    std::string uploads;
    qv::SetDefaultPreferences(prefs, login);
    qv::LoadPreferences(login, prefs, manager, uploads);
    change(prefs);
    qv::SavePreferences(login, prefs, manager, uploads);
  };

  // A first run: no profile; the settings hold the default place, the top right corner of the screen.
  form->DeferredStart();
  ASSERT_TRUE(Side().Preferences.FirstTime);
  qv::TIndicator* ind = form->Commands()->Indicator();
  ASSERT_TRUE(ind);
  const QRect screen = ind->ScreenRect();
  const QRect window = form->geometry();
  const QPoint firstPlace(window.left() + window.width() - 60, window.top() + 32);
  ASSERT_NE(firstPlace, QPoint(screen.right() + 1 - 48, screen.top()));
  EXPECT_EQ(ind->pos(), firstPlace) << ind->x() << "," << ind->y();

  // The next run is no first run: the main window elsewhere, the indicator stays where the first put it.
  startAgain();
  rewriteProfile([](qv::TPreferences& prefs) {
    EXPECT_FALSE(prefs.FirstTime);
    prefs.MainForm = {100, 80, 600, 400};
  });
  form->DeferredStart();
  ASSERT_FALSE(Side().Preferences.FirstTime);
  ASSERT_EQ(form->geometry().topLeft(), QPoint(100, 80));
  EXPECT_EQ(form->Commands()->Indicator()->pos(), firstPlace)
      << form->Commands()->Indicator()->x() << "," << form->Commands()->Indicator()->y();

  // And where the settings say, when they say something else.
  startAgain();
  rewriteProfile([](qv::TPreferences& prefs) {
    prefs.Indicator.X = 30;
    prefs.Indicator.Y = 20;
  });
  form->DeferredStart();
  EXPECT_EQ(form->Commands()->Indicator()->pos(), screen.topLeft() + QPoint(30, 20))
      << form->Commands()->Indicator()->x() << "," << form->Commands()->Indicator()->y();
}

TEST_F(IndicatorWindow, DropsGoWhereListDropsGo) {
  form->Commands()->CreateIndicator();
  qv::TIndicator* ind = form->Commands()->Indicator();
  ASSERT_TRUE(ind);
  // The file-information requests that follow a drop are not this test's: they would leave loopback.
  form->LinkIntake()->Hooks.PostCheckInfo = [] {};

  QMimeData none;
  none.setText("no link here");
  EXPECT_FALSE(ind->AcceptsData(none));

  QMimeData link;
  link.setText("http://quarvel.com/files/t1");
  EXPECT_TRUE(ind->AcceptsData(link));
  const int before = form->UrlList()->model()->rowCount();
  ind->OnDrop(link);
  EXPECT_EQ(form->UrlList()->model()->rowCount(), before + 1);

  // As a drag brings them: text without a service link is refused on entering; a link is taken as a
  // copy, even where the drag proposes a move (Shift held), and once dropped it reaches the queue.
  auto enter = [&](const QMimeData& data) {
    QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(ind, &e);
    return e.isAccepted() ? e.dropAction() : Qt::IgnoreAction;
  };
  EXPECT_EQ(enter(none), Qt::IgnoreAction);
  QMimeData dragged;
  dragged.setText("http://quarvel.com/files/t2");
  EXPECT_EQ(enter(dragged), Qt::CopyAction);
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &dragged, Qt::LeftButton, {});
  QCoreApplication::sendEvent(ind, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_TRUE(RunUntil([&] { return form->UrlList()->model()->rowCount() == before + 2; }, 5000))
      << "the dropped link did not reach the queue in 5 s";

  const std::string dir = qvtest::MakeTempDir("drop");
  const std::string plain = dir + "/photo.jpg";
  std::ofstream(plain) << "not a list";
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(QString::fromStdString(plain))});
  EXPECT_TRUE(ind->AcceptsData(file));
  // The upload queue's own waits (for the server list) are not this test's; the hand-over is.
  std::vector<std::string> uploaded;
  form->LinkIntake()->Hooks.AddUploadFiles = [&](const std::vector<std::string>& files) { uploaded = files; };
  ind->OnDrop(file);
  EXPECT_EQ(uploaded, std::vector<std::string>{plain});

  const std::string list = dir + "/links.csv";
  std::ofstream(list) << "ID,Referer,Comment\r\nAbc1,,first\r\n";
  QMimeData listFile;
  listFile.setUrls({QUrl::fromLocalFile(QString::fromStdString(list))});
  const int rows = form->UrlList()->model()->rowCount();
  ind->OnDrop(listFile);
  EXPECT_EQ(form->UrlList()->model()->rowCount(), rows + 1);
}

}  // namespace
