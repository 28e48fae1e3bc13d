// Requests that carry the account's name and password, answered by a stand-in for the service that
// redirects them to another loopback listener: another host over http, or the service's own host on
// another port over https that the client trusts (so whatever went there would be read). The listeners
// keep the raw bytes they receive: nothing with the password or the session may ever arrive there,
// whatever the redirect's status.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/service_settings.h"
#include "engine/service/redirect_rule.h"
#include "engine/upload/ftp_worker.h"
#include "support/raw_http.h"
#include "tests/engine/loader_test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kLogin = "walker";
constexpr const char* kPassword = "Pw-Secret-42";
constexpr long kRedirects[] = {301, 302, 303, 307, 308};

// Which request of a flow the stand-in answers with the redirect.
enum class Stage { Login, AfterLogin };

std::string RequestLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }
bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The service as far as the flows below need it: a login that is accepted, a start page, a link page,
// the FTP-password page and the uploaded-file list behind a login.
class StandIn {
 public:
  // status 0: no redirect at all.
  StandIn(long status, Stage stage, std::string target)
      : status_(status), stage_(stage), target_(std::move(target)),
        server_([this](const std::string& request) { return Answer(request); }) {
    session_ = "qvsession=s" + std::to_string(server_.port());
  }

  std::string host() const { return "localhost:" + std::to_string(server_.port()); }
  const qvtest::RawHttpServer& server() const { return server_; }

 private:
  std::string Answer(const std::string& request) {
    const std::string line = RequestLine(request);
    const bool login = Has(line, "/login.php") || Has(line, "get_downloader_free_vexa.php");
    const bool redirectHere = stage_ == Stage::Login ? login && Has(line, "POST ")
                                                     : !login && (Has(line, "/files/") || Has(line, "/vexa/ftp.php"));
    if (redirectHere && status_ != 0) return qvtest::HttpAnswer(status_, {"Location: " + target_});
    if (login)
      return qvtest::HttpAnswer(200, {"Set-Cookie: " + session_ + "; path=/"},
                                "<html><head><title>Redirecting</title></head><body><a id=\"redirect\" href=\"http://" +
                                    host() + "/\">Continue</a></body></html>");
    if (Has(line, "/vexa/ftp.php") && !Has(request, session_))
      return qvtest::HttpAnswer(302, {"Location: http://" + host() + "/en/login.php?return=/vexa/ftp.php"});
    return qvtest::HttpAnswer(200, {}, "<html><div class=\"loginoruser\">walker</div></html>");
  }

  long status_;
  Stage stage_;
  std::string target_;
  std::string session_;  // a cookie of this stand-in only, so no earlier session opens its pages
  qvtest::RawHttpServer server_;
};

// The service's host on another port, speaking https with a certificate the client trusts; the relay
// in front of it keeps every byte a client sends.
struct TlsElsewhere {
  qvtest::TestCertificate tls;
  qvtest::Emulator emu{qvtest::Emulator::DefaultConfig(), {"--tls-cert", tls.cert, "--tls-key", tls.key}};
  qvtest::RecordingRelay relay{emu.port()};
  std::string Url() const { return "https://localhost:" + std::to_string(relay.port()) + "/collect"; }
};

class CredentialRedirectTest : public qvtest::LoaderTest {
 protected:
  void SetUp() override {
    qvtest::LoaderTest::SetUp();
    qv::SetCaFile(tlsElsewhere_.tls.cert);
  }
  void TearDown() override {
    qv::SetCaFile({});
    qvtest::LoaderTest::TearDown();
  }

  qvtest::RawHttpServer elsewhere_;  // another host: it must never see the password
  TlsElsewhere tlsElsewhere_;        // the same host, another port: nothing may go there at all
  std::vector<std::string> Targets() const {
    return {"http://127.0.0.1:" + std::to_string(elsewhere_.port()) + "/collect", tlsElsewhere_.Url()};
  }

  void Point(const StandIn& standIn) {
    qv::SetWebHost(standIn.host());
    qv::SetApiHost(standIn.host());
  }

  // The password went to the stand-in's login targets only, and never elsewhere; nothing at all went to
  // the https port since the case began (`connectionsBefore`).
  void ExpectPasswordOnlyAtLogin(const StandIn& standIn, std::size_t connectionsBefore) {
    EXPECT_FALSE(Has(elsewhere_.allBytes(), kPassword)) << elsewhere_.allBytes();
    EXPECT_EQ(tlsElsewhere_.relay.connections().size(), connectionsBefore)
        << "a request (with the password or the session) went to the host's other port over https";
    for (const auto& request : standIn.server().requests()) {
      if (!Has(request, kPassword)) continue;
      const std::string line = RequestLine(request);
      EXPECT_TRUE(Has(line, "POST ") && (Has(line, "/login.php") || Has(line, "get_downloader_free_vexa.php"))) << line;
    }
  }
};

