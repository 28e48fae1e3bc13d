// The FTP worker end to end: the service emulator names real FTP servers (pyftpdlib) on loopback, the
// worker fetches the list, uploads to them, resumes after broken connections, reads the FTP-password
// page, the uploaded-file list and switches safe mode. Results arrive as posted messages on this
// thread's window.
#include "engine/upload/ftp_worker.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <map>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "engine/service/curl.h"
#include "engine/upload/ftp_password_page.h"
#include "engine/upload/ftp_server_list.h"
#include "engine/core/service_settings.h"
#include "engine/log/trace.h"
#include "engine/upload/uploaded_files.h"
#include "platform/window.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/ftp_server.h"
#include "support/raw_http.h"
#include "support/test_env.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kLogin = "uploader";
constexpr const char* kAccountPassword = "acc secret&pw";
constexpr const char* kFtpPassword = "FtpPa55word9";

using qvtest::ReadFile;
using qvtest::WriteFile;
using qvtest::RandomBytes;

class FtpWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& folders = qvtest::UseFreshFolders();
    logFile_ = folders.root + "/qvm.log";
    setenv("QVM_LOG_FILE", logFile_.c_str(), 1);
    InitCurlGlobal();
    emulator_ = std::make_unique<qvtest::Emulator>();
    SetWebHost(emulator_->webHost());
    ftp_ = std::make_unique<qvtest::FtpServer>(qvtest::FtpServer::Options{kLogin, kFtpPassword, ""});
    emulator_->configure({{"accounts",
                           {{{"login", kLogin},
                             {"password", kAccountPassword},
                             {"tier", "premium"},
                             {"ftpPassword", kFtpPassword},
                             {"ftpRoot", ftp_->root()}}}},
                          {"upload", {{"ftpServers", {{{"name", ftp_->address()}, {"load", 20}}}}}}});
    window_ = platform::CreateWindow([this](platform::UINT msg, platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
      if (msg == FtpUploadMessageId()) messages_.push_back(AdoptFtpUploadMessage(w));
      return 0;
    });
    TFtpWorkerOptions options;
    options.StallTime = 2s;
    options.ConnectTimeout = 5s;
    ASSERT_TRUE(StartFtpUploadThread(window_, options));
    source_ = qvtest::MakeTempDir("source");
  }

  void TearDown() override {
    // A trace record already on its way is served before the worker is asked to stop.
    SetTraceWindow(0);
    WaitFor([] { return false; }, 200ms);
    EXPECT_TRUE(StopFtpUploadThread());
    platform::queue::PumpPending();
    messages_.clear();
    platform::DestroyWindow(window_);
    // No secret reached the debug log.
    const std::string log = ReadFile(logFile_);
    EXPECT_EQ(log.find(kFtpPassword), std::string::npos);
    EXPECT_EQ(log.find(kAccountPassword), std::string::npos);
    EXPECT_EQ(log.find("qvsession="), std::string::npos);
  }

  // Pumps this thread's queue until pred holds or the time is up.
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform::queue::PumpOnce(50ms);
    }
    return true;
  }

  const TFtpUploadMessage* Find(std::int32_t kind, TFtpOwner owner, std::size_t nth = 0) const {
    for (const auto& m : messages_)
      if (m->Kind == kind && m->Owner == owner && nth-- == 0) return m.get();
    return nullptr;
  }
  const TFtpUploadMessage* WaitForMessage(std::int32_t kind, TFtpOwner owner, std::chrono::milliseconds limit = 30s,
                                          std::size_t nth = 0) {
    WaitFor([&] { return Find(kind, owner, nth) != nullptr; }, limit);
    return Find(kind, owner, nth);
  }
  int IndexOf(std::int32_t kind, TFtpOwner owner) const {
    for (std::size_t i = 0; i < messages_.size(); ++i)
      if (messages_[i]->Kind == kind && messages_[i]->Owner == owner) return static_cast<int>(i);
    return -1;
  }
  std::int64_t SentBytes(TFtpOwner owner) const {
    std::int64_t sum = 0;
    for (const auto& m : messages_)
      if (m->Kind == fmkProgress && m->Owner == owner) sum += m->LastBytes;
    return sum;
  }
  std::size_t CountFor(TFtpOwner owner) const {
    std::size_t n = 0;
    for (const auto& m : messages_) n += m->Owner == owner;
    return n;
  }
  // Messages about owner run from its first to its last index in messages_ (-1 when none).
  int FirstIndexOf(TFtpOwner owner) const {
    for (std::size_t i = 0; i < messages_.size(); ++i)
      if (messages_[i]->Owner == owner) return static_cast<int>(i);
    return -1;
  }
  int LastIndexOf(TFtpOwner owner) const {
    for (std::size_t i = messages_.size(); i-- > 0;)
      if (messages_[i]->Owner == owner) return static_cast<int>(i);
    return -1;
  }
  // A file that an upload stalled after `stallAt` bytes cannot hand over whole: longer than what the
  // kernels' buffers and the worker's own buffer take once the server stops reading. Its transfer is
  // then still in its data phase when it is cut or cancelled, never waiting for the server's reply.
  static std::size_t SizeThatStaysInItsDataPhase(std::int64_t stallAt) {
    constexpr std::int64_t kWorkerBuffers = 1 << 20;  // the transfer's upload buffer and one read of it
    return static_cast<std::size_t>(stallAt + qvtest::FtpServer::MostBytesBufferedAfterStall() + kWorkerBuffers);
  }
  void RestartWorker(std::chrono::seconds stallTime) {
    ASSERT_TRUE(StopFtpUploadThread());
    TFtpWorkerOptions options;
    options.StallTime = stallTime;
    options.ConnectTimeout = 5s;
    ASSERT_TRUE(StartFtpUploadThread(window_, options));
  }
  // Starts an upload of `path` to the first server, which takes all of its data and then holds its final
  // reply; returns once the server holds it. libcurl waits for that reply inside the transfer, holding
  // the worker there.
  void UploadHeldAtItsReply(const std::string& path, TFtpOwner owner) {
    ftp_->HoldNextUploadReply();
    UploadFile(ftp_->address(), kLogin, kFtpPassword, path, false, owner);
    ASSERT_TRUE(WaitFor([&] { return ftp_->UploadReplyHeld(); })) << "the server never held its reply";
  }
  std::string MakeSource(const std::string& name, std::size_t size, unsigned seed) {
    const std::string path = source_ + "/" + name;
    WriteFile(path, RandomBytes(size, seed));
    return path;
  }

  static TFtpOwner Owner(int n) { return reinterpret_cast<TFtpOwner>(static_cast<std::uintptr_t>(0x1000 + n)); }

  std::string logFile_;
  std::unique_ptr<qvtest::Emulator> emulator_;
  std::unique_ptr<qvtest::FtpServer> ftp_;
  platform::HWND window_ = 0;
  std::vector<std::unique_ptr<TFtpUploadMessage>> messages_;
  std::string source_;
};

