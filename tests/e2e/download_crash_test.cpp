// The real program against the service emulator: a premium download in several streams survives the
// program being killed (SIGKILL) and started again, a clean close and restart resumes from the partial
// file, saves of the profile cut off by a kill never cost the queue, and a damaged profile or a partial
// file whose trailer lies is reported while everything else goes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "engine/download/download_manager.h"
#include "engine/profile/profile_file.h"
#include "engine/download/qv_file.h"
#include "platform/process.h"
#include "startup_process.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/test_env.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using qvtest::TRunningProgram;
using qvtest::ReadFile;
using qvtest::Exists;

std::string MakeSource(const std::string& path, std::size_t size, unsigned seed) {
  const std::string bytes = qvtest::RandomBytes(size, seed);
  qvtest::WriteFile(path, bytes);
  return bytes;
}

class DownloadCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = qvtest::PrepareProgramEnvironment();
    // The program's default download folder lives under HOME; keep it inside the test's folders.
    ::setenv("HOME", qvtest::MakeTempDir("home").c_str(), 1);
    downloads_ = qvtest::MakeTempDir("downloads");
    sources_ = qvtest::MakeTempDir("sources");
  }

  void TearDown() override {
    if (HasFailure()) qvtest::ReportProgramLog(log_);
  }

  void StartEmulator(const std::vector<json>& files) {
    json config = qvtest::Emulator::DefaultConfig();
    for (const auto& f : files) config["files"].push_back(f);
    emu_ = std::make_unique<qvtest::Emulator>(config);
    ::setenv("QVM_WEB_HOST", emu_->webHost().c_str(), 1);
    ::setenv("QVM_API_HOST", emu_->apiHost().c_str(), 1);
  }
  json File(const std::string& id, std::size_t size, json extra = json::object()) {
    content_[id] = MakeSource(sources_ + "/" + id, size, static_cast<unsigned>(size + id.size()));
    json f = {{"id", id}, {"name", id + ".bin"}, {"size", size}, {"source", sources_ + "/" + id}};
    for (auto& [k, v] : extra.items()) f[k] = v;
    return f;
  }

  // The profile a user has after adding links while logged in as a premium user; `finished` are files
  // downloaded earlier, in the order the finished list showed them.
  void WriteProfile(const std::vector<std::string>& ids, const std::string& account = "vexa",
                    const std::vector<std::string>& finished = {}) {
    qv::TPreferences prefs;
    qv::TLoginInfo login;
    qv::SetDefaultPreferences(prefs, login);
    prefs.Folder = downloads_;
    prefs.ThreadPerFile = 4;
    prefs.MaxDownloadFiles = 2;
    login.UserName = account;
    login.Password = account;
    login.SavePassword = true;
    login.State = qv::asFree;  // stored as an account that was logged in
    qv::TDownloadManager manager;
    for (const auto& id : ids) {
      manager.Add(id);
      auto* item = manager.FindById(id);
      item->State = qv::fsCheckAndQueue;
      item->Url = "http://" + emu_->webHost() + "/files/" + id;
    }
    for (const auto& id : finished) {
      manager.Add(id);
      auto* item = manager.FindById(id);
      item->State = qv::fsDone;
      item->Url = "http://" + emu_->webHost() + "/files/" + id;
      item->FileName = id + ".bin";
      item->FileSize = 1000;
      item->TempFileName = downloads_ + "/" + id + ".bin.qv";
    }
    qv::SavePreferences(login, prefs, manager, {});
  }
  // The identifiers of the saved download list in the order the profile holds them (the queue from
  // top to bottom, then the finished list from top to bottom), with the finished ones marked "+".
  std::vector<std::string> SavedList() {
    qv::TPreferences prefs;
    qv::TLoginInfo login;
    qv::TDownloadManager manager;
    std::string upload;
    qv::SetDefaultPreferences(prefs, login);
    qv::ReadProfile(qv::ProfilePath(), login, prefs, qv::ListPartOf(manager), upload);
    std::vector<std::string> ids;
    for (const auto& item : manager.Items()) ids.push_back((item->State == qv::fsDone ? "+" : "") + item->FileId);
    return ids;
  }

  // Transfer requests for a file in the emulator's log.
  int Transfers(const std::string& id) { return static_cast<int>(RangeStarts(id).size()); }
  std::vector<long long> RangeStarts(const std::string& id) {
    std::vector<long long> starts;
    for (const auto& r : emu_->requests()) {
      if (r.value("path", "").rfind("/get/" + id + "/", 0) != 0) continue;
      long long start = -1;
      if (r["headers"].contains("Range")) {
        const std::string range = r["headers"]["Range"].get<std::string>();
        start = std::stoll(range.substr(range.find('=') + 1));
      }
      starts.push_back(start);
    }
    return starts;
  }
  bool Finished(const std::string& id) {
    const std::string path = downloads_ + "/" + id + ".bin";
    return Exists(path) && !Exists(path + ".qv") && ReadFile(path).size() == content_[id].size();
  }
  // A finished, byte-identical copy of the file under its name or a ".copy-NNNN" variant of it (a kill
  // during the reservation leaves the reserved name taken).
  bool HasCopy(const std::string& id) {
    for (const auto& e : std::filesystem::directory_iterator(downloads_)) {
      const std::string name = e.path().filename();
      if (name.rfind(id + ".", 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".bin") continue;
      if (ReadFile(e.path()) == content_[id]) return true;
    }
    return false;
  }
  void Close(TRunningProgram& program) {
    program.Kill(SIGTERM);
    ASSERT_TRUE(program.WaitExit(20s).has_value());
  }
  // Every file in the download folder: only the finished files may be there.
  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(downloads_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string log_, downloads_, sources_;
  std::unique_ptr<qvtest::Emulator> emu_;
  std::map<std::string, std::string> content_;
};

TEST_F(DownloadCrashTest, KilledInTheMiddleOfAMultiStreamDownloadFinishesByteIdentical) {
  const std::size_t size = 6 * 1024 * 1024;
  StartEmulator({File("kill1", size, {{"rateLimit", 512 * 1024}})});
  WriteProfile({"kill1"});
  {
    TRunningProgram program({});
    // Several streams are running and data has arrived.
    ASSERT_TRUE(qvtest::WaitUntil([&] { return Transfers("kill1") >= 3; }, 30s));
    std::this_thread::sleep_for(1500ms);
    program.Kill(SIGKILL);
    ASSERT_TRUE(program.WaitExit(10s).has_value());
  }
  ASSERT_TRUE(Exists(downloads_ + "/kill1.bin.qv"));
  ASSERT_FALSE(Finished("kill1"));
  {
    TRunningProgram program({});
    ASSERT_TRUE(qvtest::WaitUntil([&] { return Finished("kill1"); }, 60s));
    Close(program);
  }
  EXPECT_EQ(ReadFile(downloads_ + "/kill1.bin"), content_["kill1"]);
  // Resumed into the partial file: no second copy.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"kill1.bin"});
}

TEST_F(DownloadCrashTest, ClosedMidDownloadTheNextStartResumesFromThePartialFile) {
  const std::size_t size = 4 * 1024 * 1024;
  StartEmulator({File("close1", size, {{"rateLimit", 512 * 1024}})});
  WriteProfile({"close1"});
  {
    TRunningProgram program({});
    ASSERT_TRUE(qvtest::WaitUntil([&] { return Transfers("close1") >= 2; }, 30s));
    std::this_thread::sleep_for(1500ms);
    Close(program);
  }
  ASSERT_TRUE(Exists(downloads_ + "/close1.bin.qv"));
  emu_->clearLog();
  {
    TRunningProgram program({});
    ASSERT_TRUE(qvtest::WaitUntil([&] { return Finished("close1"); }, 60s));
    Close(program);
  }
  EXPECT_EQ(ReadFile(downloads_ + "/close1.bin"), content_["close1"]);
  const auto starts = RangeStarts("close1");
  ASSERT_FALSE(starts.empty());
  for (auto s : starts) EXPECT_GT(s, 0) << "the second run asked from the beginning again";
}

// The finished list shows the newest file at the top and keeps its order from one run to the next:
// a file finished during a run goes to the top, and a start after a kill or after a close shows (and
// saves again) the list as the last run showed it.
TEST_F(DownloadCrashTest, TheFinishedListKeepsItsOrderAcrossRestarts) {
  StartEmulator({File("new5", 64 * 1024)});
  WriteProfile({"new5"}, "vexa", {"fin4", "fin3", "fin2", "fin1"});
  const std::vector<std::string> expected = {"+new5", "+fin4", "+fin3", "+fin2", "+fin1"};
  {
    // The finished download is saved at once; the program is killed after that save.
    TRunningProgram program({});
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
          const auto saved = SavedList();
          return !saved.empty() && saved.front() == "+new5";
        },
        60s))
        << "no save with new5 finished";
    program.Kill(SIGKILL);
    ASSERT_TRUE(program.WaitExit(10s).has_value());
  }
  EXPECT_EQ(SavedList(), expected);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    TRunningProgram program({});
    ASSERT_TRUE(platform::WaitForInputIdle(program.pid(), qvtest::kStartTimeout)) << "the window did not come up";
    Close(program);
    EXPECT_EQ(SavedList(), expected);
  }
}

