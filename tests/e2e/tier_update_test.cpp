// The version check against the service emulator: a newer service version shows the update reminder
// and counts it in the profile; once five reminders were shown the program shows the final notice
// and closes; a current version resets the count. Also the service page openers.
#include <QCoreApplication>

#include "engine/core/closing_flag.h"
#include "engine/service/identity.h"
#include "engine/service/messages.h"
#include "engine/core/texts.h"
#include "platform/desktop.h"
#include "tier_fixture.h"
#include "ui/common/error_display.h"
#include "ui/common/open_url.h"
#include "ui/account/update_dialog.h"

namespace qv {
namespace {

// Each test gets a form whose settings saves are counted and whose update dialogs are answered and
// recorded; `shown` holds the dialog texts of the latest CheckVersion call, `answers` counts every
// dialog answered, and `received` is set by the tests' own KEL_NEED_UPDATE handler.
class TierUpdate : public qvtest::TierForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("e2e_tier_update_test");
    StartEmulator();
    MakeForm();
    // Every save the form asks for raises `saves`, so a test can see that a changed reminder count
    // was written out.
    form->SetSaveSettingsHandler([this] { ++saves; });
  }
  // Runs the version check; with `dialog` the update dialog must show, and it is closed and its text kept.
  void CheckVersion(bool dialog = true) {
    // Cleared so that `shown` holds only what this one check displayed.
    shown.clear();
    answered = 0;
    // The dialog hook is armed before the check starts, so the modal is caught as soon as it
    // opens.
    if (dialog) AnswerUpdateDialog();
    const int before = answers;
    // The wait ends when the answer count rises past `before` (dialog expected) or when the
    // message handler set `received` (no dialog), with a 10 s limit.
    Tier().CheckVersion();
    EXPECT_TRUE(RunUntil([&] { return dialog ? answers > before : received; }, 10000))
        << (dialog ? "the update dialog" : "the version answer");
    // Pumping a further 200 ms lets the events queued after the answer run before the test reads
    // the counts.
    RunUntil([] { return false; }, 200);
  }
  void AnswerUpdateDialog() {
    // When the update dialog shows, its message text is kept, the answer is counted, and Close is
    // clicked so the modal loop returns.
    qvtest::WhenModal<TUpdateDialog>([this](TUpdateDialog* dialog) {
      shown.push_back(dialog->MsgLabel()->text().toStdString());
      ++answers;
      dialog->CloseBtn()->click();
    });
  }
  std::vector<std::string> shown;
  int answers = 0;
  int answered = 0;
  bool received = false;
  int saves = 0;
};

TEST_F(TierUpdate, ANewerServiceVersionRemindsFiveTimesAndThenTheProgramCloses) {
  emulator->configure({{"version", "99.0.0"}});
  // The handler notes that the answer arrived, then passes WPARAM on to KelNeedUpdate.
  form->Messages().Bind(KEL_NEED_UPDATE, [this](platform::WPARAM w, platform::LPARAM) {
    received = true;
    Tier().KelNeedUpdate(static_cast<long>(w));
    return platform::LRESULT{0};
  });
  // For counts 0 to 4 each newer-version answer shows SNeedUpdate once, raises FailCount by one (0
  // to 1, up to 4 to 5), asks for a save and does not start closing.
  for (int count = 0; count < 5; ++count) {
    SCOPED_TRACE(count);
    received = false;
    Side().Preferences.FailCount = count;
    const int savesBefore = saves;
    CheckVersion();
    ASSERT_TRUE(received);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], Text("SNeedUpdate"));
    EXPECT_EQ(Side().Preferences.FailCount, count + 1);
    EXPECT_GT(saves, savesBefore);
    EXPECT_FALSE(IsClosing());
  }
  // The sixth start with a newer version: the final notice, then the program ends.
  received = false;
  // FailCount is now 5, so the check refuses: the final notice shows, closing begins and the count
  // stays 5.
  CheckVersion();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], Text("SOldVersionNoRun"));
  EXPECT_TRUE(IsClosing());
  ASSERT_TRUE(RunUntil([&] { return form->CloseFinished(); }));
  EXPECT_EQ(Side().Preferences.FailCount, 5);
}

TEST_F(TierUpdate, TheCurrentVersionResetsTheCountAndAnOlderOneChangesNothing) {
  int a = 0, b = 0, c = 0;
  // The emulator is given exactly the first three numbers read from AppVersion, so it answers the
  // program's own major.minor.patch.
  ASSERT_EQ(std::sscanf(AppVersion().c_str(), "%d.%d.%d", &a, &b, &c), 3);
  const std::string current = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
  form->Messages().Bind(KEL_NEED_UPDATE, [this](platform::WPARAM w, platform::LPARAM) {
    received = true;
    Tier().KelNeedUpdate(static_cast<long>(w));
    return platform::LRESULT{0};
  });
  emulator->configure({{"version", current}});
  Side().Preferences.FailCount = 4;
  // A current version shows no dialog, so the wait is on `received`; the answer takes FailCount
  // from 4 to 0.
  CheckVersion(false);
  EXPECT_TRUE(received);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(Side().Preferences.FailCount, 0);

  emulator->configure({{"version", "0.0.1"}});
  Side().Preferences.FailCount = 3;
  received = false;
  // Called directly because no message is expected; the fixed 1.5 s pump gives an answer time to
  // arrive, so its absence counts.
  Tier().CheckVersion();
  RunUntil([] { return false; }, 1500);
  EXPECT_FALSE(received);  // nothing is posted for an older service version
  EXPECT_EQ(Side().Preferences.FailCount, 3);
  EXPECT_FALSE(IsClosing());
}