TEST_F(FtpWorkerTest, UploadsSeveralFilesToTheListedServers) {
  qvtest::FtpServer second(qvtest::FtpServer::Options{kLogin, kFtpPassword, ""});
  emulator_->configure({{"upload",
                         {{"ftpServers",
                           {{{"name", ftp_->address()}, {"load", 20}, {"extra", "main server"}},
                            {{"name", second.address()}, {"load", 60}}}}}}});
  QueueServerInfo(kLogin, kFtpPassword, nullptr);
  const TFtpUploadMessage* info = WaitForMessage(fmkServerInfo, nullptr);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ErrorText, "");
  TFtpServerList servers;
  ASSERT_TRUE(servers.ServerInfoReceived(info->Body, "", ""));
  ASSERT_EQ(servers.Count(), 2);
  EXPECT_EQ(servers.Items(0).Extra, "main server");

  struct Upload {
    std::string path;
    std::string server;
    std::string remote;
  };
  const std::vector<std::pair<std::string, std::size_t>> files{
      {"first file.bin", 3'000'000}, {"Отчёт.dat", 700'001}, {"third.bin", 1}, {"empty.bin", 0}};
  std::vector<Upload> uploads;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Each upload takes the best idle server, as the upload controller does.
    std::string server = servers.ChooseServer(true, false);
    if (server.empty()) server = servers.Items(static_cast<int>(i % 2)).Name;
    servers.AcquireServer(server);
    uploads.push_back({MakeSource(files[i].first, files[i].second, static_cast<unsigned>(i + 1)), server, ""});
    UploadFile(server, kLogin, kFtpPassword, uploads.back().path, false, Owner(static_cast<int>(i)));
  }
  EXPECT_EQ(uploads[0].server, ftp_->address());  // lower load first
  EXPECT_EQ(uploads[1].server, second.address());

  for (std::size_t i = 0; i < uploads.size(); ++i) {
    const TFtpUploadMessage* done = WaitForMessage(fmkDone, Owner(static_cast<int>(i)));
    ASSERT_NE(done, nullptr) << files[i].first;
    EXPECT_EQ(done->ErrorText, "") << files[i].first;
    EXPECT_EQ(done->FileSize, static_cast<std::int64_t>(files[i].second));
    EXPECT_EQ(done->BytesDone, done->FileSize);
    EXPECT_EQ(done->Server, uploads[i].server);
    EXPECT_EQ(SentBytes(Owner(static_cast<int>(i))), done->FileSize);
    const std::string root = uploads[i].server == ftp_->address() ? ftp_->root() : second.root();
    EXPECT_EQ(ReadFile(root + "/" + done->RemoteName), ReadFile(uploads[i].path)) << done->RemoteName;
  }
  EXPECT_EQ(Find(fmkDone, Owner(1))->RemoteName, "Otchyot.dat");
}

