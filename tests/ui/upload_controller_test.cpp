// The upload queue controller without widgets, against the service emulator and real FTP servers
// (pyftpdlib) on loopback: uploads through the worker, resume after a dropped connection, pause and
// start again, the identifier search, the stored list across a restart, and the timer's counters with
// ticks given by the test.
#include "ui/upload/upload_controller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/service/curl.h"
#include "engine/download/download_manager.h"
#include "engine/core/errors.h"
#include "engine/profile/preferences.h"
#include "engine/profile/profile_file.h"
#include "engine/core/service_settings.h"
#include "engine/upload/uploaded_files.h"
#include "platform/window.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/ftp_server.h"
#include "support/test_env.h"
#include "ui/common/qv_application.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The emulator's account and every FTP server in these tests share these credentials. TearDown
// checks that neither password shows up in the log.
constexpr const char* kLogin = "uploader";
constexpr const char* kAccountPassword = "acc-secret&pw";
constexpr const char* kFtpPassword = "FtpPa55word9";

using qvtest::ReadFile;
using qvtest::WriteFile;
using qvtest::RandomBytes;

// Pumps this thread's queue until pred holds or the time is up.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 60s) {
  // pred is tested before the deadline, so a condition that already holds returns at once. Each
  // round pumps the queue for at most 20 ms, so the wait can run over the limit by about one
  // round.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::queue::PumpOnce(20ms);
  }
  return true;
}

// Watches the views: the most uploads that ran at once.
struct Watcher : IUploadListObserver {
  explicit Watcher(TUploadListManager& m) : manager(m) {}
  void UploadFileChanged(const TUploadFile&) override { peak = std::max(peak, manager.RunningCount()); }
  void UploadListChanged(TUploadView) override { ++listChanges; }
  TUploadListManager& manager;
  int peak = 0;
  int listChanges = 0;
};

class UploadController : public ::testing::Test {
 protected:
  // QVM_LOG_FILE is set before curl is initialised, so the log that TearDown scans covers the
  // whole test. The fixture's FTP server uses the shared login, and it is the only server listed
  // until a test configures others.
  void SetUp() override {
    const auto& folders = qvtest::UseFreshFolders();
    logFile_ = folders.root + "/upload-controller.log";
    setenv("QVM_LOG_FILE", logFile_.c_str(), 1);
    InitCurlGlobal();
    SetErrorDisplay([this](const std::string& m) { errors_.push_back(m); });
    emulator_ = std::make_unique<qvtest::Emulator>();
    SetWebHost(emulator_->webHost());
    ftp_ = std::make_unique<qvtest::FtpServer>(qvtest::FtpServer::Options{kLogin, kFtpPassword, ""});
    ConfigureServers({ftp_.get()});
    source_ = qvtest::MakeTempDir("source");
  }

  void TearDown() override {
    // The manager is destroyed and the queue drained first, so whatever it writes to the log while
    // shutting down is there before the log is scanned.
    manager_.reset();
    platform::queue::PumpPending();
    SetErrorDisplay({});
    const std::string log = ReadFile(logFile_);
    EXPECT_EQ(log.find(kFtpPassword), std::string::npos);
    EXPECT_EQ(log.find(kAccountPassword), std::string::npos);
    // The session cookie name must not appear in the log either.
    EXPECT_EQ(log.find("qvsession="), std::string::npos);
  }

  void ConfigureServers(const std::vector<qvtest::FtpServer*>& servers) {
    nlohmann::json list = nlohmann::json::array();
    int load = 10;
    // Loads grow by 10 from a starting 20: the first server gets 20, the second 30, the third 40.
    for (auto* s : servers) list.push_back({{"name", s->address()}, {"load", load += 10}});
    ConfigureServerList(list);
  }
  void ConfigureServerList(const nlohmann::json& list) {
    // The account's FTP root is the fixture server's folder. It is the root used in the tests that
    // list only the fixture server.
    emulator_->configure({{"accounts",
                           {{{"login", kLogin},
                             {"password", kAccountPassword},
                             {"tier", "premium"},
                             {"ftpPassword", kFtpPassword},
                             {"ftpRoot", ftp_->root()}}}},
                          {"upload", {{"ftpServers", list}}}});
  }

  // A controller logged in as the emulator's account, with its server list received.
  TUploadListManager& MakeManager(int ftpThreads = 2, bool withServers = true) {
    // The internal timer is off, so only Tick calls from the test drive the counters. The clock
    // adds clockShift_, so tests can move time forward without waiting. Short stall and connect
    // limits keep a stalled or refused transfer from holding a test for long.
    TUploadOptions options;
    options.RunTimer = false;
    options.Clock = [this] { return std::chrono::system_clock::now() + clockShift_; };
    options.Worker.StallTime = 3s;
    options.Worker.ConnectTimeout = 5s;
    manager_ = std::make_unique<TUploadListManager>(options);
    manager_->UserName = kLogin;
    manager_->Password = kAccountPassword;
    manager_->FtpPassword = kFtpPassword;
    manager_->AccountState = asVexa;
    manager_->FtpThreads = ftpThreads;
    manager_->Hooks.SaveSettings = [this] { ++saves_; };
    manager_->Setup();
    // Setup starts the server-list request. The wait is skipped when a test wants a manager that
    // has no servers.
    if (withServers) {
      EXPECT_TRUE(WaitFor([&] { return manager_->ServerCount() > 0; }));
    }
    return *manager_;
  }

