// The toolbar band and the single-link question, in this process with widgets offscreen: the band's
// sizes, its blinking that follows the scanner's reports, its menu while an options dialog is open
// elsewhere, and the dialog's three answers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <chrono>
#include <fstream>
#include <sstream>
#include <QDialog>
#include <QPushButton>
#include <QImage>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ie/download_info_dialog.h"
#include "ie/ie_ids.h"
#include "ie/ie_module.h"
#include "ie/options_dialog.h"
#include "ie/plugin_options.h"
#include "ie/toolbar_band.h"
#include "options_lock_holder.h"
#include "platform/browser/html_page.h"
#include "platform/widget_windows.h"
#include "support/files.h"
#include "support/qt_app.h"
#include "support/test_env.h"

namespace {

using namespace platform;
namespace ie = qv::ie;

// Site handed to the band in SetUp. It reports a zero window, accepts focus notices and declines
// both command-target calls. Its only real answer is QueryService for SID_SWebBrowserApp, which it
// passes to the held browser's QueryInterface; any other service gets E_NOINTERFACE.
class TSite final : public TComObject<IOleWindow, IInputObjectSite, IOleCommandTarget, IServiceProvider> {
 public:
  explicit TSite(TComPtr<IWebBrowser2> browser) : TComObject(HtmlModule()), browser_(std::move(browser)) {}
  HRESULT GetWindow(HWND* out) override { return *out = 0, S_OK; }
  HRESULT ContextSensitiveHelp(bool) override { return E_NOTIMPL; }
  HRESULT OnFocusChangeIS(IUnknown*, bool) override { return S_OK; }
  HRESULT QueryStatus(const GUID*, std::uint32_t, TOleCmd*, std::string*) override { return E_NOTIMPL; }
  HRESULT Exec(const GUID*, std::uint32_t, std::uint32_t, const TVariant*, TVariant*) override { return E_NOTIMPL; }
  // The out pointer is cleared first, so a refused service leaves nothing stale for the caller to
  // release.
  HRESULT QueryService(const GUID& s, const IID& iid, void** out) override {
    *out = nullptr;
    return s == SID_SWebBrowserApp ? browser_->QueryInterface(iid, out) : E_NOINTERFACE;
  }

 private:
  TComPtr<IWebBrowser2> browser_;
};

// Each test gets a fresh home folder, and with it a fresh options file. It also gets a browser, a
// site wrapping that browser, and a band sited on it. form is the band's widget, found from the
// window handle the band reports.
class ToolbarTest : public testing::Test {
 protected:
  void SetUp() override {
    qvtest::OffscreenApp("toolbar_test");  // one for the program, however often the tests run
    qvtest::UseFreshFolders();
    ::setenv("QVM_HOME", qvtest::MakeTempDir("home").c_str(), 1);
    browser = MakeComObject<TWebBrowser>();
    site = MakeComObject<TSite>(TComPtr<IWebBrowser2>(browser.Get()));
    band = MakeComObject<ie::TBrenmor_IE_Toolbar, IDeskBand>();
    // The band is sited before its window is asked for, and both steps must return S_OK for the
    // test to go on.
    ASSERT_EQ(band.As<IObjectWithSite>()->SetSite(site->Identity()), S_OK);
    HWND w = 0;
    ASSERT_EQ(band->GetWindow(&w), S_OK);
    form = WindowWidget(w);
    ASSERT_NE(form, nullptr);
  }
  // Undoes SetUp in reverse order: the band's window is closed first, then the band lets go of its
  // site.
  void TearDown() override {
    band->CloseDW(0);
    band.As<IObjectWithSite>()->SetSite(nullptr);
  }
  // Plays the scanner's part. It sets the has-links property on the browser, then reads the
  // toolbar window handle the band stored as a browser property and posts WM_QV_PAGE_SCANNED to
  // it. PumpPending delivers that message before returning, so checks made right after Report see
  // the band's reaction.
  void Report(int hasLinks) {
    browser->PutProperty(ie::kPropHasLinks, TVariant(std::int32_t{hasLinks}));
    TVariant toolbar;
    browser->GetProperty(ie::kPropToolbarWindow, &toolbar);
    ASSERT_TRUE(toolbar.AsOrdinal());
    PostMessage(ie::WindowFromProperty(*toolbar.AsOrdinal()), ie::WM_QV_PAGE_SCANNED, 0, 0);
    queue::PumpPending();
  }
  bool Blinking() { return form->findChild<QTimer*>("tmrBlink")->isActive(); }
  // The main button's image is lit (the blink's second image) or at rest.
  bool Lit() {
    // One pixel near the top of a 32x32 rendering of the icon decides: the image counts as lit
    // when red outweighs green there.
    const QColor c = form->findChild<QToolButton*>("btnQVMain")->icon().pixmap(32, 32).toImage().pixelColor(16, 4);
    return c.red() > c.green();
  }
  // Pops the menu up as a click on the arrow does, and closes it again.
  void PopMenu() {
    // The close is scheduled before the click because the click returns only once the popped menu
    // has closed.
    QTimer::singleShot(100, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QMenu")) w->close();
    });
    form->findChild<QAbstractButton*>("btnQVAdd")->click();
  }

