// The add-link dialogs driven offscreen as a user would: the links found, the switches between the
// simple and the paste dialog, and the choices of the confirmed dialog carried into the queue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <tuple>

#include "engine/core/service_settings.h"
#include "support/qt_app.h"
#include "support/test_env.h"
#include "ui/intake/add_link_dialogs.h"
#include "ui/intake/link_intake.h"

namespace qv {
namespace {

// One application for the whole test program, freed at its end (its font caches with it).
class AppEnvironment : public testing::Environment {
 public:
  // A fresh set of folders is prepared before the single offscreen application is made; the
  // application is freed in TearDown.
  void SetUp() override {
    qvtest::UseFreshFolders();
    app_ = qvtest::MakeOffscreenApp("ui_intake_dialogs_test");
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};
const auto* const kApp = testing::AddGlobalTestEnvironment(new AppEnvironment);

class Dialogs : public testing::Test {
 protected:
  // ShowError is replaced so that messages are collected in errors instead of being shown, and a
  // test can check both their text and their count. folder is a real temporary directory, so
  // folder checks and folder creation work against the disk.
  void SetUp() override {
    SetWebHost("quarvel.com");
    dialogs = std::make_unique<TAddLinkDialogs>();
    TAddDialogHooks hooks;
    hooks.ShowError = [this](const std::string& text) { errors.push_back(text); };
    dialogs->SetHooks(hooks);
    folder = qvtest::MakeTempDir("target");
  }
  static std::string Link(const std::string& id) { return "http://quarvel.com/files/" + id; }
  TPasteDialog& Paste() { return dialogs->PasteDialog(); }
  TSimpleAddLinkDialog& Simple() { return dialogs->SimpleAddLinkDialog(); }

  void TearDown() override {
    qvtest::CloseLeftDialogs();
    dialogs.reset();
  }