  std::string MakeSource(const std::string& name, std::size_t size, unsigned seed) {
    const std::string path = source_ + "/" + name;
    // A fixed seed gives the same contents each run, so the upload can be compared byte for byte
    // with its source.
    WriteFile(path, RandomBytes(size, seed));
    return path;
  }

  TUploadFile* Find(TUploadView view, const std::string& path) const {
    // Linear search of one view by source path; returns nullptr when the file is in another view
    // or absent.
    for (auto* f : manager_->Files(view))
      if (f->Filepath == path) return f;
    return nullptr;
  }

  std::string logFile_;
  std::unique_ptr<qvtest::Emulator> emulator_;
  std::unique_ptr<qvtest::FtpServer> ftp_;
  std::unique_ptr<TUploadListManager> manager_;
  std::string source_;
  std::vector<std::string> errors_;
  std::chrono::seconds clockShift_{0};
  int saves_ = 0;
};

constexpr std::size_t kMiB = 1024 * 1024;

// Five files go to three servers with two threads. Every file is added paused and StartAll runs
// two at once. Each completion saves the settings, and the peak never goes above two. Each server
// copy matches its source, and every server's upload count returns to 0.
TEST_F(UploadController, UploadsSeveralFilesToTheListedServersTwoAtATime) {
  qvtest::FtpServer second(qvtest::FtpServer::Options{kLogin, kFtpPassword, ""});
  qvtest::FtpServer third(qvtest::FtpServer::Options{kLogin, kFtpPassword, ""});
  ConfigureServers({ftp_.get(), &second, &third});
  auto& m = MakeManager(2);
  ASSERT_EQ(m.ServerCount(), 3);
  Watcher watcher(m);
  m.SetObserver(&watcher);

  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    // Sizes run from 2 MiB + 1 upward in steps of 300,000 bytes. The limits test shows that
    // exactly 2 MiB is refused.
    paths.push_back(MakeSource("file " + std::to_string(i) + ".bin", 2 * kMiB + 1 + static_cast<std::size_t>(i) * 300'000,
                               static_cast<unsigned>(i + 1)));
    ASSERT_TRUE(m.AddFile(paths.back()));
  }
  ASSERT_EQ(m.Files(TUploadView::Files).size(), 5u);
  for (auto* f : m.Files(TUploadView::Files)) EXPECT_TRUE(f->States.Empty());  // added paused

  m.StartAll();
  EXPECT_EQ(m.RunningCount(), 2);
  ASSERT_TRUE(WaitFor([&] { return m.Files(TUploadView::Uploaded).size() == 5; }, 120s)) << errors_.size();
  EXPECT_EQ(saves_, 5);  // each finished upload is kept at once
  EXPECT_LE(watcher.peak, 2);
  EXPECT_TRUE(errors_.empty());
  for (const auto& path : paths) {
    TUploadFile* f = Find(TUploadView::Uploaded, path);
    ASSERT_NE(f, nullptr) << path;
    EXPECT_TRUE(f->States.Contains(ufsComplete));
    EXPECT_EQ(f->UploadSize, f->FileSize);
    EXPECT_GT(f->CompleteTime, 0);
    // The copy is looked for under the root of whichever server the file went to. A file on the
    // fixture's server falls to the last branch.
    const std::string root = f->FtpServer == second.address()  ? second.root()
                             : f->FtpServer == third.address() ? third.root()
                                                               : ftp_->root();
    EXPECT_EQ(ReadFile(root + "/" + f->UploadName), ReadFile(path)) << f->UploadName;
  }
  for (int i = 0; i < m.ServerCount(); ++i) EXPECT_EQ(m.Servers().Items(i).Uploads, 0);
  m.SetObserver(nullptr);
}

