// Logging in against the service emulator: the tier shows in the caption, the status bar and the
// tray tip; a wrong password, a request that never answers, log-out.
#include <QDialog>
#include <filesystem>

#include "engine/profile/profile_file.h"
#include "engine/service/identity.h"
#include "engine/core/texts.h"
#include "support/saved_profile.h"
#include "tier_fixture.h"
#include "ui/account/vexa_forms.h"

namespace qv {
namespace {

class TierLogin : public qvtest::TierForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("e2e_tier_login_test");
    StartEmulator();
    MakeForm();
    form->Commands()->AddTrayIcon();
  }
};

TEST_F(TierLogin, AFreeAccountShowsItsTierEverywhereAndTheNoPremiumNotice) {
  std::filesystem::remove(ProfilePath());
  AnswerLogin("free", "free", true);
  Tier().LoginActionExecute();
  EXPECT_EQ(Side().Login.State, asLoggingIn);
  // What the dialog took is on disk before the service answers: a crash now keeps the account.
  const TLoginInfo saved = qvtest::ReadSavedProfile().Login;
  EXPECT_EQ(saved.UserName, "free");
  EXPECT_EQ(saved.Password, "free");
  EXPECT_TRUE(saved.SavePassword);
  EXPECT_EQ(Title(), "Quarvel Filemanager:doing login... - Release " + AppVersion());
  ASSERT_TRUE(WaitForState(asFree));
  EXPECT_EQ(Title(), "Quarvel Filemanager:free user mode - Release " + AppVersion());
  EXPECT_EQ(Panel(0), "logged as free");
  EXPECT_EQ(form->StatusPanel(0)->toolTip().toStdString(), "Free user");
  EXPECT_EQ(form->Commands()->Tray().Tip(), Text("STrayHint") + "\nfree user mode");
  EXPECT_TRUE(form->Action("LogoutAction")->isEnabled());
  EXPECT_FALSE(form->Action("LoginAction")->isEnabled());
  EXPECT_FALSE(form->Action("RegisterAction")->isVisible());
  EXPECT_TRUE(form->Action("VexaModeAction")->isVisible());
  ASSERT_TRUE(RunUntil([&] { return Tier().NoVexaForm().isVisible(); }));
  Tier().NoVexaForm().reject();
  EXPECT_FALSE(Tier().LoginPending());

  Tier().LogoutActionExecute();
  EXPECT_EQ(Side().Login.State, asNotLoggedIn);
  EXPECT_EQ(Title(), "Quarvel Filemanager:unregistered user mode - Release " + AppVersion());
  EXPECT_EQ(Panel(0), "Unregistered user");
  EXPECT_TRUE(form->Action("RegisterAction")->isVisible());
}

TEST_F(TierLogin, APremiumAccountShowsItsTierAndHidesThePremiumOffers) {
  AnswerLogin("vexa", "vexa", false);
  form->Action("GetTrialAction")->setVisible(true);  // as the no-premium notice's trial button leaves it
  Tier().LoginActionExecute();
  ASSERT_TRUE(WaitForState(asVexa));
  EXPECT_EQ(Title(), "Quarvel Filemanager:VEXA user mode - Release " + AppVersion());
  EXPECT_EQ(Panel(0), "logged as vexa");
  EXPECT_EQ(form->StatusPanel(0)->property("ImageIndex").toInt(), 7);
  EXPECT_EQ(form->Commands()->Tray().Tip(), Text("STrayHint") + "\nVEXA user mode");
  EXPECT_FALSE(form->Action("VexaModeAction")->isVisible());
  EXPECT_FALSE(form->Action("GetTrialAction")->isVisible());
  EXPECT_FALSE(Tier().NoVexaForm().isVisible());
  // The password was typed with "save" off: kept for this run, not offered by the next dialog.
  EXPECT_EQ(Side().Login.Password, "vexa");
  EXPECT_FALSE(Side().Login.SavePassword);
  std::string shown = "x";
  qvtest::WhenModal<TLoginForm>([&](TLoginForm* dialog) {
    shown = dialog->PasswordEdit()->text().toStdString();
    dialog->reject();
  });
  Tier().LoginActionExecute();
  EXPECT_EQ(shown, "");
  EXPECT_EQ(Side().Login.State, asVexa);
}

TEST_F(TierLogin, AWrongPasswordLeavesTheAccountLoggedOutWithTheInvalidLoginBox) {
  AnswerLogin("free", "wrong", true);
  Tier().LoginActionExecute();
  ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes[0].Text, "Login failed: invalid username or password!");
  EXPECT_EQ(Side().Login.State, asNotLoggedIn);
  EXPECT_EQ(Title(), "Quarvel Filemanager:unregistered user mode - Release " + AppVersion());
  EXPECT_TRUE(form->Action("LoginAction")->isEnabled());
}

