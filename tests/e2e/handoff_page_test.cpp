// The whole chain as a person meets it: a page with a service link is shown through qv-page-host with
// the component, a click on the link's download span hands it to the running program, which queues it
// and downloads the file from the service emulator.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "page_host_run.h"
#include "platform/process.h"
#include "platform/window.h"
#include "startup_process.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using qvtest::ReadFile;

class PageHandoffTest : public testing::Test {
 protected:
  void SetUp() override {
    log_ = qvtest::PrepareProgramEnvironment();
    ::setenv("HOME", qvtest::MakeTempDir("home").c_str(), 1);
    ::setenv("QVM_HOME", qvtest::MakeTempDir("data").c_str(), 1);
    downloads_ = qvtest::MakeTempDir("downloads");
    const std::string sources = qvtest::MakeTempDir("sources");
    content_ = qvtest::RandomBytes(300 * 1024, 7);
    qvtest::WriteFile(sources + "/page1", content_);
    json config = qvtest::Emulator::DefaultConfig();
    config["files"].push_back({{"id", "page1"}, {"name", "page1.bin"}, {"size", content_.size()},
                               {"source", sources + "/page1"}});
    emu_ = std::make_unique<qvtest::Emulator>(config);
    // The program and the component both know the service by this host.
    ::setenv("QVM_WEB_HOST", emu_->webHost().c_str(), 1);
    ::setenv("QVM_API_HOST", emu_->apiHost().c_str(), 1);

    // A premium account that logs in at start, downloading into the test's folder.
    qv::TPreferences prefs;
    qv::TLoginInfo login;
    qv::SetDefaultPreferences(prefs, login);
    prefs.Folder = downloads_;
    login.UserName = "vexa";
    login.Password = "vexa";
    login.SavePassword = true;
    login.State = qv::asFree;
    qv::TDownloadManager manager;
    qv::SavePreferences(login, prefs, manager, {});
  }
  void TearDown() override {
    if (HasFailure()) qvtest::ReportProgramLog(log_);
  }

  std::string log_, downloads_, content_;
  std::unique_ptr<qvtest::Emulator> emu_;
};

TEST_F(PageHandoffTest, ASpanClickOnAPageQueuesTheLinkInTheRunningProgramWhichDownloadsIt) {
  qvtest::TRunningProgram program({});
  ASSERT_TRUE(platform::WaitForInputIdle(program.pid(), 60s));

  const std::string link = "http://" + emu_->webHost() + "/files/page1";
  const auto run = qvtest::RunPageHost(
      "<html><body><h1>Holiday photos</h1><p>All of them: <a href='" + link + "'>photos.zip</a></p></body></html>",
      {"--answer", "6", "--click", "right:0"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.Printed("groups 1"));
  EXPECT_TRUE(run.Printed("asked"));

  EXPECT_TRUE(qvtest::WaitUntil([&] { return !qvtest::LogLinesWith(log_, "AddLink: page1").empty(); }, 30s));
  const std::string file = downloads_ + "/page1.bin";
  ASSERT_TRUE(qvtest::WaitUntil(
      [&] { return std::filesystem::exists(file) && !std::filesystem::exists(file + ".qv") && ReadFile(file) == content_; },
      60s));

  if (platform::HWND w = platform::FindWindow("QV Manager")) platform::PostMessage(w, platform::WM_CLOSE, 0, 0);
  EXPECT_TRUE(program.WaitExit(30s).has_value());
}

}  // namespace