TEST_F(FtpWorkerTest, DroppedConnectionFailsThenResumeCompletesByteIdentical) {
  const std::size_t size = 5'000'000;
  const std::string path = MakeSource("resume me.bin", size, 7);
  ftp_->DropNextUploadAfter(1'000'000);
  UploadFile(ftp_->address(), kLogin, kFtpPassword, path, false, Owner(1));
  const TFtpUploadMessage* failed = WaitForMessage(fmkDone, Owner(1));
  ASSERT_NE(failed, nullptr);
  EXPECT_NE(failed->ErrorText, "");  // never "Done" without every byte
  EXPECT_EQ(fs::file_size(ftp_->path("resume_me.bin")), 1'000'000u);

  UploadFile(ftp_->address(), kLogin, kFtpPassword, path, true, Owner(2));
  const TFtpUploadMessage* done = WaitForMessage(fmkDone, Owner(2));
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->ErrorText, "");
  EXPECT_EQ(done->BytesDone, static_cast<std::int64_t>(size));
  EXPECT_EQ(SentBytes(Owner(2)), static_cast<std::int64_t>(size - 1'000'000));  // only the missing part
  EXPECT_EQ(ReadFile(ftp_->path("resume_me.bin")), ReadFile(path));
}

TEST_F(FtpWorkerTest, ServerRefusingTheFileAfterTheDataIsNeverDone) {
  // libcurl reports a final 451 as a partial file (18): a failure to retry, not a finished upload.
  const std::string path = MakeSource("refused.bin", 300'000, 3);
  ftp_->FailNextUploadWith451();
  UploadFile(ftp_->address(), kLogin, kFtpPassword, path, false, Owner(1));
  const TFtpUploadMessage* done = WaitForMessage(fmkDone, Owner(1));
  ASSERT_NE(done, nullptr);
  EXPECT_NE(done->ErrorText, "");
  EXPECT_NE(done->ErrorText.find("18"), std::string::npos) << done->ErrorText;
}

TEST_F(FtpWorkerTest, ResumeDecidesByTheServerCopy) {
  const std::size_t size = 400'000;
  struct Case {
    const char* name;
    long serverCopy;  // -1: none; else bytes of the local file the server already has
    bool foreignPrefix;
    std::int64_t sent;
  };
  const Case cases[] = {
      {"absent", -1, false, static_cast<std::int64_t>(size)},
      {"shorter", 150'000, false, static_cast<std::int64_t>(size - 150'000)},
      {"equal", static_cast<long>(size), false, 0},
      {"longer", static_cast<long>(size + 10), false, static_cast<std::int64_t>(size)},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = std::string(c.name) + ".bin";
    const std::string path = MakeSource(name, size, static_cast<unsigned>(++n));
    const std::string local = ReadFile(path);
    if (c.serverCopy >= 0) {
      std::string copy = local.substr(0, std::min<std::size_t>(size, static_cast<std::size_t>(c.serverCopy)));
      copy.resize(static_cast<std::size_t>(c.serverCopy), 'x');
      WriteFile(ftp_->path(name), copy);
    }
    // A look-alike name on the server must not count as this file.
    WriteFile(ftp_->path("a_" + name), std::string(1000, 'z'));
    UploadFile(ftp_->address(), kLogin, kFtpPassword, path, true, Owner(n));
    const TFtpUploadMessage* done = WaitForMessage(fmkDone, Owner(n));
    ASSERT_NE(done, nullptr) << c.name;
    EXPECT_EQ(done->ErrorText, "") << c.name;
    EXPECT_EQ(done->BytesDone, static_cast<std::int64_t>(size)) << c.name;
    EXPECT_EQ(SentBytes(Owner(n)), c.sent) << c.name;
    EXPECT_EQ(ReadFile(ftp_->path(name)), local) << c.name;
  }
}

TEST_F(FtpWorkerTest, StalledUploadIsCutAndReported) {
  // A server that stops reading is cut by the low-speed limit while data is still to be sent; one
  // that takes every byte but never confirms them, by the limit on the wait for its reply.
  struct Case {
    const char* name;
    bool replyNeverComes;
  };
  const Case cases[] = {{"reading stops", false}, {"reply never comes", true}};
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    const std::int64_t stallAt = 64 * 1024;
    const std::size_t size = c.replyNeverComes ? 300'000 : SizeThatStaysInItsDataPhase(stallAt);
    const std::string path = MakeSource("stall" + std::to_string(n) + ".bin", size, 9);
    if (c.replyNeverComes)
      ftp_->HoldNextUploadReply();
    else
      ftp_->StallNextUploadAfter(stallAt);
    UploadFile(ftp_->address(), kLogin, kFtpPassword, path, false, Owner(n));
    const TFtpUploadMessage* done = WaitForMessage(fmkDone, Owner(n), 30s);
    ASSERT_NE(done, nullptr) << c.name;
    EXPECT_NE(done->ErrorText, "") << c.name;
    // Where it was cut: before the last byte was read, or after.
    if (c.replyNeverComes)
      EXPECT_EQ(SentBytes(Owner(n)), static_cast<std::int64_t>(size)) << c.name;
    else
      EXPECT_LT(SentBytes(Owner(n)), static_cast<std::int64_t>(size)) << c.name;
  }
}