TEST_F(CredentialRedirectTest, LoaderRequestsNeverCarryThePasswordToAnotherHost) {
  for (const std::string& target : Targets()) {
    for (long status : kRedirects) {
      for (Stage stage : {Stage::Login, Stage::AfterLogin}) {
        SCOPED_TRACE(target + ", status " + std::to_string(status) +
                     (stage == Stage::Login ? " at the login" : " after it"));
        StandIn standIn(status, stage, target);
        Point(standIn);
        const std::size_t connections = tlsElsewhere_.relay.connections().size();
        qvtest::MessageRecorder rec;
        qv::TFreeBrenmorLoader loader(rec.window());
        loader.CheckLogin(kLogin, kPassword);
        loader.GetTrial(kLogin, kPassword);
        loader.Download("abc12", "", qvtest::MakeTempDir("dl"), kLogin, kPassword, 4096, 0, false, true, 0, false);
        const auto logins = rec.AllOf(qv::KEL_LOGIN_INFO);
        ASSERT_EQ(logins.size(), 1u);
        if (stage == Stage::Login) {
          EXPECT_EQ(logins[0].code(), -1);
        }
        ASSERT_EQ(rec.AllOf(qv::KEL_GET_TRIAL).size(), 1u);
        const auto reports = rec.AllOf(qv::KEL_INIT_DOWNLOAD_INFO);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0].initDownload->ErrorText.empty());
        ExpectPasswordOnlyAtLogin(standIn, connections);
      }
    }
  }
}

// Where a request that carries a secret may be sent on: its own origin, or from http up to https on the
// same host and the standard port.
TEST(RedirectRuleTest, FollowsOnlyWithinTheHostAndUpToHttpsOnTheStandardPort) {
  struct Case {
    const char* from;
    long status;
    const char* to;
    bool follow;
    bool asGet;
  };
  const Case cases[] = {
      {"http://localhost:8780/en/login.php", 307, "http://localhost:8780/en/login.php?a=1", true, false},
      {"http://localhost:8780/files/abc", 302, "http://localhost:8780/files/abc/", true, true},
      {"http://localhost:8780/en/login.php", 308, "https://localhost/en/login.php", true, false},
      {"http://localhost:8780/en/login.php", 308, "https://LOCALHOST:443/en/login.php", true, false},
      {"http://quarvel.com/files/abc", 301, "https://quarvel.com/files/abc", true, true},
      {"https://localhost:8443/x", 303, "https://localhost:8443/y", true, true},
      // another port of the same host
      {"http://localhost:8780/en/login.php", 307, "https://localhost:8443/en/login.php", false, false},
      {"http://quarvel.com/files/abc", 302, "https://quarvel.com:8443/files/abc", false, false},
      {"http://quarvel.com/files/abc", 302, "https://quarvel.com:80/files/abc", false, false},
      {"http://localhost:8780/x", 302, "http://localhost:8781/x", false, false},
      {"https://localhost:8443/x", 302, "https://localhost/x", false, false},
      // an IPv6 link-local address: the same address on another interface is another host
      {"http://[fe80::1%25eth0]:8780/login", 308, "http://[fe80::1%25eth1]:8780/login", false, false},
      {"http://[fe80::1%25eth0]:8780/login", 307, "http://[fe80::1]:8780/login", false, false},
      {"http://[fe80::1]:8780/login", 307, "http://[fe80::1%25eth0]:8780/login", false, false},
      {"http://[fe80::1%25eth0]:8780/login", 302, "http://[fe80::1%25Eth0]:8780/login", false, false},
      {"http://[fe80::1%25eth0]:8780/login", 308, "http://[FE80::0001%25eth0]:8780/login?x", true, false},
      {"http://[fe80::1%eth0]:8780/login", 302, "https://[fe80::1%25eth0]/login", true, true},
      // down to http, another host, no redirect
      {"https://localhost/x", 302, "http://localhost/x", false, false},
      {"http://localhost:8780/x", 307, "http://127.0.0.1:8780/x", false, false},
      {"http://localhost:8780/x", 307, "https://other.localhost/x", false, false},
      {"http://localhost:8780/x", 200, "http://localhost:8780/y", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + std::to_string(c.status) + " " + c.to);
    const qv::TRedirectStep step = qv::NextRedirect(c.from, c.status, c.to);
    EXPECT_EQ(step.Follow, c.follow);
    if (!c.follow) continue;
    EXPECT_EQ(step.AsGet, c.asGet);
    EXPECT_EQ(step.Url, c.to);
  }
  // The refusal names where the redirect led, without the user name and password an address may hold.
  const std::string refused = qv::RedirectRefusedText("http://alice:Secret@evil.example/x");
  EXPECT_NE(refused.find("http://****@evil.example/x"), std::string::npos) << refused;
}

