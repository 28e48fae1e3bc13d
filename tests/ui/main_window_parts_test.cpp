// The main window as a person meets it with mouse and keyboard (offscreen): every menu opens by its
// access key on every tab and in every shipped language, Add URL is a toolbar command only, the status
// bar keeps its texts while the mouse is over a command, the header and the shutdown panel have their
// menus and the warnings panel its sign, the columns show what they hold, and the lists stay usable at
// the window's smallest size.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <filesystem>
#include <map>
#include <set>

#include "daily_form_fixture.h"
#include "engine/core/form_texts.h"
#include "engine/core/service_settings.h"
#include "engine/core/texts.h"
#include "ui/commands/command_side.h"
#include "ui/commands/warning_dialog.h"
#include "ui/download/list_manager.h"
#include "ui/preferences/preferences_side.h"

namespace qv {
namespace {

class WindowParts : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_main_window_parts_test");
    SetWebHost("quarvel.com");
    MakeForm();
  }
  void TearDown() override {
    SetTexts(nullptr);
    SetFormTexts(nullptr);
    DailyForm::TearDown();
  }
  void ShowActive() {
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  TFileData* Queued(const std::string& id) {
    EXPECT_TRUE(Side().AddLink(id, false, {}));
    return Side().Manager().FindById(id);
  }
  // The tab and page a person can choose, as (main tab, inner page).
  static std::vector<std::pair<int, int>> Pages() { return {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 0}}; }
  void ShowPage(std::pair<int, int> page) {
    form->MainPageControl()->setCurrentIndex(page.first);
    if (page.first == 0) form->PageControl()->setCurrentIndex(page.second);
    if (page.first == 1) form->UploadPageControl()->setCurrentIndex(page.second);
    QCoreApplication::processEvents();
  }
  std::vector<QMenu*> BarMenus() const {
    std::vector<QMenu*> menus;
    for (QAction* a : form->menuBar()->actions())
      if (a->isVisible() && a->menu()) menus.push_back(a->menu());
    return menus;
  }
};

// The access key of a caption ("" when it has none).
QString AccessKey(const QString& caption) {
  const QKeySequence key = QKeySequence::mnemonic(caption);
  return key.isEmpty() ? QString() : key.toString();
}

TEST_F(WindowParts, EveryMenuOpensByItsAccessKeyOnEveryTabInEveryLanguage) {
  ShowActive();
  Queued("q1");
  const std::filesystem::path shipped = std::filesystem::path(QVM_SOURCE_DIR) / "lang";
  for (const std::string language : {"", "default.lang", "es.lang", "pt.lang", "ru.lang"}) {
    SCOPED_TRACE(language.empty() ? "built-in texts" : language);
    if (!language.empty()) form->PreferencesSide()->SwitchLanguage(shipped / language);
    for (const auto& page : Pages()) {
      SCOPED_TRACE(::testing::Message() << "tab " << page.first << " page " << page.second);
      ShowPage(page);
      // The keys shown at the same time: the menus in the bar and the labels that lead to a control.
      std::map<QString, QString> owners;
      auto take = [&](const QString& caption) {
        const QString key = AccessKey(caption);
        if (key.isEmpty()) return;
        const auto [it, fresh] = owners.emplace(key, caption);
        EXPECT_TRUE(fresh) << key.toStdString() << " belongs to \"" << it->second.toStdString() << "\" and \""
                           << caption.toStdString() << "\"";
      };
      for (QMenu* menu : BarMenus()) take(menu->title());
      for (QLabel* label : form->findChildren<QLabel*>())
        if (label->isVisible() && label->buddy()) take(label->text());

      for (QMenu* menu : BarMenus()) {
        // The offscreen screen has no window manager to give the activation back after a pop-up.
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // Right after a click in the list, as a person works.
        if (QTreeView* list = form->ActiveList()) {
          QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
          list->setFocus();
        }
        const QKeySequence key = QKeySequence::mnemonic(menu->title());
        ASSERT_FALSE(key.isEmpty()) << menu->title().toStdString();
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        // With its text: the key may be no ASCII letter (Cyrillic, "ç").
        QTest::sendKeyEvent(QTest::Click, target, key[0].key(), QString(QChar(key[0].key())).toLower(),
                            key[0].keyboardModifiers());
        EXPECT_TRUE(RunUntil([&] { return menu->isVisible(); }, 5000))
            << key.toString().toStdString() << " did not open " << menu->title().toStdString();
        // Closed as a person closes it: Escape leaves the menu, a second one the menu bar.
        QTest::keyClick(menu, Qt::Key_Escape);
        QTest::keyClick(form->menuBar(), Qt::Key_Escape);
        EXPECT_TRUE(RunUntil([&] { return !menu->isVisible(); }, 5000));
      }
    }
  }
}