TEST_F(FtpWorkerTest, CancelledUploadPostsNothingMore) {
  const std::int64_t stallAt = 64 * 1024;
  const std::size_t size = SizeThatStaysInItsDataPhase(stallAt);
  const std::string path = MakeSource("cancel.bin", size, 11);
  ftp_->StallNextUploadAfter(stallAt);
  UploadFile(ftp_->address(), kLogin, kFtpPassword, path, false, Owner(1));
  ASSERT_TRUE(WaitFor([&] { return Find(fmkProgress, Owner(1)) != nullptr; }));
  CancelUpload(Owner(1));
  CancelUpload(Owner(99));  // no request of that owner: nothing happens
  // The worker goes on with other work; the cancelled upload never reports again.
  QueueServerInfo(kLogin, kFtpPassword, nullptr);
  ASSERT_NE(WaitForMessage(fmkServerInfo, nullptr), nullptr);
  const std::size_t seen = CountFor(Owner(1));
  // A new upload of the same file starts only once the cancelled transfer has ended, however it ended:
  // had the cancel been missed, the stall limit would have cut it with a "Done" first.
  UploadFile(ftp_->address(), kLogin, kFtpPassword, path, true, Owner(2));
  ASSERT_NE(WaitForMessage(fmkDone, Owner(2)), nullptr);
  EXPECT_EQ(CountFor(Owner(1)), seen);
  EXPECT_EQ(Find(fmkDone, Owner(1)), nullptr);
  EXPECT_LT(SentBytes(Owner(1)), static_cast<std::int64_t>(size));  // cancelled with data still to send
}

// A cancel ends its owner's requests and no other: the other owners' requests that run when it comes go
// on to their end and report it. Here they are a page the service holds back for each of two owners, an
// upload of the same server file, which waits for the cancelled upload's transfer to end, and an upload
// to another server that waits for that server's final reply when the cancel is queued.
TEST_F(FtpWorkerTest, ACancelEndsOnlyItsOwnersRequests) {
  RestartWorker(120s);  // no request is cut by a stall limit while the test holds it
  qvtest::FtpServer second(qvtest::FtpServer::Options{kLogin, kFtpPassword, ""});
  const std::int64_t stallAt = 64 * 1024;
  const std::size_t size = SizeThatStaysInItsDataPhase(stallAt);
  const std::string path = MakeSource("shared.bin", size, 31);
  const std::string other = MakeSource("other.bin", 300'000, 32);
  ftp_->StallNextUploadAfter(stallAt);
  second.HoldNextUploadReply();
  emulator_->script({{"path", "/en/login.php"}, {"stall", true}, {"times", 1}});
  emulator_->script({{"path", "/get_ftp_la.php"}, {"stall", true}, {"times", 1}});
  const TFtpOwner cancelled = Owner(1), sameFile = Owner(2), password = Owner(3), serverList = Owner(4),
                  held = Owner(5);
  UploadFile(ftp_->address(), kLogin, kFtpPassword, path, false, cancelled);
  ASSERT_TRUE(WaitFor([&] { return Find(fmkProgress, cancelled) != nullptr; }))
      << "the upload to be cancelled sent no data within 30 s";
  UploadFile(ftp_->address(), kLogin, kFtpPassword, path, true, sameFile);
  QueueGetPassword(kLogin, kAccountPassword, password);
  QueueServerInfo(kLogin, kFtpPassword, serverList);
  ASSERT_TRUE(WaitFor([&] {
    return !emulator_->requests("/en/login.php").empty() && !emulator_->requests("/get_ftp_la.php").empty();
  })) << "the two held pages were not asked for within 30 s";
  UploadFile(second.address(), kLogin, kFtpPassword, other, false, held);
  ASSERT_TRUE(WaitFor([&] { return second.UploadReplyHeld(); })) << "the second server never held its reply";
  CancelUpload(cancelled);
  // While libcurl waits for the held reply it holds the worker, which looks at the queue about once a
  // second for a cancel of that upload's owner: time for a few such looks before the reply comes.
  WaitFor([&] { return !second.UploadReplyHeld(); }, 3s);
  second.ReleaseHeldReply();
  const TFtpUploadMessage* heldDone = WaitForMessage(fmkDone, held);
  ASSERT_NE(heldDone, nullptr) << "the upload waiting for its reply was ended by another owner's cancel";
  EXPECT_EQ(heldDone->ErrorText, "");
  EXPECT_TRUE(ReadFile(second.path("other.bin")) == ReadFile(other)) << "the second server's copy differs";

  // The upload of the same file starts once the cancelled transfer has ended, and completes the file.
  const TFtpUploadMessage* done = WaitForMessage(fmkDone, sameFile);
  ASSERT_NE(done, nullptr) << "the upload of another owner never ended";
  EXPECT_EQ(done->ErrorText, "");
  EXPECT_TRUE(ReadFile(ftp_->path("shared.bin")) == ReadFile(path)) << "the server's copy differs from the file";
  // Only now are the held pages answered: their requests ran all the while the cancel was handled.
  emulator_->releaseStalls();
  const TFtpUploadMessage* page = WaitForMessage(fmkGetPassword, password);
  ASSERT_NE(page, nullptr) << "the password request of another owner never reported";
  EXPECT_EQ(page->ErrorText, "");
  EXPECT_EQ(ExtractFtpPassword(page->Body), kFtpPassword);
  const TFtpUploadMessage* list = WaitForMessage(fmkServerInfo, serverList);
  ASSERT_NE(list, nullptr) << "the server list request of another owner never reported";
  EXPECT_EQ(list->ErrorText, "");
  EXPECT_EQ(Find(fmkDone, cancelled), nullptr);
  EXPECT_LT(SentBytes(cancelled), static_cast<std::int64_t>(size));
}

TEST_F(FtpWorkerTest, PauseThenImmediateStartResumesWithoutCorruption) {
  // The pause lands while the paused transfer still has data to send: it never reports again, and the
  // resumed upload completes the server's copy byte for byte.
  const std::int64_t stallAt = 200'000;
  const std::size_t size = SizeThatStaysInItsDataPhase(stallAt);
  const std::string path = MakeSource("paused.bin", size, 13);
  ftp_->StallNextUploadAfter(stallAt);
  UploadFile(ftp_->address(), kLogin, kFtpPassword, path, false, Owner(1));
  ASSERT_TRUE(WaitFor([&] { return Find(fmkProgress, Owner(1)) != nullptr; }));
  CancelUpload(Owner(1));
  UploadFile(ftp_->address(), kLogin, kFtpPassword, path, true, Owner(2));
  const TFtpUploadMessage* done = WaitForMessage(fmkDone, Owner(2));
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->ErrorText, "");
  EXPECT_EQ(ReadFile(ftp_->path("paused.bin")), ReadFile(path));
  EXPECT_EQ(Find(fmkDone, Owner(1)), nullptr);
  EXPECT_LT(SentBytes(Owner(1)), static_cast<std::int64_t>(size));
}

