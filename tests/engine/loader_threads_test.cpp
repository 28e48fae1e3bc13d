// The request plumbing: the wrapper every request thread runs in, the argument order of the download
// operations, and the identity values the requests send.
#include "tests/engine/loader_test_support.h"

#include <optional>

#include "engine/service/download_stream.h"
#include "engine/core/errors.h"
#include "engine/service/quarvel_requests.h"

namespace {

using qvtest::LoaderTest;
using qvtest::LogCapture;
using qvtest::MessageRecorder;

// Each test gets its own recorder. Its window receives the start, result and finish messages. Its
// destructor runs after TearDown has set the closing flag, and then waits for any request thread
// that is left.
class WrapperTest : public LoaderTest {
 protected:
  MessageRecorder rec;
  // Builds a new login query aimed at the recorder's window, so the failure the wrapper posts
  // lands in rec.messages. Ownership passes to StartLoaderThread.
  std::unique_ptr<qv::TLoginQuery> Query() {
    auto q = std::make_unique<qv::TLoginQuery>();
    q->Window = rec.window();
    return q;
  }
};

// One row for each kind of throw: the thread function throws it, and message is the text expected
// both in the posted login failure and in the log line.
struct ThrowCase {
  const char* kind;
  qv::TThreadFunction function;
  const char* message;
};

TEST_F(WrapperTest, EveryExceptionIsCaughtLoggedAndReported) {
  // Two of the rows throw the engine's own error classes, one throws a standard exception and one
  // throws a plain int, which the wrapper reports as "unknown exception".
  const ThrowCase cases[] = {
      {"EVyqError", [](qv::TLoaderRequest&) -> int { throw qv::EVyqError("vyq boom"); }, "vyq boom"},
      {"ECurlError", [](qv::TLoaderRequest&) -> int { throw qv::ECurlError(43, "Curl error 43: x"); }, "Curl error 43: x"},
      {"std", [](qv::TLoaderRequest&) -> int { throw std::runtime_error("std boom"); }, "std boom"},
      {"other", [](qv::TLoaderRequest&) -> int { throw 42; }, "unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // A new capture for each case, so the exact count of three log lines below covers this case
    // alone.
    LogCapture log;
    // Messages from earlier cases stay in rec.messages; before marks where this case's messages
    // begin.
    const std::size_t before = rec.messages.size();
    qv::StartLoaderThread(rec.window(), "id7", c.function, Query());
    // WaitFor searches from before, so an earlier case's finish message cannot satisfy it.
    ASSERT_NE(rec.WaitFor(qv::KEL_THREAD_FINISH, before), nullptr);
    // Waiting for the thread to end and then pumping again takes in anything posted after the
    // finish message, so the count of three also shows that nothing trails it.
    ASSERT_TRUE(qv::WaitLoaderThreads(std::chrono::seconds(10)));
    platform::queue::PumpPending();

    std::vector<qvtest::ReceivedMessage> got(rec.messages.begin() + static_cast<long>(before), rec.messages.end());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].msg, qv::KEL_THREAD_START);
    EXPECT_EQ(got[1].msg, qv::KEL_LOGIN_INFO);  // the request's failure, before the thread's end
    // code() reads wParam as signed, so -1 is the failure code. Handle has already taken the text
    // out of the TStringWrapper in lParam.
    EXPECT_EQ(got[1].code(), -1);
    EXPECT_EQ(got[1].text, c.message);
    EXPECT_EQ(got[2].msg, qv::KEL_THREAD_FINISH);
    // The start and finish messages carry the same nonzero wParam, which ties both of them to one
    // thread.
    EXPECT_EQ(got[0].wParam, got[2].wParam);
    EXPECT_NE(got[0].wParam, 0u);

    // The lambdas are not known thread functions, so every log line names them with this
    // placeholder.
    const std::string name = "??? Unknown thread function ???";
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("Type = THREAD: START " + name), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("FAIL " + name + ": exception "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(std::string(" message ") + c.message), std::string::npos) << lines[1];
    // Only the rows whose kind names a class beginning with "E" expect that class name after
    // "exception"; the std and other rows check only the message.
    if (std::string(c.kind).rfind("E", 0) == 0) {
      EXPECT_NE(lines[1].find(std::string("exception ") + c.kind), std::string::npos);
    }
    // The finish line reports -1 because the function threw and never returned a value of its own.
    EXPECT_NE(lines[2].find("FINISH " + name + " with code -1"), std::string::npos) << lines[2];
  }
}