TEST_F(CredentialRedirectTest, ARedirectWithinTheServiceHostIsFollowed) {
  // 307 repeats the login form on the same host; the login goes through.
  std::string host;  // set before the first request
  qvtest::RawHttpServer service([&](const std::string& request) {
    const std::string line = RequestLine(request);
    if (Has(line, "POST /en/login.php ")) return qvtest::HttpAnswer(307, {"Location: /en/login.php?again=1"});
    if (Has(line, "POST /en/login.php?again=1") && Has(request, std::string("password=") + kPassword))
      return qvtest::HttpAnswer(200, {"Set-Cookie: qvsession=t1; path=/"},
                                "<a id=\"redirect\" href=\"http://" + host + "/\">x</a>");
    return qvtest::HttpAnswer(200, {}, "<div class=\"loginoruser\">walker</div>");
  });
  host = "localhost:" + std::to_string(service.port());
  qv::SetWebHost(host);
  qvtest::MessageRecorder rec;
  qv::TFreeBrenmorLoader loader(rec.window());
  loader.CheckLogin(kLogin, kPassword);
  const auto* m = rec.WaitFor(qv::KEL_LOGIN_INFO);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->code(), 2);
  const auto requests = service.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(RequestLine(requests[1]).rfind("POST /en/login.php?again=1", 0), 0u);
}

// The upload side's worker: the FTP-password login, its password page and the re-login of a page job.
class UploadSideRedirectTest : public CredentialRedirectTest {
 protected:
  void SetUp() override {
    CredentialRedirectTest::SetUp();
    window_ = platform::CreateWindow([this](platform::UINT msg, platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
      if (msg == qv::FtpUploadMessageId()) messages_.push_back(qv::AdoptFtpUploadMessage(w));
      return 0;
    });
    qv::TFtpWorkerOptions options;
    options.ConnectTimeout = 5s;
    ASSERT_TRUE(qv::StartFtpUploadThread(window_, options));
  }
  void TearDown() override {
    EXPECT_TRUE(qv::StopFtpUploadThread());
    platform::queue::PumpPending();
    messages_.clear();
    platform::DestroyWindow(window_);
    CredentialRedirectTest::TearDown();
  }
  bool WaitForKind(std::int32_t kind, std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      for (std::size_t i = from; i < messages_.size(); ++i)
        if (messages_[i]->Kind == kind) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform::queue::PumpOnce(20ms);
    }
  }

  platform::HWND window_ = 0;
  std::vector<std::unique_ptr<qv::TFtpUploadMessage>> messages_;
};

// Uploads and the upload side's pages use no proxy, also not one the environment names.
TEST_F(UploadSideRedirectTest, TheWorkerTakesNoProxyFromTheEnvironment) {
  qvtest::RawHttpServer proxy;
  const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                         "all_proxy", "ALL_PROXY"};
  for (const char* name : names) setenv(name, address.c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  StandIn standIn(0, Stage::Login, Targets().front());
  Point(standIn);
  qv::QueueGetPassword(kLogin, kPassword, nullptr);
  const bool answered = WaitForKind(qv::fmkGetPassword, 0);
  for (const char* name : names) unsetenv(name);
  ASSERT_TRUE(answered);
  EXPECT_EQ(messages_.back()->ErrorText, "");
  EXPECT_EQ(proxy.allBytes(), "");
  EXPECT_FALSE(standIn.server().requests().empty());
}

TEST_F(UploadSideRedirectTest, TheWorkerNeverCarriesThePasswordToAnotherHost) {
  for (const std::string& target : Targets()) {
    for (long status : kRedirects) {
      for (Stage stage : {Stage::Login, Stage::AfterLogin}) {
        SCOPED_TRACE(target + ", status " + std::to_string(status) +
                     (stage == Stage::Login ? " at the login" : " after it"));
        StandIn standIn(status, stage, target);
        Point(standIn);
        const std::size_t connections = tlsElsewhere_.relay.connections().size();
        const std::size_t before = messages_.size();
        qv::QueueGetPassword(kLogin, kPassword, nullptr);
        ASSERT_TRUE(WaitForKind(qv::fmkGetPassword, before));
        // The job's page sends the worker to the login page first, then the login is redirected.
        qv::QueueGetFiles(kLogin, kPassword, nullptr);
        ASSERT_TRUE(WaitForKind(qv::fmkGetFiles, before));
        ExpectPasswordOnlyAtLogin(standIn, connections);
      }
    }
  }
}

}  // namespace