// The diagnostics' commands are the items of the main menu's System menu, which is never shown: no
// other menu offers them, its access key opens nothing on any tab, and the commands still run.
TEST_F(WindowParts, TheDiagnosticsAreInTheHiddenSystemMenuOnly) {
  QMenu* system = form->Menu("SystemMenu");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->title(), "&System");
  EXPECT_FALSE(system->menuAction()->isVisible());
  std::vector<std::pair<std::string, std::string>> items;
  for (QAction* a : system->actions()) items.emplace_back(a->objectName().toStdString(), a->text().toStdString());
  EXPECT_EQ(items,
            (std::vector<std::pair<std::string, std::string>>{{"DebugShowVerboseAction", "Show CURL Verbose"},
                                                              {"DebugShowErrorLogAction", "Show error log"},
                                                              {"DebugShowLogAction", "Show log"},
                                                              {"ExportDebugInfoAction", "Export debug information"},
                                                              {"DebugAction", "Debug Action"}}));
  std::function<bool(const QMenu*, const QAction*)> holds = [&](const QMenu* menu, const QAction* action) {
    for (QAction* a : menu->actions())
      if (a == action || (a->menu() && holds(a->menu(), action))) return true;
    return false;
  };
  for (QMenu* menu : form->findChildren<QMenu*>())
    if (menu != system)
      for (QAction* a : system->actions())
        EXPECT_FALSE(holds(menu, a)) << menu->objectName().toStdString() << " offers " << a->text().toStdString();

  ShowActive();
  for (const auto& page : Pages()) {
    SCOPED_TRACE(::testing::Message() << "tab " << page.first << " page " << page.second);
    ShowPage(page);
    EXPECT_FALSE(form->menuBar()->actions().contains(system->menuAction()));
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(form.get(), Qt::Key_S, Qt::AltModifier);
    EXPECT_FALSE(RunUntil([&] { return system->isVisible() || QApplication::activePopupWidget(); }, 300));
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QTest::keyClick(form->menuBar(), Qt::Key_Escape);
  }
  // Hidden, yet each command runs when it is invoked.
  ShowPage({0, 0});
  form->Action("DebugShowLogAction")->trigger();
  EXPECT_TRUE(RunUntil(
      [] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->objectName() == "LogForm" && w->isVisible()) return true;
        return false;
      },
      5000));
}

TEST_F(WindowParts, AddUrlIsAToolbarCommandOnly) {
  std::function<bool(const QMenu*)> holds = [&](const QMenu* menu) {
    for (QAction* a : menu->actions())
      if (a == form->Action("AddUrlAction") || (a->menu() && holds(a->menu()))) return true;
    return false;
  };
  for (QMenu* menu : form->findChildren<QMenu*>()) EXPECT_FALSE(holds(menu)) << menu->objectName().toStdString();
  for (const char* bar : {"SmallToolbar", "BigToolbar"})
    EXPECT_TRUE(form->findChild<QToolBar*>(bar)->actions().contains(form->Action("AddUrlAction"))) << bar;
}

TEST_F(WindowParts, TheStatusBarKeepsItsTextsWhileTheMouseIsOverACommand) {
  ShowActive();
  form->StatusPanel(0)->setText("Free user");
  form->StatusPanel(1)->setText("D: n/a; U: n/a");
  for (QToolBar* bar : form->findChildren<QToolBar*>())
    for (QAction* action : bar->actions()) {
      action->hover();  // what entering its button does
      QCoreApplication::processEvents();
      EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty()) << action->objectName().toStdString();
      for (int panel : {0, 1, 2, 3, 4}) EXPECT_TRUE(form->StatusPanel(panel)->isVisible()) << panel;
    }
  // Even a passing message from elsewhere covers none of them.
  form->statusBar()->showMessage("passing");
  for (int panel : {0, 1, 2, 3, 4}) EXPECT_TRUE(form->StatusPanel(panel)->isVisible()) << panel;
  EXPECT_EQ(form->StatusPanel(0)->text().toStdString(), "Free user");
  EXPECT_EQ(form->StatusPanel(1)->text().toStdString(), "D: n/a; U: n/a");
}

// Whether an image shows anything at all.
bool ShowsSomething(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}

TEST_F(WindowParts, TheShutdownPanelHasItsMenuAndTheWarningsPanelItsSign) {
  ShowActive();
  QLabel* shutdown = form->StatusPanel(3);
  QLabel* warnings = form->StatusPanel(4);
  ASSERT_TRUE(shutdown && warnings);
  EXPECT_GT(shutdown->width(), 0);
  EXPECT_GT(warnings->width(), 0);
  // The sign is there before any warning came (grey), so the panel can be found.
  EXPECT_EQ(warnings->property("ImageIndex").toInt(), 30);
  EXPECT_TRUE(ShowsSomething(warnings->pixmap()));

  QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), shutdown->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(shutdown, &right);
  QMenu* popup = form->Menu("ShutdownPopup");
  ASSERT_TRUE(popup);
  EXPECT_TRUE(RunUntil([&] { return popup->isVisible(); }, 5000));
  EXPECT_EQ(popup->actions(), (QList<QAction*>{form->Action("ShutdownNoneAction"), form->Action("ShutdownSleepAction"),
                                               form->Action("ShutdownOffAction")}));
  // Chosen from the panel's menu, the mode is set as from the Options menu (nothing runs: refused).
  popup->close();
  form->Action("ShutdownSleepAction")->trigger();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().Text, Text("SCanNotSwitchSleep"));

  // A click on the warnings panel opens the warnings once there are any.
  TWarningDialog& dialog = form->Commands()->Warnings();
  QTest::mouseClick(warnings, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  dialog.AddWarning("The RAR archive CRC fail:", "");
  bool shown = false;
  QTimer::singleShot(0, &dialog, [&] {
    shown = dialog.isVisible();
    dialog.close();
  });
  QTest::mouseClick(warnings, Qt::LeftButton);
  EXPECT_TRUE(shown);
}