  TComPtr<TWebBrowser> browser;
  TComPtr<TSite> site;
  TComPtr<IDeskBand> band;
  QWidget* form = nullptr;
};

// The mask asks for every field, including the background colour. The band must fill each size
// field, leave an empty title and zero mode flags, and clear DBIM_BKCOLOR from the mask, which
// keeps the default background.
TEST_F(ToolbarTest, BandInfoAnswersEveryAskedFieldAndKeepsTheDefaultBackground) {
  TDeskBandInfo info;
  info.mask = DBIM_MINSIZE | DBIM_MAXSIZE | DBIM_INTEGRAL | DBIM_ACTUAL | DBIM_TITLE | DBIM_MODEFLAGS | DBIM_BKCOLOR;
  // Prefilling the title with 'x' shows that the band really wrote an empty title rather than
  // leaving the buffer untouched.
  info.title.fill('x');
  ASSERT_EQ(band->GetBandInfo(7, 1, &info), S_OK);
  EXPECT_EQ(info.minSize, (TPoint{51, 36}));
  EXPECT_EQ(info.maxSize, (TPoint{0, 0}));
  EXPECT_EQ(info.integral, (TPoint{1, 1}));
  EXPECT_EQ(info.actualSize, (TPoint{0, 0}));
  EXPECT_EQ(info.title[0], '\0');
  EXPECT_EQ(info.modeFlags, 0u);
  EXPECT_EQ(info.mask & DBIM_BKCOLOR, 0u);
  CLSID clsid;
  EXPECT_EQ(band.As<IPersistStream>()->GetClassID(&clsid), S_OK);
  // The class id reported through IPersistStream is the one the band is registered under.
  EXPECT_EQ(clsid, ie::CLASS_Brenmor_IE_Toolbar);
}

// A report of links starts the 500 ms blink timer. A report of none stops it and puts the normal
// image back, even when the report arrives while the lit image is showing.
TEST_F(ToolbarTest, TheButtonBlinksWhileThePageHasLinksAndRestsOnTheNormalImage) {
  EXPECT_FALSE(Blinking());
  EXPECT_FALSE(Lit());
  Report(1);
  EXPECT_TRUE(Blinking());
  EXPECT_EQ(form->findChild<QTimer*>("tmrBlink")->interval(), 500);
  // The blink alternates the two images: lit, at rest, lit again.
  for (const bool lit : {true, false, true}) {
    // Each wanted state is awaited by pumping events in 50 ms slices for up to 10 s, so the check
    // follows the timer's own pace instead of a fixed sleep.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Lit() != lit && std::chrono::steady_clock::now() < until)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(Lit(), lit) << "the button's image did not turn " << (lit ? "lit" : "back") << " within 10 s";
  }
  Report(0);
  EXPECT_FALSE(Blinking());
  EXPECT_FALSE(Lit());  // stopped on the normal image, though it was lit
}

// Menu items are enabled or disabled when the menu pops up, so each check comes after a click. A
// page without links disables only "download them all". An options-form lock held by another
// process disables ignore and options.
TEST_F(ToolbarTest, TheMenuDisablesIgnoreAndOptionsWhileADialogIsOpenElsewhere) {
  // A page without links: only the item that downloads them all is disabled.
  Report(0);
  PopMenu();
  EXPECT_FALSE(form->findChild<QAction*>("tbiDownThemAll")->isEnabled());
  EXPECT_TRUE(form->findChild<QAction*>("tbiAddToIgnore")->isEnabled());
  EXPECT_TRUE(form->findChild<QAction*>("tbiOptions")->isEnabled());
  Report(1);
  // The child takes the options-form lock and then sits in pause() holding it. The parent polls
  // every 20 ms, up to 250 times (5 s), until IsOptionsFormLocked sees the lock from this process.
  // At the end the child is killed and reaped.
  const pid_t child = ::fork();
  if (child == 0) {
    auto lock = ie::LockOptionsForm();
    ::pause();
    ::_exit(0);
  }
  for (int i = 0; i < 250 && !ie::IsOptionsFormLocked(); ++i) ::usleep(20000);
  ASSERT_TRUE(ie::IsOptionsFormLocked());
  auto* add = form->findChild<QAbstractButton*>("btnQVAdd");
  ASSERT_NE(add, nullptr);
  // The same timed close as PopMenu, but the button is first checked to exist.
  QTimer::singleShot(100, [this] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits("QMenu")) w->close();
  });
  add->click();
  EXPECT_FALSE(form->findChild<QAction*>("tbiAddToIgnore")->isEnabled());
  EXPECT_FALSE(form->findChild<QAction*>("tbiOptions")->isEnabled());
  EXPECT_TRUE(form->findChild<QAction*>("tbiDownThemAll")->isEnabled());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(ToolbarTest, TheSingleLinkQuestionGivesItsThreeAnswersWithTheCheckBox) {
  struct Case {
    const char* button;
    bool check;
    int answer;
  };
  // Each button maps to its own answer: download all gives 10, download current gives 6, cancel
  // gives 2. The tick of the checkbox comes back through dontShow in every case, cancel included.
  const Case cases[] = {{"btnDownAll", false, 10}, {"btnDownCurrent", true, 6}, {"btnCancel", true, 2}};
  for (const auto& c : cases) {
    // dontShow starts as the opposite of the tick, so the check below proves the function wrote
    // the box's state back.
    bool dontShow = !c.check;
    // The runner gets the built dialog. The click is posted at 0 ms so that it fires inside
    // d.exec()'s own event loop.
    const int answer = ie::RunDownloadInfoDialog(dontShow, [&](QDialog& d) {
      d.findChild<QCheckBox*>("chkDontShowAgain")->setChecked(c.check);
      QTimer::singleShot(0, &d, [&d, &c] { d.findChild<QPushButton*>(c.button)->click(); });
      return d.exec();
    });
    EXPECT_EQ(answer, c.answer) << c.button;
    EXPECT_EQ(dontShow, c.check) << c.button;
  }
  bool dontShow = false;
  EXPECT_EQ(ie::RunDownloadInfoDialog(dontShow, [](QDialog& d) {
              // Rejecting without a button gives 2, the same answer as Cancel.
              QTimer::singleShot(0, &d, [&d] { d.reject(); });  // closed without a button
              return d.exec();
            }),
            2);
}

}  // namespace