TEST_F(FtpWorkerTest, PauseWhileTheServerHoldsItsReplyKeepsTheFileWhole) {
  // The whole file is on the server and the transfer waits for the server's final reply when the
  // pause and the new start come. libcurl waits for that reply inside the transfer; the pause ends the
  // wait within about a second, long before the reply's time limit, unless the reply came first (the
  // paused upload then truly ended and says so). The new start finds the server's copy whole and
  // sends nothing more, and nothing about the paused upload follows it.
  struct Case {
    const char* name;
    bool serverConfirms;
  };
  const Case cases[] = {{"the server confirms", true}, {"the reply never comes", false}};
  int n = 0;
  for (const auto& c : cases) {
    const TFtpOwner paused = Owner(++n);
    const TFtpOwner started = Owner(++n);
    // A reply limit far beyond the wait for the new start's end: only the pause can end the wait.
    RestartWorker(120s);
    const std::size_t size = 300'000;
    const std::string name = "held" + std::to_string(n) + ".bin";
    const std::string path = MakeSource(name, size, static_cast<unsigned>(n));
    ftp_->HoldNextUploadReply();
    UploadFile(ftp_->address(), kLogin, kFtpPassword, path, false, paused);
    ASSERT_TRUE(WaitFor([&] { return ftp_->UploadReplyHeld(); })) << c.name << ": the server never held its reply";
    CancelUpload(paused);
    UploadFile(ftp_->address(), kLogin, kFtpPassword, path, true, started);
    if (c.serverConfirms) ftp_->ReleaseHeldReply();

    const TFtpUploadMessage* done = WaitForMessage(fmkDone, started, 20s);
    ASSERT_NE(done, nullptr) << c.name << ": the new start never ended while the paused upload waited for its reply";
    EXPECT_EQ(done->ErrorText, "") << c.name;
    EXPECT_EQ(SentBytes(started), 0) << c.name;
    EXPECT_EQ(ReadFile(ftp_->path(name)), ReadFile(path)) << c.name;
    EXPECT_EQ(SentBytes(paused), static_cast<std::int64_t>(size)) << c.name;
    if (const TFtpUploadMessage* pausedDone = Find(fmkDone, paused)) {
      EXPECT_TRUE(c.serverConfirms) << c.name << ": " << pausedDone->ErrorText;
      EXPECT_EQ(pausedDone->ErrorText, "") << c.name;
      EXPECT_EQ(pausedDone->BytesDone, static_cast<std::int64_t>(size)) << c.name;
    }
    EXPECT_LT(LastIndexOf(paused), FirstIndexOf(started)) << c.name;
  }
}