// Kills land at every moment of the program's life, including inside its profile saves (at admission,
// at each new partial file, at the close); after each one the next start still has the whole queue.
TEST_F(DownloadCrashTest, KillsDuringProfileSavesLoseNothing) {
  std::vector<json> files;
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back("sv" + std::to_string(i));
    files.push_back(File(ids.back(), 300 * 1024 + i, {{"rateLimit", 400 * 1024}}));
  }
  StartEmulator(files);
  WriteProfile(ids);
  // An earlier save cut off by a kill leaves its temporary file behind.
  std::ofstream(qv::ProfilePath() + ".tmp-AbC123", std::ios::binary) << "half a profile";
  const std::chrono::milliseconds delays[] = {50ms, 120ms, 250ms, 400ms, 700ms, 1000ms, 1500ms};
  for (auto delay : delays) {
    SCOPED_TRACE(delay.count());
    {
      TRunningProgram program({});
      std::this_thread::sleep_for(delay);
      program.Kill(SIGKILL);
      ASSERT_TRUE(program.WaitExit(10s).has_value());
    }
    // The profile on disk is always a whole one holding every link.
    qv::TPreferences prefs;
    qv::TLoginInfo login;
    qv::TDownloadManager manager;
    std::string upload;
    qv::SetDefaultPreferences(prefs, login);
    const auto report = qv::ReadProfile(qv::ProfilePath(), login, prefs, qv::ListPartOf(manager), upload);
    EXPECT_EQ(report.Outcome, qv::TProfileLoadReport::TOutcome::Read);
    EXPECT_EQ(login.UserName, "vexa");
    for (const auto& id : ids) EXPECT_NE(manager.FindById(id), nullptr) << id;
  }
  {
    TRunningProgram program({});
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return HasCopy(id); }); },
        90s));
    Close(program);
  }
}