// When the function sets ResultPosted and posts its own login result, the wrapper adds no failure
// message, and the finish line logs the function's return value.
TEST_F(WrapperTest, AResultSentByTheRequestIsNotFollowedByAFailure) {
  LogCapture log;
  qv::StartLoaderThread(rec.window(), "", [](qv::TLoaderRequest& data) -> int {
    auto& q = qv::RequestAs<qv::TLoginQuery>(data);
    q.ResultPosted = true;
    platform::PostMessage(q.Window, qv::KEL_LOGIN_INFO, 2, 0);
    return 5;
  }, Query());
  // AllOf waits until no loader thread is active, so a failure message posted late would still be
  // counted here.
  auto logins = rec.AllOf(qv::KEL_LOGIN_INFO);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].code(), 2);
  EXPECT_TRUE(log.Contains("with code 5"));
}

// Each known function pointer maps to its own name; any other pointer gets the placeholder seen
// above.
TEST(ThreadNames, KnownFunctions) {
  EXPECT_STREQ(qv::ThreadFunctionName(&qv::CheckLoginInThread), "CheckLoginInThread");
  EXPECT_STREQ(qv::ThreadFunctionName(&qv::QueryFileInfoInThread), "QueryFileInfoInThread");
  EXPECT_STREQ(qv::ThreadFunctionName(&qv::FreeCheckStateInThread), "FreeCheckStateInThread");
  EXPECT_STREQ(qv::ThreadFunctionName(&qv::DownloadInThread), "DownloadInThread");
  EXPECT_STREQ(qv::ThreadFunctionName(&qv::CheckVersionInThread), "CheckVersionInThread");
  EXPECT_STREQ(qv::ThreadFunctionName(&qv::GetTrialInThread), "GetTrialInThread");
}

// What the download thread was started with, copied on its own thread.
struct CapturedArgs {
  // Plain copies of the context's fields, so the test can read them after the request and its
  // context are gone.
  std::string FileId, FilePassword, Login, Password, Folder, Url;
  platform::HWND Window = 0;
  qv::TProxyInfo Proxy;
  bool Resume = false, PageMode = false, IsVexa = false, SizeOnly = false;
  std::int32_t DelayMs = 0, Slot = 0, SegmentSize = 0, Segment = 0, MirrorIndex = 0;
};
// g_captured is written on the download thread and read on the test thread, each time under
// g_capturedLock. It stays empty until CaptureDownload runs.
std::mutex g_capturedLock;
std::optional<CapturedArgs> g_captured;

// Replaces the download thread function. It copies every field it is given and sets ResultPosted,
// so the wrapper posts no failure for it.
int CaptureDownload(qv::TLoaderRequest& data) {
  auto& ctx = qv::RequestAs<qv::TDownloadContext>(data);
  std::lock_guard lock(g_capturedLock);
  g_captured.emplace();
  auto& c = *g_captured;
  c.FileId = ctx.FileId;
  c.FilePassword = ctx.FilePassword;
  c.Window = ctx.Window;
  c.Proxy = ctx.Proxy;
  c.Login = ctx.Login;
  c.Password = ctx.Password;
  c.Folder = ctx.Folder;
  c.Resume = ctx.Resume;
  c.DelayMs = ctx.DelayMs;
  c.Slot = ctx.Slot;
  c.PageMode = ctx.PageMode;
  c.SegmentSize = ctx.SegmentSize;
  c.Segment = ctx.Segment;
  c.Url = ctx.Url;
  c.IsVexa = ctx.IsVexa;
  c.MirrorIndex = ctx.MirrorIndex;
  c.SizeOnly = ctx.SizeOnly;
  ctx.ResultPosted = true;
  return 0;
}

class DownloadArgumentsTest : public LoaderTest {
 protected:
  MessageRecorder rec;
  std::shared_ptr<qv::ILoader> loader;
  void SetUp() override {
    LoaderTest::SetUp();
    // Installed before the loader is made, so every Download call below runs CaptureDownload
    // instead of a real download.
    qv::SetDownloadThreadFunctionForTest(&CaptureDownload);
    loader = std::make_shared<qv::TFreeBrenmorLoader>(rec.window());
    qv::TProxyInfo proxy;
    proxy.Enabled = true;
    proxy.Host = "proxy.example";
    proxy.Port = 3128;
    // This proxy should reach the captured context; the first test checks that.
    loader->SetProxy(proxy);
  }
  void TearDown() override {
    qv::SetDownloadThreadFunctionForTest(nullptr);
    LoaderTest::TearDown();
  }
  // AllOf waits for every loader thread to end, so g_captured is complete when it is read. It
  // throws if the thread never ran, and reset leaves g_captured empty for the next test.
  CapturedArgs Captured() {
    rec.AllOf(qv::KEL_THREAD_FINISH);
    std::lock_guard lock(g_capturedLock);
    if (!g_captured) throw std::runtime_error("the download thread did not run");
    CapturedArgs out = *g_captured;
    g_captured.reset();
    return out;
  }
};