  std::unique_ptr<TAddLinkDialogs> dialogs;
  std::vector<std::string> errors;
  std::string folder;
  // The add mode is passed by reference to Ask; the dialogs' switch buttons can change it, and the
  // tests read the final value afterwards.
  bool extended = false;
};

TEST_F(Dialogs, SeveralLinksGoToThePasteDialogAndItsChoicesComeBack) {
  const std::string text = Link("a1") + "\r\n" + Link("b2") + " and " + Link("c3");
  // The handler is registered before Ask is called, because Ask returns only after the dialog
  // closes, and here the button click inside the handler is what closes it.
  qvtest::WhenShown(Paste(), [&] {
    ASSERT_EQ(Paste().LinkList->topLevelItemCount(), 3);
    EXPECT_EQ(Paste().LinkList->topLevelItem(0)->text(0), "a1");
    // Column 0 holds the file identifier and column 1 the place the link was found: "TEXT" for
    // plain text and "HREF" for an HTML href.
    EXPECT_EQ(Paste().LinkList->topLevelItem(0)->text(1), "TEXT");
    EXPECT_FALSE(Paste().ToSimpleBtn->isVisible());  // two rows or more
    // Unticking the row for b2 leaves a1 and c3 as the result.
    Paste().SetRowChecked(1, false);
    Paste().UserCommentMemo->setPlainText("for later");
    Paste().DownloadImmediatelyCheck->setChecked(false);
    Paste().DownloadFolderCombo->setCurrentText(QString::fromStdString(folder));
    Paste().DownloadBtn->click();
  });
  // The request lists the HTML, the text, the proposed folder and the from-monitor flag, in that
  // order.
  const auto choice = dialogs->Ask({"", text, "/proposed", false}, extended);
  ASSERT_TRUE(choice);
  // Links found in the text come back without their scheme, as "quarvel.com/files/a1". A link
  // taken from an HTML href keeps its scheme, as a later test shows.
  EXPECT_EQ(choice->Links, (std::vector<std::string>{"quarvel.com/files/a1", "quarvel.com/files/c3"}));
  EXPECT_FALSE(choice->AutoStart);
  EXPECT_EQ(choice->Comment, "for later");
  EXPECT_EQ(choice->Folder, folder);
  EXPECT_FALSE(extended);  // several links show the paste dialog without changing the mode
}

TEST_F(Dialogs, TheIntakeQueuesTheConfirmedLinksWithAutoStartAndComment) {
  TDownloadManager manager;
  TPreferences prefs;
  prefs.Folder = folder;
  TLinkIntakeHooks hooks;
  // The intake asks through the real dialogs and lets them change prefs.ExtendedAddMode in place.
  hooks.AskLinks = [&](const TAddLinkRequest& request) { return dialogs->Ask(request, prefs.ExtendedAddMode); };
  TLinkIntake intake(manager, prefs, hooks);
  qvtest::WhenShown(Paste(), [&] {
    Paste().UserCommentMemo->setPlainText("batch comment");
    Paste().DownloadImmediatelyCheck->setChecked(false);
    Paste().DownloadBtn->click();
  });
  // One href in the HTML and two links in the text give three rows; all three are queued.
  intake.AddLinksFromText(R"(<a href=")" + Link("h1") + R"(">one</a>)", Link("t2") + " " + Link("t3"), "http://ref",
                          false, true);
  ASSERT_EQ(manager.Count(), 3u);
  for (const auto& item : manager.Items()) {
    // Every item is held rather than queued because Download immediately was unticked in the
    // dialog.
    EXPECT_EQ(item->State, fsCheckAndHold) << item->FileId;
    EXPECT_EQ(item->Comment, "batch comment");
    EXPECT_EQ(item->Referer, "http://ref");
    // Referer, comment and folder come from the call and from the dialog, not from the individual
    // links.
    EXPECT_EQ(item->Folder, folder);
  }
}

// The rows as (identifier, type, ticked).
std::vector<std::tuple<std::string, std::string, bool>> RowsOf(TPasteDialog& dialog) {
  std::vector<std::tuple<std::string, std::string, bool>> rows;
  for (int row = 0; row < dialog.LinkList->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = dialog.LinkList->topLevelItem(row);
    rows.emplace_back(item->text(0).toStdString(), item->text(1).toStdString(), dialog.IsRowChecked(row));
  }
  return rows;
}

TEST_F(Dialogs, RowsFoundInTheTextFollowTheTextAsItIsTyped) {
  // In extended mode the paste dialog shows even for a single link.
  extended = true;
  using Rows = std::vector<std::tuple<std::string, std::string, bool>>;
  qvtest::WhenShown(Paste(), [&] {
    // Before any typing, the only row is the one found in the HTML.
    ASSERT_EQ(RowsOf(Paste()), (Rows{{"h1", "HREF", true}}));
    Paste().TextMemo->setFocus();
    // Key by key, as a person types: every prefix of the identifier is a link for a moment.
    QTest::keyClicks(Paste().TextMemo, QString::fromStdString(Link("demo1")));
    // Only the complete identifier is left as a row, so the rows for shorter prefixes were
    // replaced while typing went on.
    EXPECT_EQ(RowsOf(Paste()), (Rows{{"h1", "HREF", true}, {"demo1", "TEXT", true}}));
    // The count in the status bar includes the row that came from the HTML.
    EXPECT_EQ(Paste().StatusBar->currentMessage().toStdString(), "2 quarvel link(s) were found.");

    // A row keeps its tick while its link stays in the text.
    Paste().SetRowChecked(1, false);
    // Appending the text adds a row for b2 while demo1 keeps its untick.
    QTest::keyClicks(Paste().TextMemo, " and " + QString::fromStdString(Link("b2")));
    EXPECT_EQ(RowsOf(Paste()), (Rows{{"h1", "HREF", true}, {"demo1", "TEXT", false}, {"b2", "TEXT", true}}));

    // Deleting a link from the text, character by character, takes its row away with it.
    QTextCursor cursor = Paste().TextMemo->textCursor();
    // The cursor is moved to the end so the backspaces delete b2's link and " and ". For example,
    // 27 characters of link plus 5 make 32 key presses.
    cursor.movePosition(QTextCursor::End);
    Paste().TextMemo->setTextCursor(cursor);
    for (int i = 0; i < static_cast<int>(Link("b2").size()) + 5; ++i)
      QTest::keyClick(Paste().TextMemo, Qt::Key_Backspace);
    EXPECT_EQ(RowsOf(Paste()), (Rows{{"h1", "HREF", true}, {"demo1", "TEXT", false}}));
    // Selecting everything and pressing Delete empties the text.
    Paste().TextMemo->selectAll();
    QTest::keyClick(Paste().TextMemo, Qt::Key_Delete);
    EXPECT_EQ(RowsOf(Paste()), (Rows{{"h1", "HREF", true}}));  // a row from the HTML stays
    // Typing h1 into the text does not add a second h1 row; the existing HREF row remains.
    QTest::keyClicks(Paste().TextMemo, QString::fromStdString(Link("h1") + " " + Link("c3")));
    EXPECT_EQ(RowsOf(Paste()), (Rows{{"h1", "HREF", true}, {"c3", "TEXT", true}}));
    Paste().DownloadBtn->click();
  });
  // The result keeps the HTML link with its scheme and gives c3 without one.
  const auto choice = dialogs->Ask({R"(<a href=")" + Link("h1") + R"(">one</a>)", "", folder, false}, extended);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->Links, (std::vector<std::string>{Link("h1"), "quarvel.com/files/c3"}));
}

TEST_F(Dialogs, ALinkTypedIntoTheDialogQueuesOneItem) {
  // The typed file was downloaded before: adding its link again brings the finished item back to the
  // queue (downloaded again under a new name beside the first copy); no prefix of it becomes an item.
  TDownloadManager manager;
  TPreferences prefs;
  prefs.Folder = folder;
  prefs.ExtendedAddMode = true;
  // The existing finished item stands for a file that was downloaded before.
  ASSERT_TRUE(manager.Add("demo1"));
  TFileData& done = *manager.FindById("demo1");
  done.State = fsDone;
  done.Url = Link("demo1");
  TLinkIntakeHooks hooks;
  hooks.AskLinks = [&](const TAddLinkRequest& request) { return dialogs->Ask(request, prefs.ExtendedAddMode); };
  TLinkIntake intake(manager, prefs, hooks);
  qvtest::WhenShown(Paste(), [&] {
    Paste().TextMemo->setFocus();
    QTest::keyClicks(Paste().TextMemo, QString::fromStdString(Link("demo1")));
    Paste().DownloadBtn->click();
  });
  // The HTML and the text are both empty, and prefs.ExtendedAddMode makes the paste dialog appear
  // anyway, so the user can type into it.
  intake.AddLinksFromText("", "", "", false, true);
  // Still one item: the typed link reuses the existing entry, and none of the prefixes seen while
  // typing became an item.
  ASSERT_EQ(manager.Count(), 1u);
  EXPECT_EQ(manager.FindById("demo1")->State, fsCheckAndQueue);
  EXPECT_EQ(manager.FindById("demo1")->Url, Link("demo1"));
}

TEST_F(Dialogs, OneLinkOpensTheSimpleDialogWhichChecksItBeforeClosing) {
  const std::string typed = folder + "/typed";
  qvtest::WhenShown(Simple(), [&] {
    EXPECT_EQ(Simple().UrlEdit->text().toStdString(), "quarvel.com/files/one1");
    // A text that is not a link produces an error, and the dialog stays open so it can be
    // corrected.
    Simple().UrlEdit->setText("not a link");
    Simple().AddBtn->click();
    EXPECT_EQ(errors, std::vector<std::string>{"The URL is not a Quarvel URL."});
    EXPECT_TRUE(Simple().isVisible());
    // The surrounding spaces are trimmed; the resulting link keeps the scheme that was typed.
    Simple().UrlEdit->setText("  " + QString::fromStdString(Link("one1")) + " ");
    Simple().DownloadFolderCombo->setCurrentText(QString::fromStdString(typed));
    Simple().AddBtn->click();
  });
  // A link of another site in the HTML is no second link: the simple dialog still shows.
  const auto choice = dialogs->Ask(
      {R"(<a href="http://example.org/page">elsewhere</a>)", Link("one1") + " " + Link("ONE1"), folder, false},
      extended);
  // The text holds one1 and ONE1, which differ only in case, yet the simple dialog is the one
  // shown, so they count as one link.
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->Links, std::vector<std::string>{Link("one1")});
  EXPECT_TRUE(choice->AutoStart);
  EXPECT_EQ(choice->Comment, "");
  EXPECT_EQ(choice->Folder, typed);
  EXPECT_GE(Simple().DownloadFolderCombo->findText(QString::fromStdString(typed)), 0);  // kept for the run
}

// The paste dialog's switch opens the simple dialog on the text as it stands after typing, not on
// the request's original contents.
TEST_F(Dialogs, TheSimpleDialogReachedFromThePasteDialogTakesWhatItsTextHoldsNow) {
  extended = true;
  qvtest::WhenShown(Paste(), [&] {
    Paste().TextMemo->setFocus();
    QTest::keyClicks(Paste().TextMemo, QString::fromStdString(Link("m1")));
    // The inner handler is registered before the button that shows the simple dialog is clicked.
    qvtest::WhenShown(Simple(), [&] {
      // The HTML stays behind: only the typed link is found.
      EXPECT_EQ(Simple().UrlEdit->text().toStdString(), "quarvel.com/files/m1");
      Simple().AddBtn->click();
    });
    Paste().ToSimpleBtn->click();
  });
  const auto choice = dialogs->Ask({R"(<a href=")" + Link("h1") + R"(">one</a>)", "", folder, false}, extended);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->Links, std::vector<std::string>{"quarvel.com/files/m1"});
  // The switch to the simple dialog also turns extended mode off.
  EXPECT_FALSE(extended);
}

TEST_F(Dialogs, TheSwitchesChangeTheModeAndNeverNestTheDialogs) {
  // The path is simple, then paste, then simple again, and then closed; each switch hides the
  // dialog it came from before showing the other.
  qvtest::WhenShown(Simple(), [&] {
    qvtest::WhenShown(Paste(), [&] {
      EXPECT_FALSE(Simple().isVisible());
      EXPECT_TRUE(Paste().ToSimpleBtn->isVisible());  // fewer than two rows
      qvtest::WhenShown(Simple(), [&] {
        EXPECT_FALSE(Paste().isVisible());
        Simple().CloseBtn->click();
      });
      Paste().ToSimpleBtn->click();
    });
    Simple().ToExtendedBtn->click();
  });
  // Closing returns no choice.
  EXPECT_FALSE(dialogs->Ask({"", Link("s1"), folder, false}, extended));
  EXPECT_FALSE(extended);  // on, then off again by the paste dialog's switch

  // With extended false the simple dialog shows first; its switch turns the mode on, and the paste
  // dialog is then cancelled, so extended stays true.
  qvtest::WhenShown(Paste(), [&] { Paste().CancelBtn->click(); });
  qvtest::WhenShown(Simple(), [&] { Simple().ToExtendedBtn->click(); });
  EXPECT_FALSE(dialogs->Ask({"", Link("s1"), folder, false}, extended));
  EXPECT_TRUE(extended);
}

TEST_F(Dialogs, FromTheMonitorWithoutLinksNothingIsShown) {
  // A monitor request with no service link shows nothing at all, in either mode.
  EXPECT_FALSE(dialogs->Ask({"<p>plain</p>", "no links at all", folder, true}, extended));
  extended = true;
  EXPECT_FALSE(dialogs->Ask({"", "still none", folder, true}, extended));
  EXPECT_FALSE(Simple().isVisible());
  EXPECT_FALSE(Paste().isVisible());
}

TEST_F(Dialogs, ThePasteDialogStaysOpenWhileItsFolderCannotBeMade) {
  extended = true;
  const std::string fresh = folder + "/new";
  qvtest::WhenShown(Paste(), [&] {
    // The test expects a folder whose parent levels are missing to be refused with an error while
    // the dialog stays open.
    Paste().DownloadFolderCombo->setCurrentText(QString::fromStdString(folder + "/no/such/levels"));
    Paste().DownloadBtn->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Can not create the folder '" + folder + "/no/such/levels'.");
    EXPECT_TRUE(Paste().isVisible());
    Paste().DownloadFolderCombo->setCurrentText(QString::fromStdString(fresh));
    Paste().DownloadBtn->click();
  });
  // A single new level under an existing folder is created, and the dialog then closes with that
  // folder.
  const auto choice = dialogs->Ask({"", Link("p1"), folder, false}, extended);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->Folder, fresh);
  EXPECT_TRUE(QDir(QString::fromStdString(fresh)).exists());
  EXPECT_GE(Paste().DownloadFolderCombo->findText(QString::fromStdString(fresh)), 0);  // kept for the run
}