TEST(VersionRule, CountsRemindersAndRefusesFromTheSixthNewerVersion) {
  struct Case {
    long answer;
    int count;
    TVersionDecision::TAction action;
    int after;
  };
  // Answer 1 resets the count to 0 whatever it was; answer 0 reminds and adds one while the count
  // is below 5, and refuses from 5 on, keeping the count (9 stays 9).
  const Case cases[] = {
      {1, 4, TVersionDecision::ResetCount, 0}, {0, 0, TVersionDecision::Remind, 1},
      {0, 4, TVersionDecision::Remind, 5},     {0, 5, TVersionDecision::Refuse, 5},
      {0, 9, TVersionDecision::Refuse, 9},
  };
  for (const auto& c : cases) {
    const auto d = DecideVersion(c.answer, c.count);
    EXPECT_EQ(d.Action, c.action) << c.count;
    EXPECT_EQ(d.NewFailCount, c.after) << c.count;
  }
}

// Records each address it is asked to open and reports success; the other desktop calls do
// nothing.
class RecordingDesktop : public platform::DesktopBackend {
 public:
  bool Open(const std::string& what, platform::TLateFailure) override {
    opened.push_back(what);
    return true;
  }
  bool Reveal(const std::string&, platform::TLateFailure) override { return true; }
  platform::PowerResult Suspend() override { return {}; }
  platform::PowerResult PowerOff() override { return {}; }
  std::vector<std::string> opened;
};

TEST(OpenUrl, KeepsAWebSchemeRefusesOthersAndOpensTheServicePages) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://x.org/a", "http://x.org/a"},     {"HTTPS://x.org/a", "HTTPS://x.org/a"},
      {"https://x.org", "https://x.org"},       {"x.org/a", "http://x.org/a"},
      {"localhost:8780/p", "http://localhost:8780/p"}, {"file:///etc/passwd", ""},
      {"ftp://x.org/f", ""},                    {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BrowserAddress(c.in), c.out) << c.in;

  auto desktop = std::make_shared<RecordingDesktop>();
  // The previous backend is kept and put back before the recorded list is checked.
  auto old = platform::SetDesktopBackend(desktop);
  SetWebHost("quarvel.test");
  EXPECT_TRUE(OpenUrl("https://quarvel.test/x"));
  EXPECT_FALSE(OpenUrl("file:///etc/passwd"));
  OpenSupportPage();
  OpenDownloadPage();
  OpenPaymentPage();
  OpenSignUpPage();
  OpenHomePage();
  OpenManagerPage();
  platform::SetDesktopBackend(old);
  // Seven entries: the https address passes through as given, the refused file address never
  // reaches the backend, and each page opener builds an http address on the set web host.
  EXPECT_EQ(desktop->opened, (std::vector<std::string>{
                                 "https://quarvel.test/x", "http://quarvel.test/ru/tickets/?groupId=13",
                                 "http://quarvel.test/ru/static_download.php?file=filemanager",
                                 "http://quarvel.test/vexa/payment.php", "http://quarvel.test/signup.php",
                                 "http://quarvel.test", "http://quarvel.test/filemanager.html"}));
}

TEST(OpenUrl, WithoutABrowserTheProgramSaysSo) {
  // xdg-open finds no browser: the user is told which page did not open, instead of nothing happening.
  struct NoBrowser : RecordingDesktop {
    // Records the address but reports failure, as when no browser is found.
    bool Open(const std::string& what, platform::TLateFailure) override {
      RecordingDesktop::Open(what, {});
      return false;
    }
  };
  auto desktop = std::make_shared<NoBrowser>();
  auto old = platform::SetDesktopBackend(desktop);
  std::vector<std::string> shown;
  // Messages meant for the user are captured here, and the display is reset afterwards.
  SetErrorDisplay([&](const std::string& text) { shown.push_back(text); });
  SetWebHost("quarvel.test");
  EXPECT_FALSE(OpenSupportPage());
  EXPECT_FALSE(OpenUrl("file:///etc/passwd"));  // refused before any browser is asked: nothing to say
  SetErrorDisplay({});
  platform::SetDesktopBackend(old);
  // One message only, naming both the missing browser and the page address.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("web browser"), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find("http://quarvel.test/ru/tickets/?groupId=13"), std::string::npos) << shown[0];
}

}  // namespace
}  // namespace qv