TEST_F(UploadController, TheDemoServerListRunsTheMostUploadsAtOnceOnItsOneFtpServer) {
  // The program runs one upload per listed server at a time, so the demo lists its one FTP server under
  // a name for each upload that may run at once; every name reaches that server.
  std::ifstream in(QVM_SOURCE_DIR "/tools/service-emulator/demo.json");
  const nlohmann::json demo = nlohmann::json::parse(in);
  ASSERT_TRUE(demo.contains("upload") && demo["upload"].contains("ftpServers"));
  nlohmann::json list = demo["upload"]["ftpServers"];
  for (auto& server : list) {  // as scripts/demo does: the port of the FTP server it started
    const std::string name = server["name"];
    // Everything after the last colon is replaced by this run's FTP port. "host:2121" becomes
    // "host:<port>", and the part before the colon is kept, so the names stay as the demo lists
    // them.
    server["name"] = name.substr(0, name.rfind(':')) + ":" + std::to_string(ftp_->port());
  }
  ConfigureServerList(list);
  // The most threads the program allows, so the demo list must offer at least that many server
  // names.
  auto& m = MakeManager(MaxFtpThreads);
  ASSERT_GE(m.ServerCount(), MaxFtpThreads);

  std::vector<std::string> paths;
  for (int i = 0; i < MaxFtpThreads; ++i) {
    paths.push_back(MakeSource("demo " + std::to_string(i) + ".bin", 2 * kMiB + 300'000, static_cast<unsigned>(i + 7)));
    ASSERT_TRUE(m.AddFile(paths.back()));
  }
  EXPECT_NO_THROW(m.StartAll());
  EXPECT_EQ(m.RunningCount(), MaxFtpThreads);
  ASSERT_TRUE(WaitFor([&] { return m.Files(TUploadView::Uploaded).size() == paths.size(); }, 120s)) << errors_.size();
  EXPECT_TRUE(errors_.empty());
  for (const auto& path : paths) {
    TUploadFile* f = Find(TUploadView::Uploaded, path);
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(ReadFile(ftp_->root() + "/" + f->UploadName), ReadFile(path)) << f->FtpServer;
  }
}

// Three threads share one server whose first upload stalls. a takes the server; b finds none, so
// StartAll throws EVyqError and b is left paused. PauseAll then brings the server's upload count
// back to 0.
TEST_F(UploadController, MoreThreadsThanServersPausesTheFileWithoutAServer) {
  auto& m = MakeManager(3);
  ASSERT_EQ(m.ServerCount(), 1);
  ftp_->StallNextUploadAfter(100'000);  // keeps the one server busy
  const std::string a = MakeSource("a.bin", 2 * kMiB + 10, 1);
  const std::string b = MakeSource("b.bin", 2 * kMiB + 10, 2);
  ASSERT_TRUE(m.AddFile(a));
  ASSERT_TRUE(m.AddFile(b));
  EXPECT_THROW(m.StartAll(), EVyqError);
  EXPECT_TRUE(Find(TUploadView::Files, a)->States.Contains(ufsUploading));
  EXPECT_TRUE(Find(TUploadView::Files, b)->States.Empty());  // shows "Pause"
  m.PauseAll();
  EXPECT_EQ(m.Servers().Items(0).Uploads, 0);
}

// The first upload drops after 1,500,000 bytes. The file gets an error and stops uploading, its
// server is freed and marked failed, and the bytes sent so far are kept for the resume.
TEST_F(UploadController, DroppedConnectionIsRetriedOnTheSameServerAndResumesByteIdentical) {
  auto& m = MakeManager(1);
  const std::string path = MakeSource("resume me.bin", 5'000'000, 7);
  ASSERT_TRUE(m.AddFile(path));
  ftp_->DropNextUploadAfter(1'500'000);
  m.StartAll();
  TUploadFile* f = Find(TUploadView::Files, path);
  ASSERT_TRUE(WaitFor([&] { return f->States.Contains(ufsError); }));
  EXPECT_FALSE(f->States.Contains(ufsUploading));
  EXPECT_GT(f->UploadSize, 0);
  const std::string server = f->FtpServer;
  EXPECT_EQ(m.Servers().Items(0).Uploads, 0);
  EXPECT_TRUE(m.Servers().Items(0).Failed);

  // The retry comes on the 31st tick, to the same server although it is marked failed.
  for (int i = 0; i < 30; ++i) m.Tick();
  EXPECT_TRUE(f->States.Contains(ufsError));
  m.Tick();
  EXPECT_TRUE(f->States.Contains(ufsUploading));
  EXPECT_EQ(f->FtpServer, server);
  ASSERT_TRUE(WaitFor([&] { return f->View == TUploadView::Uploaded; }));
  EXPECT_EQ(ReadFile(ftp_->path(f->UploadName)), ReadFile(path));
}

// A result whose byte count is short, with no error text, must never mark the file complete. It
// leaves an error, keeps the file in the Files view and frees the server.
TEST_F(UploadController, AnUploadThatEndsShortIsNeverComplete) {
  auto& m = MakeManager(1);
  const std::string path = MakeSource("short.bin", 2 * kMiB + 100, 9);
  ASSERT_TRUE(m.AddFile(path));
  TUploadFile* f = Find(TUploadView::Files, path);
  m.StartAll();
  const std::uint64_t request = f->Request;
  // A "Done" without an error text whose byte count falls short of the file.
  auto done = std::make_unique<TFtpUploadMessage>();
  done->Kind = fmkDone;
  // The owner of a worker message is the file's request number cast to a pointer.
  done->Owner = reinterpret_cast<TFtpOwner>(static_cast<std::uintptr_t>(request));
  done->Server = f->FtpServer;
  done->FileSize = static_cast<std::int64_t>(2 * kMiB + 100);
  done->BytesDone = 1000;
  done->RemoteName = "short.bin";
  // The live transfer for this owner is cancelled before the made-up result is handled.
  CancelUpload(done->Owner);
  m.HandleMessage(std::move(done));
  EXPECT_TRUE(f->States.Contains(ufsError));
  EXPECT_FALSE(f->States.Contains(ufsComplete));
  EXPECT_EQ(f->View, TUploadView::Files);
  EXPECT_EQ(m.Servers().Items(0).Uploads, 0);
}

// Pausing clears the states, sets Request to 0 and frees the server, but keeps UploadSize.
// Starting again then resumes on the same server and finishes byte for byte.
TEST_F(UploadController, PauseThenStartAgainResumesOnTheSameServer) {
  auto& m = MakeManager(1);
  const std::string path = MakeSource("pause me.bin", 6'000'000, 11);
  ASSERT_TRUE(m.AddFile(path));
  TUploadFile* f = Find(TUploadView::Files, path);
  ftp_->StallNextUploadAfter(2'000'000);
  f->Selected = true;
  EXPECT_TRUE(m.CanStart());
  m.StartSelected();
  EXPECT_TRUE(m.CanPause());
  ASSERT_TRUE(WaitFor([&] { return f->UploadSize >= 2'000'000; }));
  const std::uint64_t oldRequest = f->Request;
  m.PauseSelected();
  EXPECT_TRUE(f->States.Empty());
  EXPECT_EQ(f->Request, 0u);
  EXPECT_EQ(m.Servers().Items(0).Uploads, 0);
  EXPECT_GT(f->UploadSize, 0);  // the next start resumes

  // A result of the cancelled request that was already on its way changes nothing.
  auto late = std::make_unique<TFtpUploadMessage>();
  late->Kind = fmkDone;
  // The old request number no longer matches the paused file, whose Request is now 0. A full
  // "Done" for it therefore neither completes the file nor changes the server count.
  late->Owner = reinterpret_cast<TFtpOwner>(static_cast<std::uintptr_t>(oldRequest));
  late->Server = f->FtpServer;
  late->FileSize = late->BytesDone = 6'000'000;
  m.HandleMessage(std::move(late));
  EXPECT_TRUE(f->States.Empty());
  EXPECT_EQ(m.Servers().Items(0).Uploads, 0);

  m.StartSelected();
  EXPECT_TRUE(f->States.Contains(ufsUploading));
  ASSERT_TRUE(WaitFor([&] { return f->View == TUploadView::Uploaded; }));
  EXPECT_EQ(ReadFile(ftp_->path(f->UploadName)), ReadFile(path));
  EXPECT_EQ(m.Servers().Items(0).Uploads, 0);
}

// Deleting the stalled, running upload marks it Deleted, takes it out of the Files view and gives
// its one slot to b. The deleted file is also left out of the saved list.
TEST_F(UploadController, DeletingARunningUploadFreesItsServerAndLeavesTheStoredList) {
  auto& m = MakeManager(1);
  const std::string a = MakeSource("a.bin", 4'000'000, 1);
  const std::string b = MakeSource("b.bin", 2 * kMiB + 5, 2);
  ASSERT_TRUE(m.AddFile(a));
  ASSERT_TRUE(m.AddFile(b));
  ftp_->StallNextUploadAfter(500'000);
  m.StartAll();
  TUploadFile* fa = Find(TUploadView::Files, a);
  TUploadFile* fb = Find(TUploadView::Files, b);
  ASSERT_TRUE(fa->States.Contains(ufsUploading));
  ASSERT_TRUE(WaitFor([&] { return fa->UploadSize >= 500'000 && !ftp_->FaultPending(); }));
  fa->Selected = true;
  m.DeleteSelected(TUploadView::Files);
  EXPECT_TRUE(fa->Deleted);
  EXPECT_EQ(m.Files(TUploadView::Files).size(), 1u);
  // The freed slot goes to the next waiting file.
  EXPECT_TRUE(fb->States.Contains(ufsUploading));
  ASSERT_TRUE(WaitFor([&] { return fb->View == TUploadView::Uploaded; }));

  // A second manager with no server settings, built only to read back the saved list.
  TUploadListManager restored(TUploadOptions{false, {}, {}, false});
  restored.LoadFromString(m.SaveToString());
  EXPECT_TRUE(restored.Files(TUploadView::Files).empty());
  ASSERT_EQ(restored.Files(TUploadView::Uploaded).size(), 1u);
  EXPECT_EQ(restored.Files(TUploadView::Uploaded)[0]->Filepath, b);
}

// A profile written while the second file is mid-upload, then read back, restores both files. The
// finished one keeps only ufsComplete and its upload name. The partial one comes back paused, with
// its byte count and server kept, and resumes to a byte-identical copy.
TEST_F(UploadController, TheUploadListSurvivesARestartThroughTheProfile) {
  auto& m = MakeManager(1);
  const std::string done = MakeSource("done.bin", 2 * kMiB + 1, 1);
  const std::string partial = MakeSource("partial.bin", 5'000'000, 2);
  ASSERT_TRUE(m.AddFile(done));
  ASSERT_TRUE(m.AddFile(partial));
  TUploadFile* fd = Find(TUploadView::Files, done);
  TUploadFile* fp = Find(TUploadView::Files, partial);
  fd->Selected = true;
  m.StartSelected();
  ASSERT_TRUE(WaitFor([&] { return fd->View == TUploadView::Uploaded; }));
  ftp_->StallNextUploadAfter(1'000'000);
  fd->Selected = false;
  fp->Selected = true;
  m.StartSelected();
  ASSERT_TRUE(WaitFor([&] { return fp->UploadSize >= 1'000'000; }));
  const std::string server = fp->FtpServer;

  // Saved while the second file is uploading, as a close would.
  const std::string path = qvtest::MakeTempDir("profile") + "/profile.dat";
  {
    TDownloadManager downloads;
    TPreferences prefs;
    TLoginInfo login;
    SetDefaultPreferences(prefs, login);
    // StoreSettings copies the FTP password into prefs, which is why it is read back from the
    // profile below.
    m.StoreSettings(prefs);
    WriteProfile(path, login, prefs, ListPartOf(downloads), m.SaveToString());
  }
  // Dropping the manager ends the running upload, as closing the program would.
  manager_.reset();

  std::string text;
  TDownloadManager downloads;
  TPreferences prefs;
  TLoginInfo login;
  SetDefaultPreferences(prefs, login);
  ReadProfile(path, login, prefs, ListPartOf(downloads), text);
  EXPECT_EQ(prefs.FtpPassword, kFtpPassword);
  auto& again = MakeManager(1);
  again.LoadFromString(text);
  ASSERT_EQ(again.Files(TUploadView::Files).size(), 1u);
  ASSERT_EQ(again.Files(TUploadView::Uploaded).size(), 1u);
  TUploadFile* f = again.Files(TUploadView::Files)[0];
  EXPECT_EQ(f->Filepath, partial);
  EXPECT_TRUE(f->States.Empty());  // was uploading: now paused
  EXPECT_GT(f->UploadSize, 0);
  EXPECT_EQ(f->FtpServer, server);
  TUploadFile* u = again.Files(TUploadView::Uploaded)[0];
  EXPECT_EQ(u->Filepath, done);
  EXPECT_EQ(u->States, (TUploadFileStates{ufsComplete}));
  EXPECT_EQ(u->UploadName, "done.bin");

  // The restored file resumes where the server copy ends and completes byte-identical.
  f->Selected = true;
  again.StartSelected();
  ASSERT_TRUE(WaitFor([&] { return f->View == TUploadView::Uploaded; }));
  EXPECT_EQ(ReadFile(ftp_->path(f->UploadName)), ReadFile(partial));
}

// The identifier search is timed from the moment the upload completed. It runs when its 60-limit
// counter fires, that is once per 61 ticks. It waits until 10 minutes have passed since
// completion, and also while the Connected hook reports the network down. Once it finds the file,
// the file moves to Finished with only ufsChecked, a 10-character Id, and settings saved again.
TEST_F(UploadController, FindsTheUploadedFilesIdentifiersFromTheServiceList) {
  auto& m = MakeManager(1);
  const std::string path = MakeSource("find me.bin", 2 * kMiB + 77, 5);
  ASSERT_TRUE(m.AddFile(path));
  m.StartAll();
  TUploadFile* f = Find(TUploadView::Files, path);
  ASSERT_TRUE(WaitFor([&] { return f->View == TUploadView::Uploaded; }));
  bool connected = true;
  m.Hooks.Connected = [&] { return connected; };

  // Too early: the search waits 10 minutes after completion.
  for (int i = 0; i < 61; ++i) m.Tick();
  emulator_->clearLog();
  WaitFor([] { return false; }, 300ms);
  EXPECT_TRUE(emulator_->requests("/vexa/ftp.php").empty());

  // Moving the clock 11 minutes puts completion past the 10-minute wait.
  clockShift_ = 11min;
  connected = false;  // and it waits while the network is down
  for (int i = 0; i < 61; ++i) m.Tick();
  WaitFor([] { return false; }, 300ms);
  EXPECT_TRUE(emulator_->requests("/vexa/ftp.php").empty());

  connected = true;
  for (int i = 0; i < 61; ++i) m.Tick();
  ASSERT_TRUE(WaitFor([&] { return f->View == TUploadView::Finished; }));
  EXPECT_EQ(f->States, (TUploadFileStates{ufsChecked}));
  EXPECT_EQ(f->Id.size(), 10u);
  EXPECT_EQ(f->Id, f->PossibleIds);
  EXPECT_GE(saves_, 2);  // once when it finished, once when its identifier came

  // Its link is a download like any other: the service's file information names it, and the link page
  // leads to a download server that sends back what was uploaded.
  const auto info = emulator_->request("GET", "/api/get_download_info.php?id=" + f->Id + "&format=json");
  EXPECT_NE(info.body.find("\"name\":\"" + f->UploadName + "\""), std::string::npos) << info.body;
  EXPECT_NE(info.body.find("\"size\":\"" + std::to_string(f->FileSize) + "\""), std::string::npos) << info.body;
  const std::string page = emulator_->request("GET", "/files/" + f->Id).body;
  const auto href = page.find("href=\"http://dl1.");
  ASSERT_NE(href, std::string::npos) << page;
  const std::string link = page.substr(href + 13, page.find('"', href + 6) - href - 13);
  const auto slash = link.find('/');
  const auto download = emulator_->request("GET", link.substr(slash), {}, link.substr(0, slash));
  EXPECT_EQ(download.status, 200);
  EXPECT_TRUE(download.body == ReadFile(path)) << "the downloaded bytes differ from the uploaded file";

  // Its link goes to the export without a secret.
  std::vector<std::string> exported;
  // The hook receives only the identifiers of selected files; the int is passed through as given.
  m.Hooks.ExportLinks = [&](const std::vector<std::string>& ids, int) { exported = ids; };
  m.ExportLinks(1);
  EXPECT_TRUE(exported.empty());  // nothing selected: nothing exported
  f->Selected = true;
  m.ExportLinks(1);
  EXPECT_EQ(exported, std::vector<std::string>{f->Id});
}

// A stored file the service never lists is searched for once per round: 11 minutes of clock and 61
// ticks. Each miss raises Misses by one. After the eleventh, its states are cleared, it stays in
// Uploaded, and a further round sends no request.
TEST_F(UploadController, ElevenMissesStopTheSearchWithoutStartingAnything) {
  auto& m = MakeManager(1, false);
  // A file the service does not list (stored as uploaded earlier).
  TUploadFile stored;
  stored.States = {ufsComplete};
  stored.Filepath = "/nowhere/ghost.bin";
  stored.FileSize = 5'000'000;
  stored.UploadName = "ghost.bin";
  stored.CompleteTime = 1;  // long ago
  // The stored list is length-prefixed records ended by a 32-bit 0; the blob is built by hand in
  // that form.
  ByteWriter item;
  WriteObjectToStream(item, stored);
  ByteWriter blob;
  blob.writeI32(static_cast<std::int32_t>(item.size()));
  blob.writeBytes(item.data());
  blob.writeI32(0);
  m.LoadFromString(blob.data());
  TUploadFile* f = m.Files(TUploadView::Uploaded).at(0);
  int searches = 0;
  for (int miss = 1; miss <= 11; ++miss) {
    clockShift_ += 11min;
    for (int i = 0; i < 61; ++i) m.Tick();
    ASSERT_TRUE(WaitFor([&] { return f->Misses == miss; })) << miss;
    ++searches;
  }
  EXPECT_TRUE(f->States.Empty());
  EXPECT_EQ(f->View, TUploadView::Uploaded);
  clockShift_ += 11min;
  emulator_->clearLog();
  for (int i = 0; i < 61; ++i) m.Tick();
  WaitFor([] { return false; }, 300ms);
  EXPECT_TRUE(emulator_->requests("/vexa/ftp.php").empty());
  EXPECT_EQ(searches, 11);
}

// --- without the network ---------------------------------------------------------------------------

class UploadControllerOffline : public ::testing::Test {
 protected:
  // A manager with no servers and no login, for the rules that need no network.
  void SetUp() override {
    qvtest::UseFreshFolders();
    SetErrorDisplay([this](const std::string& m) { errors_.push_back(m); });
    manager_ = std::make_unique<TUploadListManager>(TUploadOptions{false, {}, {}, false});
    dir_ = qvtest::MakeTempDir("sizes");
  }
  void TearDown() override {
    manager_.reset();
    SetErrorDisplay({});
  }
  // An empty file is created and truncate then extends it to the size, so even the 2 GB case
  // writes no data.
  std::string Sparse(const std::string& name, off_t size) {
    const std::string path = dir_ + "/" + name;
    { std::ofstream(path, std::ios::binary); }
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
  }
  std::unique_ptr<TUploadListManager> manager_;
  std::vector<std::string> errors_;
  std::string dir_;
};

// The bounds are exclusive. 2,097,152 bytes (2 MiB) is refused and one byte more is accepted.
// 2,097,151,999 is accepted and 2,097,152,000 is refused. AddFile returns true while the hook
// answers 5, even when the file is refused.
TEST_F(UploadControllerOffline, AddFileSizeLimits) {
  struct Case {
    off_t size;
    bool added;
  };
  const Case cases[] = {{2'097'152, false}, {2'097'153, true}, {2'097'151'999, true}, {2'097'152'000, false}};
  std::vector<std::string> asked;
  manager_->Hooks.ShowQvMessage = [&](const std::string& text) {
    asked.push_back(text);
    return 5;  // Continue
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = Sparse("f" + std::to_string(++n), c.size);
    const std::size_t before = manager_->Files(TUploadView::Files).size();
    EXPECT_TRUE(manager_->AddFile(path));
    EXPECT_EQ(manager_->Files(TUploadView::Files).size(), before + (c.added ? 1 : 0)) << c.size;
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[0].find("too small"), std::string::npos);
  EXPECT_NE(asked[1].find("too huge"), std::string::npos);
  // Missing files, folders and FIFOs are refused as too small, never opened.
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Each of the three asks through the hook as too small, taking the count from 2 to 5.
  for (const std::string& bad : {dir_ + "/missing", dir_, fifo}) EXPECT_TRUE(manager_->AddFile(bad));
  EXPECT_EQ(asked.size(), 5u);
  // Abort ends the caller's batch.
  manager_->Hooks.ShowQvMessage = [](const std::string&) { return 3; };
  EXPECT_FALSE(manager_->AddFile(Sparse("small", 10)));
}

// Stored records are sorted into views by state. The running record keeps its error but loses
// ufsUploading and ufsRun. The uploaded one loses ufsRun. A damaged record is dropped without
// harming its neighbours.
TEST_F(UploadControllerOffline, StoredListOrderAndDamagedRecords) {
  struct Row {
    TUploadFileStates states;
    const char* path;
  };
  // Stored out of view order on purpose: the views sort them.
  const Row rows[] = {{{ufsChecked}, "/f/finished"}, {{ufsComplete, ufsRun}, "/f/uploaded"},
                        {{ufsUploading, ufsRun, ufsError}, "/f/running"}};
  ByteWriter blob;
  for (const auto& s : rows) {
    TUploadFile f;
    f.States = s.states;
    f.Filepath = s.path;
    f.UploadSize = 12345;
    ByteWriter item;
    WriteObjectToStream(item, f);
    blob.writeI32(static_cast<std::int32_t>(item.size()));
    blob.writeBytes(item.data());
  }
  // A record whose stream is damaged (an unknown property) is skipped.
  const std::string bad = std::string("\x06States\x0b\x00\x07Unknown\x06\x01x\x00", 21);
  blob.writeI32(static_cast<std::int32_t>(bad.size()));
  blob.writeBytes(bad);
  blob.writeI32(0);
  manager_->LoadFromString(blob.data());
  ASSERT_EQ(manager_->Files(TUploadView::Files).size(), 1u);
  ASSERT_EQ(manager_->Files(TUploadView::Uploaded).size(), 1u);
  ASSERT_EQ(manager_->Files(TUploadView::Finished).size(), 1u);
  const TUploadFile* running = manager_->Files(TUploadView::Files)[0];
  EXPECT_EQ(running->States, (TUploadFileStates{ufsError}));  // keeps the error, loses run and uploading
  EXPECT_EQ(manager_->Files(TUploadView::Uploaded)[0]->States, (TUploadFileStates{ufsComplete}));

  // Saved in view order: files, uploaded, finished, then the final 0.
  const std::string saved = manager_->SaveToString();
  ByteReader in(saved);
  std::vector<std::string> order;
  std::int32_t length = 0;
  // Reads length-prefixed records until a zero or unreadable length.
  while (in.readI32(length) && length > 0) {
    std::string bytes;
    ASSERT_TRUE(in.readBytes(static_cast<std::size_t>(length), bytes));
    TUploadFile f;
    ByteReader r(bytes);
    ReadUploadFileFromStream(r, f);
    order.push_back(f.Filepath);
  }
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(order, (std::vector<std::string>{"/f/running", "/f/uploaded", "/f/finished"}));

  // An empty list is the four zero bytes.
  TUploadListManager empty(TUploadOptions{false, {}, {}, false});
  // An empty list saves only the ending zero length.
  EXPECT_EQ(empty.SaveToString(), std::string(4, '\0'));
}

// Each tail damages what follows one good record. The good record is still loaded, and an empty
// string loads nothing at all.
TEST_F(UploadControllerOffline, HostileBlobsKeepTheGoodRecords) {
  TUploadFile f;
  f.Filepath = "/f/good";
  ByteWriter item;
  WriteObjectToStream(item, f);
  auto withTail = [&](const std::function<void(ByteWriter&)>& tail) {
    ByteWriter blob;
    blob.writeI32(static_cast<std::int32_t>(item.size()));
    blob.writeBytes(item.data());
    tail(blob);
    return blob.take();
  };
  const std::vector<std::string> blobs = {
      withTail([](ByteWriter&) {}),                                  // no final 0
      withTail([](ByteWriter& b) { b.writeI32(-5); }),               // negative length
      withTail([](ByteWriter& b) { b.writeI32(0x7FFFFFFF); }),       // longer than the data
      withTail([](ByteWriter& b) { b.writeU8(1); }),                 // a cut length
      withTail([](ByteWriter& b) { b.writeI32(3); b.writeBytes("\x06St"); }),  // a cut record
  };
  for (const auto& blob : blobs) {
    TUploadListManager m(TUploadOptions{false, {}, {}, false});
    m.LoadFromString(blob);
    ASSERT_EQ(m.Files(TUploadView::Files).size(), 1u);
    EXPECT_EQ(m.Files(TUploadView::Files)[0]->Filepath, "/f/good");
  }
  TUploadListManager m(TUploadOptions{false, {}, {}, false});
  m.LoadFromString("");
  EXPECT_TRUE(m.Files(TUploadView::Files).empty());
}

TEST_F(UploadControllerOffline, CounterCadence) {
  // Counters fire when their count exceeds the limit: on tick 301, 31, 61 and 31.
  struct Case {
    int limit;
    int firstTick;
  };
  for (const Case& c : {Case{300, 301}, Case{30, 31}, Case{60, 61}}) {
    // The counter starts at 0. With limit 30 it fires on tick 31 and again on tick 62, so over 2 ×
    // 31 ticks it fires exactly twice.
    TUploadListManager::TTickCounter counter{0, c.limit};
    int fired = 0;
    for (int tick = 1; tick <= 2 * c.firstTick; ++tick)
      if (counter.Tick()) {
        EXPECT_EQ(tick % c.firstTick, 0) << c.limit;
        ++fired;
      }
    EXPECT_EQ(fired, 2);
  }
  // The server list: every 301 ticks; 31 after a failed answer; an unanswered request is given up.
  for (int i = 0; i < 300; ++i) manager_->Tick();
  EXPECT_FALSE(manager_->ServerInfoRunning());
  manager_->Tick();
  EXPECT_TRUE(manager_->ServerInfoRunning());
  auto failed = std::make_unique<TFtpUploadMessage>();
  failed->Kind = fmkServerInfo;
  failed->ErrorText = "Curl error 7";
  manager_->HandleMessage(std::move(failed));
  EXPECT_FALSE(manager_->ServerInfoRunning());
  EXPECT_TRUE(manager_->ServerInfoFailed());
  for (int i = 0; i < 30; ++i) manager_->Tick();
  EXPECT_FALSE(manager_->ServerInfoRunning());
  manager_->Tick();
  EXPECT_TRUE(manager_->ServerInfoRunning());
  for (int i = 0; i <= manager_->ServerInfoTimeout; ++i) manager_->Tick();
  EXPECT_FALSE(manager_->ServerInfoRunning());
  EXPECT_TRUE(manager_->ServerInfoFailed());
}

// A row matches when its name has the same case, its size is exact, it is at most 48 hours old and
// its Id has two characters; an Id of one character does not match.
TEST_F(UploadControllerOffline, MatchRule) {
  const auto now = std::chrono::system_clock::now();
  TUploadFile f;
  f.UploadName = "Movie.avi";
  f.FileSize = 3'000'000;
  struct Case {
    const char* id;
    const char* name;
    std::int64_t size;
    std::chrono::hours age;
    bool match;
  };
  const Case cases[] = {
      {"ab", "Movie.avi", 3'000'000, std::chrono::hours(0), true},
      {"ab", "Movie.avi", 3'000'000, std::chrono::hours(48), true},
      {"ab", "Movie.avi", 3'000'000, std::chrono::hours(49), false},
      {"a", "Movie.avi", 3'000'000, std::chrono::hours(0), false},
      {"ab", "movie.avi", 3'000'000, std::chrono::hours(0), false},
      {"ab", "Movie.avi", 3'000'001, std::chrono::hours(0), false},
  };
  for (const auto& c : cases) {
    TUploadedFileInfo row;
    row.Id = c.id;
    row.Name = c.name;
    row.Size = c.size;
    row.Date = now - c.age;
    EXPECT_EQ(UploadedRowMatches(f, row, now), c.match) << c.id << " " << c.name << " " << c.age.count();
  }
}

TEST_F(UploadControllerOffline, StatesAfterStartWithoutLoginAskTheWaitDialog) {
  const std::string path = Sparse("big", 3'000'000);
  ASSERT_TRUE(manager_->AddFile(path));
  std::vector<int> steps;
  // The hook gets the step the start stopped at. It is 0 when not logged in, 1 when a user name is
  // known but there is no FTP password, and 2 with a password. Answering false leaves the file
  // paused.
  manager_->Hooks.ReceiveFtpPassword = [&](int step) {
    steps.push_back(step);
    return false;  // cancelled
  };
  manager_->StartAll();
  EXPECT_EQ(steps, std::vector<int>{0});
  EXPECT_TRUE(manager_->Files(TUploadView::Files)[0]->States.Empty());
  manager_->AccountState = asFree;
  manager_->UserName = "someone";
  steps.clear();
  manager_->StartAll();
  EXPECT_EQ(steps, std::vector<int>{1});
  manager_->FtpPassword = "x";
  steps.clear();
  manager_->StartAll();
  EXPECT_EQ(steps, std::vector<int>{2});
}

// Every password answer goes first to the dialog hook, successful ones included, which is why the
// failed page is dialog[1]. A password found on the page is stored and saved once. When no dialog
// takes the answer, the failure is thrown as EVyqError and the stored password is kept.
TEST_F(UploadControllerOffline, FtpPasswordAnswers) {
  std::vector<std::pair<std::string, std::string>> dialog;
  bool dialogShown = true;
  manager_->Hooks.DialogPasswordReceived = [&](const std::string& p, const std::string& e) {
    if (dialogShown) dialog.emplace_back(p, e);
    return dialogShown;
  };
  int saves = 0;
  manager_->Hooks.SaveSettings = [&] { ++saves; };
  auto page = [](std::string body, std::string error) {
    auto m = std::make_unique<TFtpUploadMessage>();
    m->Kind = fmkGetPassword;
    m->Body = std::move(body);
    m->ErrorText = std::move(error);
    return m;
  };
  manager_->HandleMessage(page("<b class=\"html_download_api-ftp_password\">Abc123</b>", ""));
  EXPECT_EQ(manager_->FtpPassword, "Abc123");
  EXPECT_EQ(saves, 1);
  // No password on the page: the waiting dialog hears of it, not the error box.
  manager_->HandleMessage(page("<p>nothing</p>", "HTTP error on GET 500"));
  ASSERT_EQ(dialog.size(), 2u);
  EXPECT_EQ(dialog[1], (std::pair<std::string, std::string>{"", "HTTP error on GET 500"}));
  dialogShown = false;
  EXPECT_THROW(manager_->HandleMessage(page("<p>nothing</p>", "x")), EVyqError);
  EXPECT_EQ(manager_->FtpPassword, "Abc123");
  // The safe-mode answers are freed unread.
  auto safe = std::make_unique<TFtpUploadMessage>();
  safe->Kind = fmkSetSafeMode;
  manager_->HandleMessage(std::move(safe));
}

}  // namespace
}  // namespace qv