TEST_F(Dialogs, TheAddUrlFormGivesItsLinesAndKeepsItsView) {
  auto& form = dialogs->AddUrlsForm();
  qvtest::WhenShown(form, [&] {
    // In the multi-line view each line is one answer: "\n\n" between the two links gives an empty
    // middle entry.
    form.MultiView->click();
    form.Urls->setPlainText(QString::fromStdString(Link("u1") + "\n\n" + Link("u2")));
    form.OK->click();
  });
  const auto lines = dialogs->AskUrls();
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::vector<std::string>{Link("u1"), "", Link("u2")}));
  // The view that was chosen is kept when the form is closed, but the text is cleared, as the next
  // show confirms.
  EXPECT_TRUE(form.IsMultiView());
  qvtest::WhenShown(form, [&] {
    EXPECT_TRUE(form.Urls->toPlainText().isEmpty());
    form.Cancel->click();
  });
  // Cancel gives no list.
  EXPECT_FALSE(dialogs->AskUrls());

  // Back in the single-line view the edit's one text is the answer.
  qvtest::WhenShown(form, [&] {
    // Switching back to the single-line view makes the edit's one text the whole answer, and that
    // view is kept as well.
    form.SingleView->click();
    form.Url->setText(QString::fromStdString(Link("u3")));
    form.OK->click();
  });
  EXPECT_EQ(dialogs->AskUrls(), std::vector<std::string>{Link("u3")});
  EXPECT_FALSE(form.IsMultiView());
}

}  // namespace
}  // namespace qv