TEST_F(WindowParts, ARightClickOnAListHeaderOpensTheColumnMenu) {
  ShowActive();
  for (QTreeView* list : {form->UrlList(), form->FileList()}) {
    form->PageControl()->setCurrentIndex(list == form->UrlList() ? 0 : 1);
    QHeaderView* header = list->header();
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(10, 5), header->viewport()->mapToGlobal(QPoint(10, 5)));
    QApplication::sendEvent(header->viewport(), &right);
    QMenu* popup = form->Menu("HeaderPopup");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(RunUntil([&] { return popup->isVisible(); }, 5000)) << list->objectName().toStdString();
    EXPECT_TRUE(popup->actions().contains(form->Action("TuneColumnsAction")));
    EXPECT_TRUE(form->Action("TuneColumnsAction")->isEnabled());
    popup->close();
  }
}

// Whether a cell's whole content (text, check box, icon) fits its column.
::testing::AssertionResult Fits(QTreeView* list, int row, int column) {
  const QModelIndex index = list->model()->index(row, column);
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.widget = list;
  const int icon = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
  option.decorationSize = QSize(icon, icon);
  const int needed = list->itemDelegate()->sizeHint(option, index).width();
  if (needed <= list->columnWidth(column)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << index.data().toString().toStdString() << "\" needs " << needed
                                       << " pixels, the column has " << list->columnWidth(column);
}

TEST_F(WindowParts, DefaultColumnsShowTheirTitlesAndTheIdBesideItsBoxAndIcon) {
  ShowActive();
  for (const char* id : {"demo1", "big4", "Ab3Cd5Ef7"}) Queued(id);
  TFileData* done = Side().Manager().FindById("big4");
  Side().Lists().RemoveItem(*done);
  done->State = fsDone;
  Side().Lists().AddFile(*done, false);
  for (QTreeView* list : {form->UrlList(), form->FileList()}) {
    SCOPED_TRACE(list->objectName().toStdString());
    QHeaderView* header = list->header();
    for (int column = 0; column < header->count(); ++column)
      if (!header->isSectionHidden(column))
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column))
            << list->model()->headerData(column, Qt::Horizontal).toString().toStdString();
    for (int row = 0; row < list->model()->rowCount(); ++row) EXPECT_TRUE(Fits(list, row, 0));
  }
  // Every state text fits the queue's State column.
  TFileData* item = Side().Manager().FindById("demo1");
  for (int state = fsInvalidUrl; state <= fsQuotaExceeded; ++state) {
    item->State = static_cast<TFileState>(state);
    EXPECT_TRUE(Fits(form->UrlList(), 0, 2));
  }
}

TEST_F(WindowParts, AtItsSmallestTheWindowStillShowsRowsOfTheList) {
  for (int i = 0; i < 8; ++i) Queued("row" + std::to_string(i));
  ShowActive();
  form->resize(400, 300);
  QCoreApplication::processEvents();
  QTreeView* list = form->UrlList();
  const int row = list->sizeHintForRow(0);
  ASSERT_GT(row, 0);
  EXPECT_GE(list->viewport()->height(), 3 * row) << "window " << form->width() << "x" << form->height();
  EXPECT_TRUE(list->header()->isVisible());
  EXPECT_GT(list->header()->height(), 0);
}

TEST_F(WindowParts, AtItsNarrowestTheStatusBarPanelsStillFitSideBySide) {
  ShowActive();
  form->resize(100, 600);
  QCoreApplication::processEvents();
  // Each panel keeps at least its own width, and none covers the next one.
  for (int i = 0; i < 5; ++i) {
    QLabel* panel = form->StatusPanel(i);
    ASSERT_NE(panel, nullptr) << i;
    EXPECT_GE(panel->width(), panel->minimumWidth()) << "panel " << i << ", window " << form->width();
    if (i > 0) EXPECT_GT(panel->x(), form->StatusPanel(i - 1)->geometry().right()) << "panel " << i;
  }
  EXPECT_LE(form->StatusPanel(4)->geometry().right(), form->statusBar()->width()) << "window " << form->width();
}

}  // namespace
}  // namespace qv