TEST_F(DownloadArgumentsTest, DownloadFillsTheContextInItsArgumentOrder) {
  // The expectations give the order of the arguments: file id, file password, folder, login,
  // password, segment size 4096, segment 7, resume, a false that lands in IsVexa, mirror index 2,
  // and size only. PageMode ends up true although no argument sets it.
  loader->Download("s3.abc", "filepw", "/tmp/dl", "user", "pw", 4096, 7, true, false, 2, true);
  auto c = Captured();
  EXPECT_EQ(c.FileId, "s3.abc");
  EXPECT_EQ(c.FilePassword, "filepw");
  EXPECT_EQ(c.Folder, "/tmp/dl");
  EXPECT_EQ(c.Login, "user");
  EXPECT_EQ(c.Password, "pw");
  EXPECT_EQ(c.SegmentSize, 4096);
  EXPECT_EQ(c.Segment, 7);
  EXPECT_TRUE(c.Resume);
  EXPECT_FALSE(c.IsVexa);
  EXPECT_EQ(c.MirrorIndex, 2);
  EXPECT_TRUE(c.SizeOnly);
  EXPECT_TRUE(c.PageMode);
  EXPECT_EQ(c.DelayMs, 0);
  EXPECT_EQ(c.Slot, 0);
  EXPECT_EQ(c.Url, "");
  EXPECT_EQ(c.Window, rec.window());
  EXPECT_EQ(c.Proxy.Host, "proxy.example");
  EXPECT_EQ(c.Proxy.Port, 3128);
}

TEST_F(DownloadArgumentsTest, DownloadDirectTakesTheFirstSegmentBeforeTheSegmentSize) {
  // Here the 5 lands in Segment and the 4096 in SegmentSize, the opposite order to Download; 250
  // becomes DelayMs and 3 becomes Slot. Every field this call does not take stays empty or false.
  loader->DownloadDirect("abc", "http://dl1.example/f", 5, 4096, 250, 3);
  auto c = Captured();
  EXPECT_EQ(c.FileId, "abc");
  EXPECT_EQ(c.Url, "http://dl1.example/f");
  EXPECT_EQ(c.Segment, 5);
  EXPECT_EQ(c.SegmentSize, 4096);
  EXPECT_EQ(c.DelayMs, 250);
  EXPECT_EQ(c.Slot, 3);
  EXPECT_FALSE(c.PageMode);
  EXPECT_TRUE(c.IsVexa);
  EXPECT_EQ(c.FilePassword, "");
  EXPECT_EQ(c.Login, "");
  EXPECT_EQ(c.Folder, "");
  EXPECT_FALSE(c.Resume);
  EXPECT_EQ(c.MirrorIndex, 0);
  EXPECT_FALSE(c.SizeOnly);
}

// Sets up only fresh folders, without the loader fixture. TearDown restores the built-in version
// text and runs InitIdentity again, so later tests see the default identity.
class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
  void TearDown() override {
    qv::OverrideFileVersionForTest(QVM_VERSION_TEXT);
    qv::InitIdentity();
  }
};

TEST_F(IdentityTest, VersionAndUserAgent) {
  qv::InitIdentity();
  EXPECT_EQ(qv::AppVersion(), "0.9.9.206");
  EXPECT_EQ(qv::UserAgent(), "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.20) Quarvel/FileManager 0.9.9.206");
  EXPECT_TRUE(qv::Is32BitSystem());

  qv::OverrideFileVersionForTest(std::nullopt);  // a program without a version
  qv::InitIdentity();
  EXPECT_EQ(qv::AppVersion(), "0.0.0.0");
  EXPECT_EQ(qv::UserAgent(), "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.20) Quarvel/FileManager 0.0.0.0");
}

// Registered message numbers lie at or above 0xC000, the range that window message registration
// hands out. Registering the same name again returns the same number, and a second InitIdentity
// keeps the numbers it gave before.
TEST_F(IdentityTest, RegisteredMessagesAreStableAndDistinct) {
  qv::InitIdentity();
  const auto file = qv::OpenFileMessage(), url = qv::OpenUrlMessage(), upload = qv::UploadFilesMessage();
  EXPECT_GE(file, 0xC000u);
  EXPECT_NE(file, url);
  EXPECT_NE(url, upload);
  EXPECT_NE(file, upload);
  EXPECT_EQ(platform::RegisterWindowMessage("QV-KEL-OPEN-URL"), url);
  qv::InitIdentity();
  EXPECT_EQ(qv::OpenFileMessage(), file);
}

}  // namespace
