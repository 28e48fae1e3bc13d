// The item and account dialogs driven offscreen: the properties dialog (mixed fields, read-only folder,
// mirrors, a folder that does not exist yet), the login dialog's fields, the clear-links choice.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "daily_form_fixture.h"
#include "engine/core/texts.h"
#include "ui/account/login_form.h"
#include "ui/commands/property_dialog.h"
#include "ui/commands/warning_dialog.h"

namespace qv {
namespace {

// Every message box the code under test raises is recorded by text and answered with the current
// reply. A test can change the reply between two clicks to steer the next question.
class Dialogs : public testing::Test {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_daily_dialogs_test");
    SetMessageBoxHandler([this](TBoxIcon, const std::string& text, int) {
      boxes.push_back(text);
      return reply;
    });
  }
  // The handler captures this fixture, so it is cleared before the fixture goes away.
  void TearDown() override { SetMessageBoxHandler({}); }
  std::vector<std::string> boxes;
  int reply = mbYes;
};

TEST_F(Dialogs, PropertiesShowMixedFieldsInYellowAndReportOnlyChangedOnes) {
  TPropertyDialog dialog;
  TPropertyParams params;
  params.Multiple = true;
  // The comments are left out of the shared fields, so the comment edit is the mixed field that
  // should show the yellow background.
  params.SameFields = pfFolder | pfPassword;  // the comments differ
  // The folder exists, so accepting asks nothing about creating it.
  params.Folder = qvtest::MakeTempDir("props");
  params.Password = "pw";
  params.Links = "http://a/b";
  bool mirrorsShown = true;
  QColor commentColor, folderColor;
  // The callback runs while Execute shows the dialog. What it reads is checked only after Execute
  // returns.
  qvtest::WhenShown(dialog, [&] {
    mirrorsShown = dialog.MirrorList()->isVisible();
    commentColor = dialog.CommentEdit()->palette().color(QPalette::Base);
    folderColor = dialog.FolderEdit()->palette().color(QPalette::Base);
    dialog.CommentEdit()->setText("new comment");
    dialog.OkButton()->click();
  });
  ASSERT_TRUE(dialog.Execute(params));
  EXPECT_FALSE(mirrorsShown);
  EXPECT_EQ(commentColor, QColor(255, 255, 0xB0));
  EXPECT_NE(folderColor, QColor(255, 255, 0xB0));
  // Only the comment was edited, so it is the only field reported as changed.
  EXPECT_EQ(params.ChangedFields, pfComment);
  EXPECT_EQ(params.Comment, "new comment");
}

TEST_F(Dialogs, PropertiesOfOneStartedItemOfferTheMirrorsButNotTheFolder) {
  TPropertyDialog dialog;
  TPropertyParams params;
  params.Started = true;
  params.Folder = "/x";
  // Two links give two rows in the mirror list. The current one is row 0.
  params.Links = "http://dl1.host/get/a/f.bin\nhttp://dl2.host/get/a/f.bin";
  params.MirrorIndex = 0;
  bool folderEnabled = true;
  QString server, mirror;
  qvtest::WhenShown(dialog, [&] {
    folderEnabled = dialog.FolderEdit()->isEnabled();
    // In row 1, column 0 holds the link's host and column 2 its numbered label, which counts from
    // 1.
    server = dialog.MirrorList()->topLevelItem(1)->text(0);
    mirror = dialog.MirrorList()->topLevelItem(1)->text(2);
    dialog.MirrorList()->setCurrentItem(dialog.MirrorList()->topLevelItem(1));
    dialog.OkButton()->click();
  });
  ASSERT_TRUE(dialog.Execute(params));
  EXPECT_FALSE(folderEnabled);
  EXPECT_EQ(server, "dl2.host");
  EXPECT_EQ(mirror, "Mirror 2");
  EXPECT_EQ(params.ChangedFields, pfMirror);
  EXPECT_EQ(params.MirrorIndex, 1);
  const TMirrorData m = MirrorOf("http://dl1.host/get/a/f.bin");
  EXPECT_EQ(m.Server, "dl1.host");
  EXPECT_EQ(m.Path, "/get/a/f.bin");
}

TEST_F(Dialogs, AFolderThatDoesNotExistIsCreatedOnYesAndKeepsTheDialogOpenOnNo) {
  const std::string base = qvtest::MakeTempDir("newfolder");
  const std::string wanted = base + "/made";
  TPropertyDialog dialog;
  TPropertyParams params;
  params.Folder = base;
  int clicks = 0;
  bool stayedOpen = false;
  // The first click is answered No and the dialog must stay open. The second is answered Yes,
  // which creates the folder and accepts.
  qvtest::WhenShown(dialog, [&] {
    dialog.FolderEdit()->setText(QString::fromStdString(wanted));
    reply = mbNo;
    dialog.OkButton()->click();
    ++clicks;
    stayedOpen = dialog.isVisible();
    reply = mbYes;
    dialog.OkButton()->click();
    ++clicks;
  });
  ASSERT_TRUE(dialog.Execute(params));
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(stayedOpen);
  // Each click asks the same question once, so two boxes are recorded.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], TextFmt("SFolderDoesNotExists", {wanted}));
  EXPECT_TRUE(std::filesystem::is_directory(wanted));
  EXPECT_EQ(params.ChangedFields, pfFolder);
  EXPECT_EQ(params.Folder, wanted);

  // A folder that cannot be made: the error, and the dialog stays open until cancelled.
  boxes.clear();
  // Two levels are missing below an existing folder. The expected error shows that such a path is
  // not made.
  const std::string impossible = base + "/no/such/level";
  qvtest::WhenShown(dialog, [&] {
    dialog.FolderEdit()->setText(QString::fromStdString(impossible));
    dialog.OkButton()->click();
    stayedOpen = dialog.isVisible();
    dialog.reject();
  });
  EXPECT_FALSE(dialog.Execute(params));
  EXPECT_TRUE(stayedOpen);
  // The creation question, still answered Yes, comes first, and the error follows it.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], TextFmt("SCanNotCreateDir", {impossible}));
}

TEST_F(Dialogs, LoginDialogOffersTheSavedPasswordOnlyAndLimitsTheFields) {
  TLoginForm dialog;
  // The first run expects an empty password field even though the info holds one. The second run,
  // with SavePassword set, shows the stored one.
  TLoginInfo info{asNotLoggedIn, "user", "secret", false, false};
  QString shownPassword = "x";
  qvtest::WhenShown(dialog, [&] {
    shownPassword = dialog.PasswordEdit()->text();
    // Forty characters are typed, and only 31 reach the info, so the edit limits the length.
    dialog.PasswordEdit()->setText(QString(40, 'p'));
    dialog.OkButton()->click();
  });
  ASSERT_TRUE(dialog.Execute(info));
  EXPECT_EQ(shownPassword, "");
  EXPECT_EQ(info.Password, std::string(31, 'p'));
  EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);

  info.SavePassword = true;
  qvtest::WhenShown(dialog, [&] {
    shownPassword = dialog.PasswordEdit()->text();
    dialog.reject();
  });
  EXPECT_FALSE(dialog.Execute(info));
  // The 31 characters kept by the first accepted run are offered again.
  EXPECT_EQ(shownPassword.toStdString(), std::string(31, 'p'));
}

TEST_F(Dialogs, ClearLinksKeepsItsChoiceAndCancelGivesMinusOne) {
  TClearLinksDialog dialog;
  // The bits hold before any run.
  EXPECT_EQ(dialog.Bits(), 1 | 4);
  qvtest::WhenShown(dialog, [&] {
    dialog.AcceptedCheck()->setChecked(true);
    dialog.InvalidCheck()->setChecked(false);
    dialog.accept();
  });
  // Checking Accepted and clearing Invalid turns 1|4 into 4|8.
  EXPECT_EQ(dialog.Execute(), 4 | 8);
  qvtest::WhenShown(dialog, [&] { dialog.reject(); });
  EXPECT_EQ(dialog.Execute(), -1);
  // A cancel returns -1 and keeps the last accepted choice.
  EXPECT_EQ(dialog.Bits(), 4 | 8);
}

}  // namespace
}  // namespace qv