TEST_F(FtpWorkerTest, AStopEndsTheWaitForAHeldReply) {
  // Closing the program while an upload waits for the server's final reply: the worker ends at once
  // instead of when the reply's time limit runs out, and posts nothing more about the upload.
  RestartWorker(120s);
  ASSERT_NO_FATAL_FAILURE(UploadHeldAtItsReply(MakeSource("closing.bin", 300'000, 23), Owner(1)));
  EXPECT_TRUE(StopFtpUploadThread(10s)) << "the worker still waited for the held reply after 10 s";
  platform::queue::PumpPending();
  EXPECT_EQ(Find(fmkDone, Owner(1)), nullptr);
}

// A stop in the middle of a batch of commands: those before it are handled, those after it are freed
// unhandled. The commands queued while an upload holds the worker reach it as one batch.
TEST_F(FtpWorkerTest, AStopFreesTheRestOfItsBatchUnhandled) {
  RestartWorker(120s);
  ASSERT_NO_FATAL_FAILURE(UploadHeldAtItsReply(MakeSource("held.bin", 300'000, 41), Owner(1)));
  // Uploads of a missing file: each one handled reports its start failure at once.
  const std::string missing = source_ + "/missing.bin";
  UploadFile(ftp_->address(), kLogin, kFtpPassword, missing, false, Owner(2));
  StopFtpUploadThread(0ms);  // queued without waiting for the worker's end
  UploadFile(ftp_->address(), kLogin, kFtpPassword, missing, false, Owner(3));
  QueueServerInfo(kLogin, kFtpPassword, Owner(4));
  platform::queue::PumpPending();
  ASSERT_EQ(CountFor(Owner(2)), 0u) << "the worker was not held by the upload: the commands came in batches of their own";
  EXPECT_TRUE(StopFtpUploadThread(10s)) << "the worker had not ended 10 s after the stop";
  platform::queue::PumpPending();

  const TFtpUploadMessage* before = Find(fmkInit, Owner(2));
  ASSERT_NE(before, nullptr) << "the command queued before the stop was not handled";
  EXPECT_EQ(before->ErrorText, "Can not open file.");
  EXPECT_EQ(CountFor(Owner(3)), 0u) << "an upload queued after the stop was handled";
  EXPECT_EQ(CountFor(Owner(4)), 0u) << "a server list request queued after the stop was handled";
  EXPECT_TRUE(emulator_->requests("/get_ftp_la.php").empty());
  EXPECT_EQ(Find(fmkDone, Owner(1)), nullptr);
}

TEST_F(FtpWorkerTest, StopsWhileTransfersRun) {
  const std::int64_t stallAt = 64 * 1024;
  const std::string path = MakeSource("running.bin", SizeThatStaysInItsDataPhase(stallAt), 17);
  ftp_->StallNextUploadAfter(stallAt);
  UploadFile(ftp_->address(), kLogin, kFtpPassword, path, false, Owner(1));
  QueueGetPassword(kLogin, kAccountPassword, Owner(2));
  ASSERT_TRUE(WaitFor([&] { return Find(fmkProgress, Owner(1)) != nullptr; }));
  EXPECT_TRUE(StopFtpUploadThread(std::chrono::seconds(5)));
  // Commands after the stop find no worker and are dropped; a new start serves again.
  QueueServerInfo(kLogin, kFtpPassword, Owner(3));
  TFtpWorkerOptions options;
  options.StallTime = 2s;
  ASSERT_TRUE(StartFtpUploadThread(window_, options));
  QueueServerInfo(kLogin, kFtpPassword, Owner(4));
  ASSERT_NE(WaitForMessage(fmkServerInfo, Owner(4)), nullptr);
  EXPECT_EQ(Find(fmkServerInfo, Owner(3)), nullptr);
}

TEST_F(FtpWorkerTest, TracesNeverHoldSecrets) {
  // A trace window of this thread keeps everything the worker posts, by trace.
  struct TKept {
    std::string Title, HeaderIn, HeaderOut, DataIn, Text;
  };
  std::map<TTraceId, TKept> traces;
  const platform::HWND traceWindow =
      platform::CreateWindow([&](platform::UINT msg, platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
        std::unique_ptr<TMessageArg> arg(reinterpret_cast<TMessageArg*>(w));
        if (!arg) return 0;
        TKept& t = traces[arg->Trace];
        if (msg == WM_TRACE_NEW) t.Title = arg->Title;
        if (msg == WM_TRACE_HEADER_IN) t.HeaderIn += arg->Text;
        if (msg == WM_TRACE_HEADER_OUT) t.HeaderOut += arg->Text;
        if (msg == WM_TRACE_DATA_IN) t.DataIn += arg->Text;
        if (msg == WM_TRACE_TEXT) t.Text += arg->Text;
        return 0;
      });
  SetTraceWindow(traceWindow);
  const std::string path = MakeSource("traced.bin", 100'000, 21);
  UploadFile(ftp_->address(), kLogin, kFtpPassword, path, false, Owner(1));
  QueueGetPassword(kLogin, kAccountPassword, Owner(2));
  int ownerList = 0;
  QueueGetFiles(kLogin, kAccountPassword, &ownerList);
  ASSERT_NE(WaitForMessage(fmkDone, Owner(1)), nullptr);
  ASSERT_NE(WaitForMessage(fmkGetPassword, Owner(2)), nullptr);
  ASSERT_NE(WaitForMessage(fmkGetFiles, &ownerList), nullptr);
  SetTraceWindow(0);
  platform::queue::PumpPending();

  std::string all;
  for (const auto& [id, t] : traces) all += t.Title + "\n" + t.HeaderOut + t.HeaderIn + t.DataIn + t.Text;
  EXPECT_NE(all.find("USER uploader"), std::string::npos);
  EXPECT_NE(all.find("PASS ****"), std::string::npos);
  EXPECT_NE(all.find("Upload file"), std::string::npos);
  EXPECT_NE(all.find("FTP Get password 2"), std::string::npos);
  EXPECT_EQ(all.find(kFtpPassword), std::string::npos);
  EXPECT_EQ(all.find(kAccountPassword), std::string::npos);
  EXPECT_EQ(all.find("acc%20secret"), std::string::npos);
  // No session value: every "qvsession=" is followed by the mask.
  for (auto at = all.find("qvsession="); at != std::string::npos; at = all.find("qvsession=", at + 1))
    EXPECT_TRUE(all.compare(at + 10, 4, "****") == 0 || all.compare(at + 10, 5, "\"****") == 0) << all.substr(at, 40);
  platform::DestroyWindow(traceWindow);
}

TEST_F(FtpWorkerTest, StartFailuresAreReportedOnce) {
  struct Case {
    std::string server;
    std::string path;
    const char* error;
  };
  const std::string good = MakeSource("good.bin", 10, 1);
  // Sparse files: their size costs no disk. A file of 2^31 bytes or more is refused before the server's
  // name is looked at; one byte less passes the size check and meets that one. (A server name that is
  // refused anyway: a broken size check never starts a 2 GB transfer here.)
  auto sparse = [&](const char* name, off_t size) {
    const std::string path = source_ + "/" + name;
    WriteFile(path, "");
    EXPECT_EQ(::truncate(path.c_str(), size), 0) << path;
    return path;
  };
  const std::string limit = sparse("limit.iso", off_t{1} << 31);
  const std::string above = sparse("above.iso", (off_t{1} << 32) + 5);
  const std::string below = sparse("below.iso", (off_t{1} << 31) - 1);
  const Case cases[] = {
      {ftp_->address(), source_ + "/missing.bin", "Can not open file."},
      {ftp_->address(), source_, "Can not open file."},
      {"evil.example/x@y", good, "Invalid FTP server name."},
      {"", good, "Invalid FTP server name."},
      {"evil.example/x@y", limit, "The size of the file increases maximum value 2Gb."},
      {"evil.example/x@y", above, "The size of the file increases maximum value 2Gb."},
      {"evil.example/x@y", below, "Invalid FTP server name."},
  };
  int n = 0;
  for (const auto& c : cases) {
    UploadFile(c.server, kLogin, kFtpPassword, c.path, false, Owner(++n));
    const TFtpUploadMessage* init = WaitForMessage(fmkInit, Owner(n));
    ASSERT_NE(init, nullptr) << c.path;
    EXPECT_EQ(init->ErrorText, c.error);
  }
  QueueServerInfo(kLogin, kFtpPassword, nullptr);
  ASSERT_NE(WaitForMessage(fmkServerInfo, nullptr), nullptr);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(CountFor(Owner(i)), 1u);
}

TEST_F(FtpWorkerTest, ServerListErrors) {
  emulator_->script({{"path", "/get_ftp_la.php"}, {"statuses", {500}}});
  QueueServerInfo(kLogin, kFtpPassword, nullptr);
  const TFtpUploadMessage* info = WaitForMessage(fmkServerInfo, nullptr);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ErrorText, "HTTP error on GET 500");
}

TEST_F(FtpWorkerTest, ReadsTheFtpPassword) {
  QueueGetPassword(kLogin, kAccountPassword, Owner(1));
  const TFtpUploadMessage* page = WaitForMessage(fmkGetPassword, Owner(1));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ErrorText, "");
  EXPECT_EQ(ExtractFtpPassword(page->Body), kFtpPassword);

  QueueGetPassword(kLogin, "wrong", Owner(2));
  page = WaitForMessage(fmkGetPassword, Owner(2));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ExtractFtpPassword(page->Body), "");
}

// The FTP-password request names the step that failed: the site login or the password page, and how
// (no answer at all, or an HTTP status other than 200). The web site here is a loopback server that
// answers each request as the case says; an empty answer closes the connection without one.
TEST_F(FtpWorkerTest, PasswordRequestFailuresNameTheStepThatFailed) {
  const std::string loggedIn = qvtest::HttpAnswer(200, {"Set-Cookie: qvsession=abc; path=/"}, "<title>Redirecting</title>");
  struct Case {
    const char* name;
    std::string loginAnswer;
    std::string pageAnswer;
    std::string expect;  // "HOST" stands for the web host
  };
  const std::string nothing = "Curl error on GET 52: " + CurlErrorText(CURLE_GOT_NOTHING);
  const Case cases[] = {
      {"the login gets no answer", "", "", "Can not LOGIN to HOST/login, CURL error = 52"},
      {"the login is answered 500", qvtest::HttpAnswer(500), "", "HTTP error 500 on HOST/login.php pages"},
      {"the password page gets no answer", loggedIn, "", nothing},
      {"the password page is answered 404", loggedIn, qvtest::HttpAnswer(404), "HTTP error on GET 404"},
  };
  std::atomic<std::size_t> current{0};
  qvtest::RawHttpServer site([&](const std::string& request) {
    const Case& c = cases[current.load()];
    return request.rfind("POST /en/login.php", 0) == 0 ? c.loginAnswer : c.pageAnswer;
  });
  const std::string host = "127.0.0.1:" + std::to_string(site.port());
  SetWebHost(host);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    current = i;
    QueueGetPassword(kLogin, kAccountPassword, Owner(static_cast<int>(i)));
    const TFtpUploadMessage* page = WaitForMessage(fmkGetPassword, Owner(static_cast<int>(i)));
    ASSERT_NE(page, nullptr) << "no answer to the password request within 30 s";
    std::string expect = c.expect;
    if (const auto at = expect.find("HOST"); at != std::string::npos) expect.replace(at, 4, host);
    EXPECT_EQ(page->ErrorText, expect);
  }
  SetWebHost(emulator_->webHost());
}

TEST_F(FtpWorkerTest, FindsTheUploadedFilesInTheServiceList) {
  const std::string path = MakeSource("listed file.zip", 250'000, 5);
  UploadFile(ftp_->address(), kLogin, kFtpPassword, path, false, Owner(1));
  const TFtpUploadMessage* done = WaitForMessage(fmkDone, Owner(1));
  ASSERT_NE(done, nullptr);
  ASSERT_EQ(done->ErrorText, "");
  const std::string remote = done->RemoteName;

  int ownerList = 0;  // the owner object travels to the worker and back untouched
  QueueGetFiles(kLogin, kAccountPassword, &ownerList);
  const TFtpUploadMessage* files = WaitForMessage(fmkGetFiles, &ownerList);
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->ErrorText, "");
  const TUploadFileList list(files->Body);
  const TUploadedFileInfo* row = nullptr;
  for (int i = 0; i < list.Count(); ++i)
    if (list.Items(i).Name == remote && list.Items(i).Size == 250'000) row = &list.Items(i);
  ASSERT_NE(row, nullptr) << files->Body;
  EXPECT_GE(row->Id.size(), 2u);
  EXPECT_LE(std::chrono::system_clock::now() - row->Date, std::chrono::hours(48));

  // Logged in once; the second request uses the session.
  QueueGetFiles(kLogin, kAccountPassword, Owner(2));
  ASSERT_NE(WaitForMessage(fmkGetFiles, Owner(2)), nullptr);
  int logins = 0;
  for (const auto& entry : emulator_->requests())
    if (entry.dump().find("login.php") != std::string::npos && entry.dump().find("POST") != std::string::npos) ++logins;
  EXPECT_EQ(logins, 1);
}

TEST_F(FtpWorkerTest, RefusedLoginEndsTheChainWithAnError) {
  int ownerList = 0;
  QueueGetFiles(kLogin, "not the password", &ownerList);
  const TFtpUploadMessage* files = WaitForMessage(fmkGetFiles, &ownerList);
  ASSERT_NE(files, nullptr);  // the owner comes back so its list is never lost
  EXPECT_NE(files->ErrorText, "");
}

TEST_F(FtpWorkerTest, SafeModeFollowsTheSiteLanguage) {
  emulator_->configure({{"upload", {{"homeLanguage", "de"}, {"ftpServers", nlohmann::json::array()}}}});
  QueueSetSafeMode(window_, kLogin, kAccountPassword, Owner(1), true);
  const TFtpUploadMessage* safe = WaitForMessage(fmkSetSafeMode, Owner(1));
  ASSERT_NE(safe, nullptr);
  EXPECT_EQ(safe->ErrorText, "");
  ASSERT_GE(IndexOf(fmkLanguage, Owner(1)), 0);
  EXPECT_LT(IndexOf(fmkLanguage, Owner(1)), IndexOf(fmkSetSafeMode, Owner(1)));  // the home page first
  EXPECT_NE(safe->EffectiveUrl.find("/de/vexa/ftp.php"), std::string::npos) << safe->EffectiveUrl;
  auto state = nlohmann::json::parse(emulator_->request("GET", "/__control/upload").body);
  EXPECT_EQ(state["safeMode"][kLogin], true);

  QueueSetSafeMode(window_, kLogin, kAccountPassword, Owner(2), false);
  ASSERT_NE(WaitForMessage(fmkSetSafeMode, Owner(2)), nullptr);
  state = nlohmann::json::parse(emulator_->request("GET", "/__control/upload").body);
  EXPECT_EQ(state["safeMode"][kLogin], false);
}

}  // namespace
}  // namespace qv
