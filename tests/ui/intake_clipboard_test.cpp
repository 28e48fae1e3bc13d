// The clipboard monitor on a real (offscreen) Qt clipboard: a copied service link is taken as the
// monitor's settings say, and the program's own copies are never taken back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QMimeData>

#include "engine/core/service_settings.h"
#include "support/qt_app.h"
#include "support/test_env.h"
#include "ui/intake/link_intake.h"
#include "ui/intake/vyq_clipboard.h"

namespace qv {
namespace {

class AppEnvironment : public testing::Environment {
 public:
  // The offscreen application is made once for the whole test program, before any test touches
  // QGuiApplication::clipboard(), and it is destroyed in TearDown after the last test.
  void SetUp() override {
    qvtest::UseFreshFolders();
    app_ = qvtest::MakeOffscreenApp("ui_intake_clipboard_test");
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};
// The returned pointer is kept only so that registration runs during static initialisation; gtest
// owns the environment and deletes it.
const auto* const kApp = testing::AddGlobalTestEnvironment(new AppEnvironment);

class Monitor : public testing::Test {
 protected:
  // The intake is built before the clipboard monitor because the monitor's callback calls
  // intake->UpdateClipboard. The ReadClipboard hook reads the clipboard member when it is called,
  // so it may be set while that member is still null.
  void SetUp() override {
    SetWebHost("quarvel.com");
    prefs.Folder = "/downloads";
    TLinkIntakeHooks hooks;
    hooks.QueryFileInfo = [this](const std::string& id, const std::string& ref) { queried.push_back(id + "|" + ref); };
    hooks.ReadClipboard = [this] { return clipboard->Read(); };
    // Each request is recorded and the hook answers std::nullopt, as a cancelled dialog would, so
    // these tests check only what was asked.
    hooks.AskLinks = [this](const TAddLinkRequest& request) -> std::optional<TAddLinkChoice> {
      asked.push_back(request);
      return std::nullopt;
    };
    intake = std::make_unique<TLinkIntake>(manager, prefs, hooks);
    clipboard = std::make_unique<TVyqClipboard>([this](bool has) { intake->UpdateClipboard(has); });
  }
  void TearDown() override {
    // The monitor is destroyed before the clipboard is cleared, so the clear's change notice has
    // no callback left to reach this test's intake. Clearing also stops one test's copy from still
    // being on the clipboard in the next test.
    clipboard.reset();
    QGuiApplication::clipboard()->clear();
  }
  // Another program copies: the clipboard changes and its notice is delivered.
  void CopyElsewhere(const std::string& text, const std::string& html = {}) {
    // A raw new is correct here because setMimeData takes ownership of the object.
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    if (!html.empty()) data->setHtml(QString::fromStdString(html));
    QGuiApplication::clipboard()->setMimeData(data);
    // The clipboard's change notice is delivered here, so by the time this returns the intake has
    // already reacted.
    QCoreApplication::processEvents();
  }
  static std::string Link(const std::string& id) { return "http://quarvel.com/files/" + id; }

  TDownloadManager manager;
  TPreferences prefs;
  std::unique_ptr<TLinkIntake> intake;
  std::unique_ptr<TVyqClipboard> clipboard;
  std::vector<std::string> queried;
  std::vector<TAddLinkRequest> asked;
};

TEST_F(Monitor, TheFirstCopiedLinkIsTakenWithItsSourcePage) {
  prefs.ClipboardMonitor = {0, true};  // off, but one link is still taken
  CopyElsewhere(Link("first1"), "Version:0.9\r\nSourceURL:http://page/a\r\n<a href=\"" + Link("first1") + "\">x</a>");
  EXPECT_EQ(queried, std::vector<std::string>{"first1|http://page/a"});
  ASSERT_NE(manager.FindById("first1"), nullptr);
  EXPECT_EQ(manager.FindById("first1")->State, fsCheckAndHold);
}

TEST_F(Monitor, EachBehaviourTakesTheLinksItsOwnWay) {
  // The behaviour value is changed between copies in one test. Each copy uses a different text, so
  // no copy is ignored as a repeat of the previous one.
  prefs.ClipboardMonitor = {0, false};
  CopyElsewhere(Link("off1"));
  EXPECT_EQ(manager.Count(), 0u);
  EXPECT_TRUE(asked.empty());

  prefs.ClipboardMonitor = {1, false};
  CopyElsewhere(Link("ask1"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].FromMonitor);
  EXPECT_EQ(asked[0].Text, Link("ask1"));

  prefs.ClipboardMonitor = {2, false};
  // Two links separated by a line break are one batch under behaviour 2, and both become items.
  CopyElsewhere(Link("s1") + "\n" + Link("s2"));
  EXPECT_NE(manager.FindById("s1"), nullptr);
  EXPECT_NE(manager.FindById("s2"), nullptr);
  EXPECT_TRUE(queried.empty());  // a batch goes through the file-information chain

  // A copy with HTML and no text format (a copied picture link): the links come from the HTML alone.
  auto* data = new QMimeData;
  // Only the HTML format is set, so no text format exists on the clipboard.
  data->setHtml(QString::fromStdString("<a href=\"" + Link("html1") + "\"><img src=\"x.png\"></a>"));
  QGuiApplication::clipboard()->setMimeData(data);
  QCoreApplication::processEvents();
  EXPECT_NE(manager.FindById("html1"), nullptr);
}

TEST_F(Monitor, TheProgramsOwnCopyIsNotTakenBackNorTheSameTextFromElsewhere) {
  prefs.ClipboardMonitor = {2, true};
  // The program's own copy is stored trimmed: the leading spaces and trailing CRLF are gone, as
  // the next check shows.
  clipboard->SetText("  " + Link("own1") + "\r\n");
  QCoreApplication::processEvents();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), Link("own1"));
  // The same text arriving from another program is still treated as the program's own copy, so
  // nothing is added.
  CopyElsewhere(Link("own1"));
  EXPECT_EQ(manager.Count(), 0u);

  // Once the program has copied something different, the earlier link coming from elsewhere is
  // taken again.
  clipboard->SetText("something else");
  CopyElsewhere(Link("own1"));
  EXPECT_NE(manager.FindById("own1"), nullptr);
}

TEST_F(Monitor, TheCopiedHtmlEndsAtItsFirstZeroByte) {
  using namespace std::string_literals;
  const std::string before = "Version:0.9\r\nSourceURL:http://page/z\r\n<a href=\"" + Link("before1") + "\">a</a>";
  // The s suffix makes the tail a std::string, so the zero byte and everything after it reach the
  // clipboard. A plain literal would end at the \0 and silently drop the second link.
  CopyElsewhere("words", before + "\0<a href=\""s + Link("after1") + "\">b</a>");
  const auto clip = clipboard->Read();
  ASSERT_TRUE(clip);
  // Read returns the HTML only up to the zero byte, while the text and the SourceURL header are
  // still read normally.
  EXPECT_EQ(clip->Html, before);
  EXPECT_EQ(clip->Text, "words");
  EXPECT_EQ(clip->SourceUrl, "http://page/z");
}

}  // namespace
}  // namespace qv