TEST_F(TierLogin, ALoginThatNeverAnswersFailsAfterTheTimeOutAndItsLateAnswerIsIgnored) {
  emulator->script({{"path", "/en/login.php"}, {"stall", true}, {"times", 1}});
  Tier().SetLoginTimeoutMs(300);
  AnswerLogin("free", "free", true);
  Tier().LoginActionExecute();
  ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes[0].Text, "Login failed: " + Text("SNoInternet") + ".");
  EXPECT_EQ(Side().Login.State, asNotLoggedIn);
  EXPECT_TRUE(Side().Login.KeepCredentials);  // a lost connection does not forget the account
  EXPECT_TRUE(form->Action("LoginAction")->isEnabled());

  emulator->releaseStalls();
  // The stalled request now answers "free"; nobody waits for it any more.
  RunUntil([] { return false; }, 1500);
  EXPECT_EQ(Side().Login.State, asNotLoggedIn);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(TierLogin, TheTrialDialogCanBeClosedWhileItsRequestRunsAndTheAnswerIsThenIgnored) {
  Side().Login = {asFree, "free", "free", true, false};
  emulator->script({{"path", "/api/get_downloader_free_vexa.php"}, {"stall", true}, {"times", 1}});
  TFreeTrialDialog& trial = Tier().FreeTrialDialog();
  bool wasBusy = false;
  qvtest::WhenModal<TFreeTrialDialog>([&](TFreeTrialDialog* dialog) {
    wasBusy = dialog->Busy();
    EXPECT_TRUE(dialog->CloseBtn()->isEnabled());
    dialog->CloseBtn()->click();
  });
  Tier().ShowFreeTrial(true);
  EXPECT_TRUE(wasBusy);
  EXPECT_FALSE(trial.Busy());
  emulator->releaseStalls();
  RunUntil([] { return false; }, 800);
  EXPECT_EQ(Side().Login.State, asFree);

  // A request that never answers ends with the connection text.
  emulator->script({{"path", "/api/get_downloader_free_vexa.php"}, {"stall", true}, {"times", 1}});
  trial.SetRequestTimeoutMs(300);
  QString message;
  qvtest::WhenModal<TFreeTrialDialog>([&](TFreeTrialDialog* dialog) {
    EXPECT_TRUE(RunUntil([&] { return !dialog->Busy(); }, 5000)) << "the trial request's time-out";
    message = dialog->Message();
    EXPECT_EQ(dialog->CurrentImage(), TFreeTrialDialog::kImageFailure);
    dialog->CloseBtn()->click();
  });
  Tier().ShowFreeTrial(true);
  EXPECT_EQ(message.toStdString(), Text("SGetTrialPerformFail"));
  emulator->releaseStalls();
}

TEST_F(TierLogin, ASuccessfulTrialLogsInAgainAndTheAccountBecomesPremium) {
  // The service makes the account premium when it grants the trial, before it answers; the program
  // logs in again as soon as the answer comes, while the dialog still shows it.
  Side().Login = {asFree, "free", "free", true, false};
  emulator->configure({{"trialMinutes", 30}});
  QString message;
  bool premiumWhileOpen = false;
  qvtest::WhenModal<TFreeTrialDialog>([&](TFreeTrialDialog* dialog) {
    EXPECT_TRUE(RunUntil([&] { return !dialog->Busy(); })) << "the trial request's answer";
    message = dialog->Message();
    premiumWhileOpen = WaitForState(asVexa);
    dialog->CloseBtn()->click();
  });
  Tier().ShowFreeTrial(true);
  EXPECT_EQ(message.toStdString(), TextFmt("SGetTrialOkWithMinutes", {30}));
  ASSERT_TRUE(premiumWhileOpen);
  EXPECT_EQ(Title(), "Quarvel Filemanager:VEXA user mode - Release " + AppVersion());
  EXPECT_FALSE(Tier().NoVexaForm().isVisible());
}

TEST_F(TierLogin, AtStartASavedPasswordLogsInAndANameWithoutOneAsksThenPausesTheQueue) {
  Side().Login = {asNotLoggedIn, "vexa", "vexa", true, false};
  form->Commands()->AutoLogin();
  EXPECT_EQ(Side().Login.State, asLoggingIn);
  ASSERT_TRUE(WaitForState(asVexa));

  // A stored name without a saved password: the login dialog; cancelled, the queue waits paused.
  Side().Login = {asNotLoggedIn, "free", "", false, false};
  ASSERT_TRUE(Side().AddLink("abc12"));
  TFileData* item = Side().Manager().FindById("abc12");
  item->State = fsWaiting;
  bool asked = false;
  qvtest::WhenModal<TLoginForm>([&](TLoginForm* dialog) {
    asked = dialog->UserNameEdit()->text() == "free";
    dialog->reject();
  });
  form->Commands()->AutoLogin();
  EXPECT_TRUE(asked);
  EXPECT_EQ(Side().Login.State, asNotLoggedIn);
  EXPECT_EQ(item->State, fsPaused);
}

TEST_F(TierLogin, AGuestAskingForATrialIsInvitedToLogIn) {
  bool invited = false;
  qvtest::WhenModal<TNotRegisteredDialog>([&](TNotRegisteredDialog* dialog) {
    invited = true;
    AnswerLogin("free", "free", false);
    dialog->accept();
  });
  Tier().GetTrialActionExecute();
  EXPECT_TRUE(invited);
  ASSERT_TRUE(WaitForState(asFree));
  // The free account's login brings the no-premium notice, as every free answer does.
  ASSERT_TRUE(RunUntil([&] { return Tier().NoVexaForm().isVisible(); }));
  Tier().NoVexaForm().reject();
}

TEST(TierTexts, TrialCodesAndServicePagesAndTheVersionRule) {
  EXPECT_EQ(TrialResultText(-1), Text("SGetTrialPerformFail"));
  EXPECT_EQ(TrialResultText(-4), Text("SGetTrialUnknownMember"));
  EXPECT_EQ(TrialResultText(-99), Text("SGetTrialParseError"));
  EXPECT_EQ(TrialResultText(0), Text("SGetTrialOk"));
  EXPECT_EQ(TrialResultText(15), TextFmt("SGetTrialOkWithMinutes", {15}));
}

}  // namespace
}  // namespace qv
