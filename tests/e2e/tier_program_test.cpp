// The real program against the service emulator: started with a saved premium account and a queued
// link, it logs in by itself, shows the premium tier, downloads the file, announces it with a tray
// balloon (shown in the window where the desktop has no tray), and closes cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "engine/download/download_manager.h"
#include "engine/service/identity.h"
#include "engine/profile/profile_file.h"
#include "engine/core/texts.h"
#include "startup_process.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;

class TierProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = qvtest::PrepareProgramEnvironment();
    ::setenv("HOME", qvtest::MakeTempDir("home").c_str(), 1);
    downloads_ = qvtest::MakeTempDir("downloads");
    emu_ = std::make_unique<qvtest::Emulator>();
    ::setenv("QVM_WEB_HOST", emu_->webHost().c_str(), 1);
    ::setenv("QVM_API_HOST", emu_->apiHost().c_str(), 1);
  }
  void TearDown() override {
    if (HasFailure()) qvtest::ReportProgramLog(log_);
  }
  bool Logged(const std::string& text) { return !qvtest::LogLinesWith(log_, text).empty(); }

  std::string log_, downloads_;
  std::unique_ptr<qvtest::Emulator> emu_;
};

TEST_F(TierProgram, ASavedPremiumAccountLogsInDownloadsAndAnnouncesTheFile) {
  {
    qv::TPreferences prefs;
    qv::TLoginInfo login;
    qv::SetDefaultPreferences(prefs, login);
    prefs.Folder = downloads_;
    prefs.FailCount = 3;
    login.UserName = "vexa";
    login.Password = "vexa";
    login.SavePassword = true;
    login.State = qv::asVexa;
    qv::TDownloadManager manager;
    manager.Add("abc12");
    auto* item = manager.FindById("abc12");
    item->State = qv::fsCheckAndQueue;
    item->Url = "http://" + emu_->webHost() + "/files/abc12";
    qv::SavePreferences(login, prefs, manager, {});
  }
  qvtest::TRunningProgram program({});
  ASSERT_TRUE(qvtest::WaitUntil([&] { return Logged("Account: Quarvel Filemanager:VEXA user mode"); }, 30s));
  ASSERT_TRUE(qvtest::WaitUntil([&] { return Logged("Balloon shown in the main window: The file a.rar has been downloaded"); }, 60s));
  EXPECT_EQ(qvtest::ReadFile(downloads_ + "/a.rar").size(), 2048u);
  EXPECT_TRUE(Logged("Account: Quarvel Filemanager:doing login..."));
  ASSERT_TRUE(qvtest::WaitUntil([&] { return Logged("Version check: current, reminders shown 3"); }, 30s));
  program.Kill(SIGTERM);
  const auto code = program.WaitExit(20s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);

  // The version check answered "current": the reminder count went back to 0 and was saved.
  qv::TPreferences prefs;
  qv::TLoginInfo login;
  qv::TDownloadManager manager;
  std::string upload;
  qv::SetDefaultPreferences(prefs, login);
  qv::ReadProfile(qv::ProfilePath(), login, prefs, qv::ListPartOf(manager), upload);
  EXPECT_EQ(prefs.FailCount, 0);
  EXPECT_EQ(login.UserName, "vexa");
  ASSERT_NE(manager.FindById("abc12"), nullptr);
  EXPECT_EQ(manager.FindById("abc12")->State, qv::fsDone);
}

}  // namespace