TEST_F(DownloadCrashTest, PartialFileWhoseTrailerLiesIsReportedAndTheRestGoesOn) {
  StartEmulator({File("good1", 200 * 1024), File("liar1", 100 * 1024)});
  WriteProfile({"good1", "liar1"});
  // A partial file whose trailer claims a size its length does not have.
  const std::string liar = downloads_ + "/liar1.bin.qv";
  {
    std::string bytes(100 * 1024 + 25, 'z');
    qv::TQvFile::Trailer t{};
    std::memcpy(t.data(), "VYQFILE", 8);
    t[8] = 1;
    t[12] = 5;
    std::memcpy(t.data() + 13, "liar1", 5);
    const std::int64_t claimed = 1 << 30;
    std::memcpy(t.data() + 44, &claimed, 8);
    const std::int32_t seg = 4096, count = (1 << 30) / 4096, read = (count + 31) / 32 * 4;
    std::memcpy(t.data() + 52, &seg, 4);
    std::memcpy(t.data() + 56, &count, 4);
    std::memcpy(t.data() + 60, &read, 4);
    bytes.append(reinterpret_cast<const char*>(t.data()), t.size());
    std::ofstream(liar, std::ios::binary) << bytes;
  }
  const std::string liarBytes = ReadFile(liar);
  {
    // The stored list names the partial file, as after a download that was running.
    qv::TPreferences prefs;
    qv::TLoginInfo login;
    qv::TDownloadManager manager;
    std::string upload;
    qv::SetDefaultPreferences(prefs, login);
    qv::ReadProfile(qv::ProfilePath(), login, prefs, qv::ListPartOf(manager), upload);
    manager.FindById("liar1")->TempFileName = liar;
    manager.FindById("liar1")->State = qv::fsDownloading;
    login.State = qv::asFree;  // the account stays stored only for a logged-in state
    qv::WriteProfile(qv::ProfilePath(), login, prefs, qv::ListPartOf(manager), upload);
  }
  {
    TRunningProgram program({});
    ASSERT_TRUE(qvtest::WaitUntil([&] { return Finished("good1"); }, 60s));
    Close(program);
  }
  EXPECT_EQ(ReadFile(downloads_ + "/good1.bin"), content_["good1"]);
  EXPECT_EQ(ReadFile(liar), liarBytes);  // reported, never touched
  EXPECT_FALSE(qvtest::LogLinesWith(log_, "QV file is corrupted").empty());
}

TEST_F(DownloadCrashTest, CutProfileIsReportedAndWhatPrecedesTheCutStays) {
  StartEmulator({File("cut1", 50 * 1024)});
  WriteProfile({"cut1"});
  const std::string path = qv::ProfilePath();
  const std::string whole = ReadFile(path);
  const std::size_t listEnd = whole.find("cut1") + 200;  // inside the settings after the list
  ASSERT_LT(listEnd, whole.size());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, listEnd);
  {
    TRunningProgram program({});
    // The start-up reports the damage (the report may wait for the user) and goes on.
    ASSERT_TRUE(qvtest::WaitUntil([&] { return !qvtest::LogLinesWith(log_, "Step 2 profile failed").empty(); }, 20s));
    std::this_thread::sleep_for(500ms);
    Close(program);
  }
  EXPECT_TRUE(Exists(path + ".damaged"));
  qv::TPreferences prefs;
  qv::TLoginInfo login;
  qv::TDownloadManager manager;
  std::string upload;
  qv::SetDefaultPreferences(prefs, login);
  const auto report = qv::ReadProfile(path, login, prefs, qv::ListPartOf(manager), upload);
  EXPECT_EQ(report.Outcome, qv::TProfileLoadReport::TOutcome::Read);
  EXPECT_NE(manager.FindById("cut1"), nullptr);
  EXPECT_EQ(login.UserName, "vexa");
}

}  // namespace
