// The real program ended by a termination signal at any moment of its start, also before it has read
// its profile: the queue, the upload list and the settings in the profile are never lost to the save
// of the close.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "engine/service/identity.h"
#include "startup_process.h"
#include "support/test_env.h"
#include "ui/upload/upload_controller.h"

namespace {

using namespace std::chrono_literals;
using qvtest::LogLinesWith;
using qvtest::TRunningProgram;

constexpr auto kEndTimeout = 60s;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EarlyClose : public testing::Test {
 protected:
  void SetUp() override {
    log_ = qvtest::PrepareProgramEnvironment();
    qv::InitIdentity();
  }
  void TearDown() override {
    if (HasFailure()) qvtest::ReportProgramLog(log_);
  }

  // A profile with two queued links, a finished file, an upload in the list and an FTP password.
  void WriteProfileWithItems() {
    qv::TPreferences prefs;
    qv::TLoginInfo login;
    qv::SetDefaultPreferences(prefs, login);
    prefs.Folder = qvtest::MakeTempDir("downloads");
    prefs.FtpPassword = "Ftpvexa";
    qv::TDownloadManager manager;
    for (const char* id : {"abc12", "def34", "ghi56"}) {
      ASSERT_TRUE(manager.Add(id));
      qv::TFileData* item = manager.FindById(id);
      item->Url = std::string("http://localhost:1/files/") + id;
      item->FileName = std::string(id) + ".rar";
      item->FileSize = 2048;
      item->State = qv::fsPaused;
    }
    manager.FindById("ghi56")->State = qv::fsDone;
    // The upload queue takes files larger than 2 MiB.
    const std::string upload = qvtest::MakeTempDir("uploads") + "/holiday.bin";
    std::ofstream(upload, std::ios::binary).close();
    std::filesystem::resize_file(upload, 2 * 1024 * 1024 + 1);
    qv::TUploadListManager uploads(qv::TUploadOptions{false, {}, {}, false});
    ASSERT_TRUE(uploads.AddFile(upload));
    uploadList_ = uploads.SaveToString();
    qv::SavePreferences(login, prefs, manager, uploadList_);
  }

  // What the profile holds now: the items, the upload list and the FTP password are those written.
  void ExpectProfileKept() {
    qv::TPreferences prefs;
    qv::TLoginInfo login;
    qv::SetDefaultPreferences(prefs, login);
    qv::TDownloadManager manager;
    std::string uploadList;
    const auto report = qv::ReadProfile(qv::ProfilePath(), login, prefs, qv::ListPartOf(manager), uploadList);
    EXPECT_EQ(report.Outcome, qv::TProfileLoadReport::TOutcome::Read);
    for (const char* id : {"abc12", "def34", "ghi56"}) EXPECT_NE(manager.FindById(id), nullptr) << id;
    EXPECT_EQ(uploadList, uploadList_);
    EXPECT_EQ(prefs.FtpPassword, "Ftpvexa");
  }

  std::string log_, uploadList_;
};

// Whether the process has its own handler for SIGTERM yet (the "SigCgt" mask of its status).
bool CatchesTermination(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  return false;
}

TEST_F(EarlyClose, ATerminationSignalAtAnyMomentOfTheStartKeepsTheProfile) {
  // The first moment the program takes the signal itself (before that the signal ends it unsaved), then
  // later moments up to well after the window is up: each run ends at another moment of the start.
  const std::optional<std::chrono::milliseconds> moments[] = {std::nullopt, 0ms,   5ms,   20ms,   50ms,  100ms,
                                                              200ms,        400ms, 800ms, 1600ms, 3200ms};
  for (const auto& delay : moments) {
    SCOPED_TRACE(delay ? "signal after " + std::to_string(delay->count()) + " ms" : "signal once it is caught");
    log_ = qvtest::PrepareProgramEnvironment();
    std::filesystem::remove(qv::ProfilePath());
    ASSERT_NO_FATAL_FAILURE(WriteProfileWithItems());
    const std::string written = FileBytes(qv::ProfilePath());
    TRunningProgram program({});
    ASSERT_GT(program.pid(), 0);
    if (delay) {
      std::this_thread::sleep_for(*delay);
    } else {
      const auto limit = std::chrono::steady_clock::now() + qvtest::kStartTimeout;
      while (!CatchesTermination(program.pid()) && std::chrono::steady_clock::now() < limit) {
      }
      ASSERT_TRUE(CatchesTermination(program.pid()))
          << "waited " << qvtest::kStartTimeout.count() << " s for the program to handle SIGTERM";
    }
    program.Kill(SIGTERM);
    const auto code = program.WaitExit(kEndTimeout);
    ASSERT_TRUE(code.has_value()) << "waited " << kEndTimeout.count() << " s for the program to end on SIGTERM";
    ExpectProfileKept();
    // A close before the profile was read leaves the file exactly as it was.
    if (!LogLinesWith(log_, "The profile has not been read yet").empty())
      EXPECT_EQ(FileBytes(qv::ProfilePath()), written);
  }
}

}  // namespace