namespace {

using qvtest::ReadFile;

TEST_F(ToolbarTest, TheOptionsDialogSavesOnlyOnOkAndCancelLeavesTheFileByteIdentical) {
  // Options are written straight to the file: two ignore entries, an empty lang2 and dontshow off.
  std::ofstream(ie::OptionsFilePath(), std::ios::binary)
      << "<?xml version=\"1.0\"?>\n<qvoptions lang2=\"\" dontshow=\"0\"><qvignorelist>"
         "<qvignoreitem name=\"a.test\"/><qvignoreitem name=\"b.test\"/></qvignorelist></qvoptions>\n";
  const std::string before = ReadFile(ie::OptionsFilePath());
  std::vector<std::string> messages;
  ie::TIeUiHooks hooks;
  hooks.ShowInfo = [&](const std::string& text, const std::string&) { messages.push_back(text); };
  ie::SetUiHooks(hooks);
  // Traced: the list starts as a.test and b.test, and adding new.test makes three. A.TEST matches
  // a.test, so it is refused. Row 1 is b.test, and deleting it leaves a.test and new.test, which
  // gives the count of 2.
  auto edit = [](QDialog& d, int result) {
    d.findChild<QLineEdit*>("edtNewItem")->setText("new.test");
    d.findChild<QPushButton*>("btnAdd")->click();
    d.findChild<QLineEdit*>("edtNewItem")->setText("A.TEST");  // already listed, any case: not added
    d.findChild<QPushButton*>("btnAdd")->click();
    d.findChild<QListWidget*>("lstUnHL")->setCurrentRow(1);
    d.findChild<QPushButton*>("btnDelete")->click();
    EXPECT_EQ(d.findChild<QListWidget*>("lstUnHL")->count(), 2);
    EXPECT_TRUE(ie::IsOptionsFormLocked());  // open: no other dialog, no ignore command meanwhile
    return result;
  };
  // Cancelled, the dialog returns false, the file keeps its exact bytes, and the lock is released
  // once it closes.
  EXPECT_FALSE(ie::ShowOptionsDialog([&](QDialog& d) { return edit(d, QDialog::Rejected); }));
  EXPECT_EQ(ReadFile(ie::OptionsFilePath()), before);
  EXPECT_FALSE(ie::IsOptionsFormLocked());

  // OK saves the edited list in its new order.
  EXPECT_TRUE(ie::ShowOptionsDialog([&](QDialog& d) { return edit(d, QDialog::Accepted); }));
  auto options = ie::LoadOptions(std::chrono::milliseconds(1000));
  ASSERT_EQ(options->IgnoreList().Count(), 2);
  EXPECT_EQ(options->IgnoreList().ItemName(0), "a.test");
  EXPECT_EQ(options->IgnoreList().ItemName(1), "new.test");
  // The first language file was chosen where none was stored: the user hears it applies after a restart.
  EXPECT_EQ(options->lang2, "English");
  EXPECT_EQ(messages, std::vector<std::string>{"Language settings will be fully applied after restart of IE"});
  // OK with the same language says nothing more.
  EXPECT_TRUE(ie::ShowOptionsDialog([](QDialog&) { return QDialog::Accepted; }));
  EXPECT_EQ(messages.size(), 1u);

  // While a dialog is open in another process, none opens here.
  qvtest::OptionsLockHolder other;
  ASSERT_TRUE(other.owns()) << "the other process did not own the dialog lock within 10 s";
  bool shown = false;
  EXPECT_FALSE(ie::ShowOptionsDialog([&](QDialog&) {
    shown = true;
    return QDialog::Accepted;
  }));
  EXPECT_FALSE(shown);
}

}  // namespace
