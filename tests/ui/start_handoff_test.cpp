// Hand-offs that arrive while the start-up waits in a dialog: the main window (offscreen, in this
// process) is the first instance; a real second start of the program and a link sender reach it while
// the start-up is held in the damaged-profile box or in the login dialog, nothing is taken before the
// start-up ends, and everything is taken after it, in order.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <sys/wait.h>
#include <atomic>
#include <fstream>
#include <thread>

#include "daily_form_fixture.h"
#include "engine/core/service_settings.h"
#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "handoff/linkbatch/link_batch.h"
#include "platform/process.h"
#include "ui/download/list_manager.h"
#include "support/wait_limit.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class StartHandoff : public qvtest::DailyForm {
 protected:
  void SetUp() override {
    qvtest::DailyApp("ui_start_handoff_test");
    SetWebHost("127.0.0.1:1");
    SetApiHost("127.0.0.1:1");
    // A profile folder of this test's own (the start-up reads and writes it).
    ::setenv("QVM_HOME", qvtest::MakeTempDir("home").c_str(), 1);
    MakeForm();
  }

  std::string Link(const std::string& id) const { return "http://" + WebHost() + "/files/" + id; }
  std::vector<std::string> QueueIds() {
    std::vector<std::string> ids;
    for (TFileData* item : Side().Lists().ItemsOf(true)) ids.push_back(item->FileId);
    return ids;
  }

  // While the start-up is held: a link sender and a second start of the program hand over their work.
  // Both must find the program; nothing may be taken yet.
  void HandOffWhileHeld() {
    held = true;
    std::atomic<int> sent{-1};
    std::thread sender([&] {
      handoff::LinkBatch batch(handoff::HandoffTiming{2000ms, 1000ms});
      handoff::LinkBatchAdd(batch, Link("held1").c_str(), "", nullptr);
      sent = handoff::LinkBatchSend(batch, 1);
    });
    EXPECT_TRUE(RunUntil([&] { return sent != -1; }));
    qvtest::JoinWithin(sender, "the link sender");
    EXPECT_EQ(sent, handoff::kHandoffOk);

    const pid_t second = platform::StartProcess({QVM_PROGRAM_PATH, missingQv});
    ASSERT_GT(second, 0);
    int status = -1;
    EXPECT_TRUE(RunUntil([&] { return ::waitpid(second, &status, WNOHANG) == second; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Let whatever was posted be handled (and held back) by this loop.
    RunUntil([] { return false; }, 300);

    EXPECT_TRUE(QueueIds().empty());
    EXPECT_EQ(errors.size(), errorsBeforeHandOff);
  }

  bool held = false;
  std::size_t errorsBeforeHandOff = 0;
  const std::string missingQv = qvtest::MakeTempDir("second") + "/gone.qv";
};

TEST_F(StartHandoff, HeldInTheDamagedProfileBox) {
  std::ofstream(ProfilePath(), std::ios::binary) << "this is not a profile";
  // The application's error box is where the start-up waits; the test plays the user reading it.
  SetErrorDisplay([this](const std::string& message) {
    errors.push_back(message);
    if (held) return;
    errorsBeforeHandOff = errors.size();
    HandOffWhileHeld();
  });
  form->RunStart(true);
  ASSERT_TRUE(held);
  EXPECT_FALSE(form->Starting());
  EXPECT_TRUE(form->isVisible());
  // Taken after the start-up, in the order they came: the link, then the second start's file.
  ASSERT_TRUE(RunUntil([&] { return errors.size() > errorsBeforeHandOff; }));
  EXPECT_EQ(QueueIds(), std::vector<std::string>{"held1"});
  ASSERT_EQ(errors.size(), errorsBeforeHandOff + 1);
  EXPECT_NE(errors.back().find("gone.qv"), std::string::npos) << errors.back();
}

TEST_F(StartHandoff, HeldInTheLoginDialog) {
  {
    // A stored user name without a saved password: the start-up asks for the login.
    TLoginInfo login;
    TPreferences prefs;
    SetDefaultPreferences(prefs, login);
    login.UserName = "free";
    login.SavePassword = false;
    // The account was logged in when the profile was written: its name is kept.
    login.State = asFree;
    TDownloadManager manager;
    SavePreferences(login, prefs, manager, {});
  }
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->objectName() != "LoginForm" || held) return;
    errorsBeforeHandOff = errors.size();
    HandOffWhileHeld();
    dialog->reject();
  });
  watcher.start(20);
  form->RunStart(true);
  ASSERT_TRUE(held);
  ASSERT_TRUE(RunUntil([&] { return errors.size() > errorsBeforeHandOff; }));
  EXPECT_EQ(QueueIds(), std::vector<std::string>{"held1"});
  ASSERT_EQ(errors.size(), errorsBeforeHandOff + 1);
  EXPECT_NE(errors.back().find("gone.qv"), std::string::npos) << errors.back();
}

}  // namespace
}  // namespace qv
