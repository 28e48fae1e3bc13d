// The real program held in a start-up dialog (the damaged-profile box, the login dialog): it answers
// from the dialog's loop, so a second start hands its files over and ends and a link sender hands its
// links over, and both wait for the end of the start-up; a close request still closes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "engine/service/identity.h"
#include "handoff/linkbatch/link_batch.h"
#include "platform/process.h"
#include "platform/window.h"
#include "startup_process.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using qvtest::kStartTimeout;
using qvtest::kTitle;
using qvtest::LogLinesWith;
using qvtest::TRunningProgram;
using qvtest::WaitUntil;

constexpr auto kWait = 30s;

void DamagedProfile() { std::ofstream(qv::ProfilePath(), std::ios::binary) << "this is not a profile"; }

void NameWithoutPassword() {
  qv::TLoginInfo login;
  qv::TPreferences prefs;
  qv::SetDefaultPreferences(prefs, login);
  login.UserName = "free";
  login.SavePassword = false;
  // The account was logged in when the profile was written: its name is kept.
  login.State = qv::asFree;
  qv::TDownloadManager manager;
  qv::SavePreferences(login, prefs, manager, {});
}

class StartupDialog : public testing::TestWithParam<std::pair<const char*, void (*)()>> {
 protected:
  void SetUp() override {
    log = qvtest::PrepareProgramEnvironment();
    ::setenv("QVM_HOME", qvtest::MakeTempDir("data").c_str(), 1);
    qv::InitIdentity();
  }
  void TearDown() override {
    if (HasFailure()) qvtest::ReportProgramLog(log);
  }
  std::size_t LogCount(const std::string& text) { return LogLinesWith(log, text).size(); }
  std::string log;
};

TEST_P(StartupDialog, HandOffsReachTheProgramAndWaitForTheStartUp) {
  GetParam().second();
  TRunningProgram first({});
  ASSERT_GT(first.pid(), 0);
  ASSERT_TRUE(platform::WaitForInputIdle(first.pid(), kStartTimeout));

  // The window is found as soon as it exists, but the program reads its messages only once the
  // dialog's loop runs. A second start's file keeps until then; its arrival shows the loop runs.
  TRunningProgram second({qvtest::MakeTempDir("second") + "/held.qv"});
  EXPECT_EQ(second.WaitExit(kWait), std::optional<int>(0));
  EXPECT_EQ(LogCount("no running instance window found"), 0u);
  ASSERT_TRUE(WaitUntil([&] { return LogCount("ReceiveFileAtom: ") == 1; }, kWait));

  // A link sender keeps its links for one second only, so it sends to a program that answers at once.
  qv::handoff::LinkBatch batch(qv::handoff::HandoffTiming{5000ms, 1000ms});
  ASSERT_EQ(qv::handoff::LinkBatchAdd(batch, "http://localhost:1/files/abc12", "", nullptr), 0);
  EXPECT_EQ(qv::handoff::LinkBatchSend(batch, 1), qv::handoff::kHandoffOk);
  // The file, the activation and the links all wait for the start-up, which is still in its dialog.
  EXPECT_TRUE(WaitUntil([&] { return LogCount("Start-up still running: the hand-off waits for its end") >= 3; }, kWait));
  EXPECT_EQ(LogCount("FormShow"), 0u);

  platform::HWND window = platform::FindWindow(kTitle);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(platform::PostMessage(window, platform::WM_CLOSE, 0, 0));
  EXPECT_EQ(first.WaitExit(kWait), std::optional<int>(0));
  EXPECT_EQ(LogCount("FormClose: done"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, StartupDialog,
                         testing::Values(std::make_pair("DamagedProfileBox", &DamagedProfile),
                                         std::make_pair("LoginDialog", &NameWithoutPassword)),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace
