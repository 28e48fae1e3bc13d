// The five service requests end to end: the loader's threads talk libcurl to the service emulator over
// loopback and their results arrive at a window on the test thread.
#include "tests/engine/loader_test_support.h"

#include <algorithm>

#include "engine/core/byte_count.h"
#include "engine/core/texts.h"
#include "engine/service/quarvel_requests.h"
#include "support/raw_http.h"

namespace {

using qvtest::Emulator;
using qvtest::LoaderTest;
using qvtest::MessageRecorder;

nlohmann::json ConfigWithTrickyAccount() {
  auto config = Emulator::DefaultConfig();
  config["accounts"].push_back({{"login", "a&b=c d"}, {"password", "p&w=1+%#x y'\"/?@$"}, {"tier", "free"}});
  return config;
}

class LoginTest : public LoaderTest {
 protected:
  Emulator emu{ConfigWithTrickyAccount()};
  MessageRecorder rec;
  std::shared_ptr<qv::ILoader> loader;
  void SetUp() override {
    LoaderTest::SetUp();
    UseEmulator(emu);
    loader = std::make_shared<qv::TFreeBrenmorLoader>(rec.window());
  }
};

struct LoginCase {
  const char* login;
  const char* password;
  long long state;
};

TEST_F(LoginTest, ReportsTheAccountTier) {
  const LoginCase cases[] = {
      {"vexa", "vexa", 1},
      {"free", "free", 2},
      {"free", "wrong", 0},
      {"nobody", "free", 0},
      // Every user value is escaped in the form body, so these arrive exactly as typed.
      {"a&b=c d", "p&w=1+%#x y'\"/?@$", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.login) + " / " + c.password);
    const std::size_t before = rec.messages.size();
    loader->CheckLogin(c.login, c.password);
    auto* m = rec.WaitFor(qv::KEL_LOGIN_INFO, before);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->code(), c.state);
    EXPECT_EQ(m->lParam, 0);
  }
}

TEST_F(LoginTest, TheSecondRequestCarriesTheSessionCookieAndNoCredentials) {
  loader->CheckLogin("vexa", "vexa");
  ASSERT_NE(rec.WaitFor(qv::KEL_LOGIN_INFO), nullptr);
  auto login = emu.requests("/en/login.php");
  auto start = emu.requests("/");
  ASSERT_EQ(login.size(), 1u);
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(login[0]["method"], "POST");
  EXPECT_EQ(start[0]["method"], "GET");
  EXPECT_EQ(start[0]["body"], "");
  EXPECT_NE(start[0]["headers"].value("Cookie", "").find("qvsession="), std::string::npos);
  EXPECT_EQ(login[0]["headers"]["User-Agent"], qv::UserAgent());
}

TEST_F(LoginTest, ATransportFailurePostsMinusOneWithLibcurlsText) {
  qv::SetWebHost("localhost:" + std::to_string(qvtest::ClosedPort()));
  loader->CheckLogin("free", "free");
  auto* m = rec.WaitFor(qv::KEL_LOGIN_INFO);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->code(), -1);
  EXPECT_EQ(m->text, qv::CurlErrorText(CURLE_COULDNT_CONNECT));
}

TEST_F(LoginTest, AFailedStartPagePostsMinusOneWithItsText) {
  emu.script({{"path", "/"}, {"status", 404}});
  loader->CheckLogin("free", "free");
  auto* m = rec.WaitFor(qv::KEL_LOGIN_INFO);
  ASSERT_NE(m, nullptr) << "no login result within 20 s";
  EXPECT_EQ(m->code(), -1);
  EXPECT_EQ(m->text, qv::HttpStatusText(404));
  EXPECT_EQ(emu.requests("/").size(), 1u);
}

TEST_F(LoginTest, ResultsGoToTheWindowSetLast) {
  MessageRecorder other;
  loader->SetWindow(other.window());
  EXPECT_EQ(loader->GetWindow(), other.window());
  loader->CheckLogin("free", "free");
  auto* m = other.WaitFor(qv::KEL_LOGIN_INFO);
  ASSERT_NE(m, nullptr) << "no login result within 20 s";
  EXPECT_EQ(m->code(), 2);
  EXPECT_EQ(rec.AllOf(qv::KEL_LOGIN_INFO).size(), 0u);
}

TEST_F(LoginTest, AServerErrorIsRetriedAfterAWait) {
  emu.script({{"path", "/en/login.php"}, {"statuses", {500}}});
  loader->CheckLogin("free", "free");
  auto* m = rec.WaitFor(qv::KEL_LOGIN_INFO);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->code(), 2);
  ASSERT_EQ(Waits().size(), 1u);
  EXPECT_GE(Waits()[0], 10);
  EXPECT_LE(Waits()[0], 19);
}

TEST_F(LoginTest, NoPasswordOrCookieReachesTheLog) {
  qvtest::LogCapture log;
  emu.script({{"path", "/"}, {"status", 404}});
  loader->CheckLogin("vexa", "vexa-Secret-1");
  emu.configure({{"accounts", {{{"login", "vexa"}, {"password", "vexa-Secret-1"}, {"tier", "premium"}}}}});
  loader->CheckLogin("vexa", "vexa-Secret-1");
  rec.AllOf(qv::KEL_LOGIN_INFO);
  ASSERT_FALSE(log.Lines().empty());
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.find("vexa-Secret-1"), std::string::npos) << line;
    EXPECT_EQ(line.find("qvsession"), std::string::npos) << line;
  }
}

class FileInfoTest : public LoaderTest {
 protected:
  Emulator emu;
  MessageRecorder rec;
  std::shared_ptr<qv::ILoader> loader;
  void SetUp() override {
    LoaderTest::SetUp();
    UseEmulator(emu);
    emu.configure({{"files",
                    {{{"id", "bad1"}, {"infoBody", "{not json"}},
                     {{"id", "nofi2"}, {"infoBody", "{\"fault\":\"\"}"}},
                     {{"id", "proc3"}, {"name", "p.bin"}, {"size", 1048576}, {"fault", "file_processed"}},
                     {{"id", "del4"}, {"name", "gone.bin"}, {"size", 10}, {"fault", "file_deleted"}}}}});
    loader = std::make_shared<qv::TFreeBrenmorLoader>(rec.window());
  }
  const qv::TFileInfo& Query(const std::string& id, const std::string& referer = {}) {
    const std::size_t before = rec.messages.size();
    loader->QueryFileInfo(id, referer);
    auto* m = rec.WaitFor(qv::KEL_FILE_INFO, before);
    if (!m || !m->fileInfo) throw std::runtime_error("no KEL_FILE_INFO for " + id);
    return *m->fileInfo;
  }
};

struct FileInfoCase {
  const char* id;
  std::uint8_t status;
  const char* name;
  std::string size;
  bool passwordRequired;
};

TEST_F(FileInfoTest, ReportsEachAnswer) {
  const FileInfoCase cases[] = {
      {"abc12", qv::fiStatusExists, "a.rar", "2 kb", false},
      {"pw7", qv::fiStatusExists, "locked.zip", qv::FormatByteCount("", 5000), true},
      {"proc3", qv::fiStatusExists, "p.bin", qv::FormatByteCount("", 1048576), false},
      {"s3.big9", qv::fiStatusExists, "big.bin", qv::FormatByteCount("", 100000), false},
      {"missing0", qv::fiStatusNotFound, "<no info>", "?", false},
      {"del4", qv::fiStatusNotFound, "<no info>", "?", false},
      {"bad1", qv::fiStatusNotFound, "<no info>", "?", false},
      {"nofi2", qv::fiStatusNotFound, "<no info>", "?", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto& info = Query(c.id);
    EXPECT_EQ(info.FileId, c.id);
    EXPECT_EQ(info.Status, c.status);
    EXPECT_EQ(info.FileName, c.name);
    EXPECT_EQ(info.SizeText, c.size);
    EXPECT_EQ(info.PasswordRequired, c.passwordRequired);
    EXPECT_EQ(info.ErrorText, "");
  }
}

TEST_F(FileInfoTest, APrefixedIdentifierAsksItsServerWithTheReferer) {
  Query("s3.big9", "http://example.org/page");
  auto log = emu.requests("/api/get_download_info.php");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["host"], "s3." + emu.webHost());
  EXPECT_EQ(log[0]["query"], "id=big9&format=json");
  EXPECT_EQ(log[0]["headers"]["Referer"], "http://example.org/page");
  EXPECT_EQ(qv::FileInfoUrl("s3.abc"), "http://s3." + emu.webHost() + "/api/get_download_info.php?id=abc&format=json");
}

// Whatever referrer an item holds (one kept from an older list included), the header sent is one line
// without a user name, a password or a fragment. The bytes are read as they arrived: a server's own
// reading may already decode or split them.
TEST_F(FileInfoTest, TheRefererHeaderIsOneCleanLine) {
  qvtest::RawHttpServer service([](const std::string&) { return qvtest::HttpAnswer(200, {}, "{}"); });
  qv::SetWebHost("localhost:" + std::to_string(service.port()));
  const std::pair<std::string, const char*> cases[] = {
      {"http://alice:Secret@example.org/page#part", "http://example.org/page"},
      {"http://example.org/a\r\nX-Injected: 1", "http://example.org/aX-Injected: 1"},
      {"http://example.org/b\001c\177d", "http://example.org/b%01c%7Fd"},
      {"\r\n", nullptr},
  };
  std::size_t asked = 0;
  for (const auto& [referer, sent] : cases) {
    SCOPED_TRACE(referer);
    Query("abc12", referer);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), ++asked);
    const std::string& request = requests.back();
    const std::string head = request.substr(0, request.find("\r\n\r\n") + 2);
    const auto at = head.find("\r\nReferer:");
    if (sent)
      EXPECT_EQ(head.substr(at + 2, head.find("\r\n", at + 2) - at - 2), std::string("Referer: ") + sent) << head;
    else
      EXPECT_EQ(at, std::string::npos) << head;
    EXPECT_EQ(head.find("\r\nX-Injected"), std::string::npos) << head;
    EXPECT_EQ(head.find("Secret"), std::string::npos) << head;
    EXPECT_TRUE(std::none_of(head.begin(), head.end(), [](unsigned char ch) {
      return (ch < 0x20 && ch != '\r' && ch != '\n') || ch == 0x7F;
    })) << head;
  }
}

TEST_F(FileInfoTest, AnAnswerAfterServerErrorsIsReadAlone) {
  // The bodies of the 500 answers must not stand in front of the JSON.
  emu.script({{"path", "/api/get_download_info.php"}, {"statuses", {500, 502}}});
  const auto& info = Query("abc12");
  EXPECT_EQ(info.Status, qv::fiStatusExists);
  EXPECT_EQ(info.FileName, "a.rar");
  EXPECT_EQ(Waits().size(), 2u);
}

TEST_F(FileInfoTest, FailuresPostStatusNineWithTheReason) {
  emu.script({{"path", "/api/get_download_info.php"}, {"status", 404}});
  const auto& notFound = Query("abc12");
  EXPECT_EQ(notFound.Status, qv::fiStatusFailed);
  EXPECT_EQ(notFound.ErrorText, "Unexpected HTTP response code: 404");

  qv::SetWebHost("localhost:" + std::to_string(qvtest::ClosedPort()));
  const auto& refused = Query("abc12");
  EXPECT_EQ(refused.Status, qv::fiStatusFailed);
  EXPECT_EQ(refused.ErrorText, qv::CurlErrorText(CURLE_COULDNT_CONNECT));
}

TEST_F(FileInfoTest, AnIdentifierThatIsNoServiceIdentifierAsksNobody) {
  const auto& info = Query("evil.com/x.abc");
  EXPECT_EQ(info.Status, qv::fiStatusNotFound);
  EXPECT_TRUE(emu.requests().empty());
}

class VersionTest : public LoaderTest {
 protected:
  Emulator emu;
  MessageRecorder rec;
  void SetUp() override {
    LoaderTest::SetUp();
    UseEmulator(emu);
  }
};

struct VersionCase {
  const char* answer;
  int status;
  int posted;  // -1: nothing
};

TEST_F(VersionTest, ComparesTheFirstThreeParts) {
  const VersionCase cases[] = {
      {"0.9.10", 200, 0}, {"1.0.0", 200, 0},   {"0.9.9", 200, 1},   {"0.9.9\r\n", 200, 1}, {"0.9.9.300", 200, 1},
      {"0.9.8", 200, -1}, {"1.0", 200, -1},    {"garbage", 200, -1}, {"", 200, -1},       {"0.9.10", 404, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " " + std::to_string(c.status));
    if (c.status == 200)
      emu.script({{"path", "/api/get_downloader_version.php"}, {"body", c.answer}, {"contentType", "text/plain"}});
    else
      emu.script({{"path", "/api/get_downloader_version.php"}, {"status", c.status}});
    MessageRecorder local;
    auto loader = std::make_shared<qv::TFreeBrenmorLoader>(local.window());
    loader->CheckVersion();
    auto updates = local.AllOf(qv::KEL_NEED_UPDATE);
    ASSERT_EQ(local.Count(qv::KEL_THREAD_FINISH), 1u);
    if (c.posted < 0) {
      EXPECT_TRUE(updates.empty());
    } else {
      ASSERT_EQ(updates.size(), 1u);
      EXPECT_EQ(updates[0].code(), c.posted);
    }
  }
  EXPECT_EQ(emu.requests("/api/get_downloader_version.php")[0]["hostKind"], "api");
}

TEST(VersionParse, ReadsThreeParts) {
  int a, b, c;
  EXPECT_TRUE(qv::ParseVersion("0.9.9.206", a, b, c));
  EXPECT_EQ(std::tie(a, b, c), std::make_tuple(0, 9, 9));
  EXPECT_TRUE(qv::ParseVersion("0.9.10\r\n", a, b, c));
  EXPECT_EQ(c, 10);
  EXPECT_FALSE(qv::ParseVersion("1.0", a, b, c));
  EXPECT_FALSE(qv::ParseVersion("x.9.9", a, b, c));
  EXPECT_FALSE(qv::ParseVersion("1.2.x", a, b, c));
  EXPECT_FALSE(qv::ParseVersion("-1.2.3", a, b, c));
}

class FreeStateTest : public LoaderTest {
 protected:
  Emulator emu;
  MessageRecorder rec;
  void SetUp() override {
    LoaderTest::SetUp();
    UseEmulator(emu);
    emu.configure({{"files", {{{"id", "w45"}, {"freeWaitSeconds", 45}}, {{"id", "w0"}, {"freeWaitSeconds", 0}},
                              {{"id", "wnone"}, {"freeWaitSeconds", -1}}}}});
  }
};

TEST_F(FreeStateTest, ReadsTheWaitPage) {
  struct Case {
    const char* id;
    std::uint8_t mode;
    int number;
    const char* message;
  } cases[] = {{"w45", 3, 45, "45 seconds "}, {"w0", 0, 0, ""}, {"wnone", 7, -2, ""}};
  auto loader = std::make_shared<qv::TFreeBrenmorLoader>(rec.window());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::size_t before = rec.messages.size();
    loader->FreeCheckState(c.id, c.mode);
    auto* m = rec.WaitFor(qv::KEL_CHECK_FREE_STATE, before);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->freeCheck->FileId, c.id);
    EXPECT_EQ(m->freeCheck->Number, c.number);
    EXPECT_EQ(m->freeCheck->Message, c.message);
    EXPECT_EQ(m->freeCheck->Mode, c.mode);
  }
  // A page that fails posts nothing.
  emu.script({{"path", "/files/wfail"}, {"status", 404}});
  loader->FreeCheckState("wfail", 1);
  // Not wrapped: no thread messages.
  EXPECT_EQ(rec.AllOf(qv::KEL_CHECK_FREE_STATE).size(), std::size(cases));
  EXPECT_EQ(emu.requests("/files/wfail").size(), 1u);
  EXPECT_EQ(rec.Count(qv::KEL_THREAD_START), 0u);
  auto log = emu.requests("/files/w45");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["body"], "gateway_result=1");
}

class TrialTest : public LoaderTest {
 protected:
  Emulator emu;
  MessageRecorder rec;
  void SetUp() override {
    LoaderTest::SetUp();
    UseEmulator(emu);
  }
  long long Trial(const std::string& login, const std::string& password) {
    const std::size_t before = rec.messages.size();
    auto loader = std::make_shared<qv::TFreeBrenmorLoader>(rec.window());
    loader->GetTrial(login, password);
    auto* m = rec.WaitFor(qv::KEL_GET_TRIAL, before);
    if (!m) throw std::runtime_error("no KEL_GET_TRIAL");
    return m->code();
  }
};

TEST_F(TrialTest, TheServiceGrantsOneTrialPerAddress) {
  emu.configure({{"accounts", {{{"login", "x&y"}, {"password", "p=q&r"}, {"tier", "free"}}}}});
  EXPECT_EQ(Trial("nobody", "x"), -4);
  EXPECT_EQ(Trial("vexa", "vexa"), -5);
  EXPECT_EQ(Trial("x&y", "p=q&r"), 60);  // escaped values arrive as typed
  EXPECT_EQ(Trial("free", "free"), -6);
}

TEST_F(TrialTest, ReadsEveryAnswer) {
  const std::pair<const char*, long long> cases[] = {
      {"OK=60", 60},
      {" fail = member_already_vexa ", -5},
      {"FAIL=UNKNOWN_MEMBER", -4},
      {"FAIL=IP_ALREADY_GOT_VEXA", -6},
      {"FAIL=ACTION_WAS_FINISHED", -7},
      {"FAIL=UNKNOWN_ERROR", -8},
      {"FAIL=SOMETHING_NEW", -3},
      {"no equals sign", -2},
      {"WHAT=1", -2},
      {"OK=abc", 0},
      {"OK=-5", 0},
  };
  for (const auto& [answer, code] : cases) {
    SCOPED_TRACE(answer);
    emu.configure({{"accounts", {{{"login", "t"}, {"password", "t"}, {"trialAnswer", answer}}}}});
    EXPECT_EQ(Trial("t", "t"), code);
  }
  emu.script({{"path", "/api/get_downloader_free_vexa.php"}, {"status", 403}});
  EXPECT_EQ(Trial("t", "t"), -1);
}

// Every request reports on every way out, so nothing waits for ever.
class EveryPathTest : public LoaderTest {
 protected:
  Emulator emu;
  MessageRecorder rec;
  std::shared_ptr<qv::ILoader> loader;
  void SetUp() override {
    LoaderTest::SetUp();
    UseEmulator(emu);
    loader = std::make_shared<qv::TFreeBrenmorLoader>(rec.window());
  }
};

TEST_F(EveryPathTest, NoCurlHandle) {
  qv::FailNextCurlInitsForTest(3);
  loader->CheckLogin("free", "free");
  loader->QueryFileInfo("abc12", "");
  loader->GetTrial("free", "free");
  auto login = rec.AllOf(qv::KEL_LOGIN_INFO);
  auto info = rec.AllOf(qv::KEL_FILE_INFO);
  auto trial = rec.AllOf(qv::KEL_GET_TRIAL);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].code(), -1);
  EXPECT_EQ(login[0].text, "Curl.EasyInit() fails.");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].fileInfo->Status, qv::fiStatusFailed);
  ASSERT_EQ(trial.size(), 1u);
  EXPECT_EQ(trial[0].code(), -1);
  EXPECT_TRUE(emu.requests().empty());
}

TEST_F(EveryPathTest, NoThread) {
  qvtest::LogCapture log;
  qv::FailNextThreadStartsForTest(3);
  loader->CheckLogin("free", "free");
  loader->QueryFileInfo("abc12", "");
  loader->GetTrial("free", "free");
  platform::queue::PumpPending();
  auto login = rec.AllOf(qv::KEL_LOGIN_INFO);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].code(), -1);
  EXPECT_FALSE(login[0].text.empty());
  ASSERT_EQ(rec.AllOf(qv::KEL_FILE_INFO).size(), 1u);
  EXPECT_EQ(rec.AllOf(qv::KEL_FILE_INFO)[0].fileInfo->Status, qv::fiStatusFailed);
  ASSERT_EQ(rec.AllOf(qv::KEL_GET_TRIAL).size(), 1u);
  EXPECT_EQ(rec.Count(qv::KEL_THREAD_START), 0u);
  EXPECT_TRUE(log.Contains("BeginThread fails: "));
}

// An answer past the size limit (a login page, a file's information, a link page) ends its request with
// what happened, never with libcurl's words for a write the program stopped.
class AnswerLimitTest : public LoaderTest {};

TEST_F(AnswerLimitTest, AnAnswerLargerThanTheLimitSaysSo) {
  const std::string huge(qv::kMaxAnswerBytes + 1, 'x');
  qvtest::RawHttpServer service([&](const std::string&) { return qvtest::HttpAnswer(200, {}, huge); });
  qv::SetWebHost("localhost:" + std::to_string(service.port()));
  const std::string expected = qv::TextFmt("SAnswerTooLarge", {16});
  EXPECT_EQ(expected, "The answer of the quarvel server is larger than 16 MB; it was not read.");
  MessageRecorder rec;
  qv::TFreeBrenmorLoader loader(rec.window());
  loader.CheckLogin("free", "free");
  loader.QueryFileInfo("abc12", "");
  loader.Download("abc12", "", qvtest::MakeTempDir("dl"), "", "", 4096, 0, false, true, 0, false);
  const auto login = rec.AllOf(qv::KEL_LOGIN_INFO);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].code(), -1);
  EXPECT_EQ(login[0].text, expected);
  const auto info = rec.AllOf(qv::KEL_FILE_INFO);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].fileInfo->Status, qv::fiStatusFailed);
  EXPECT_EQ(info[0].fileInfo->ErrorText, expected);
  const auto reports = rec.AllOf(qv::KEL_INIT_DOWNLOAD_INFO);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].initDownload->ErrorText, expected);
  EXPECT_EQ(service.requests().size(), 3u);
}

}  // namespace
