// Requests through an HTTP proxy (the service emulator in its proxy role), with and without proxy
// authentication, and a request that keeps the proxy it started with.
#include "tests/engine/loader_test_support.h"

#include "support/raw_http.h"

namespace {

using qvtest::Emulator;
using qvtest::LoaderTest;
using qvtest::MessageRecorder;

class ProxyTest : public LoaderTest {
 protected:
  Emulator emu;
  MessageRecorder rec;
  std::shared_ptr<qv::ILoader> loader;
  void SetUp() override {
    LoaderTest::SetUp();
    UseEmulator(emu);
    loader = std::make_shared<qv::TFreeBrenmorLoader>(rec.window());
  }
  qv::TProxyInfo Proxy(bool authenticate, std::string user = {}, std::string password = {}) {
    qv::TProxyInfo p;
    p.Enabled = true;
    p.Host = "127.0.0.1";
    p.Port = emu.port();
    p.ProxyType = 0;
    p.UseAuthentication = authenticate;
    p.User = std::move(user);
    p.Password = std::move(password);
    return p;
  }
  long long Login() {
    const std::size_t before = rec.messages.size();
    loader->CheckLogin("vexa", "vexa");
    auto* m = rec.WaitFor(qv::KEL_LOGIN_INFO, before);
    if (!m) throw std::runtime_error("no KEL_LOGIN_INFO");
    lastText = m->text;
    return m->code();
  }
  std::string lastText;
};

TEST_F(ProxyTest, RequestsGoThroughTheProxy) {
  loader->SetProxy(Proxy(false));
  EXPECT_EQ(Login(), 1);
  for (const auto& entry : emu.requests()) EXPECT_TRUE(entry["viaProxy"].get<bool>()) << entry.dump();
  EXPECT_EQ(emu.requests().size(), 2u);
}

TEST_F(ProxyTest, ProxyAuthentication) {
  // A password with ":" reaches the proxy whole, since user and password are separate options.
  emu.configure({{"proxy", {{"requireAuth", true}, {"user", "pu"}, {"password", "p:w@1"}}}});
  loader->SetProxy(Proxy(true, "pu", "p:w@1"));
  EXPECT_EQ(Login(), 1);

  loader->SetProxy(Proxy(false));
  EXPECT_EQ(Login(), -1);
  EXPECT_EQ(lastText, "Unexpected HTTP response code: 407. Probably proxy server setup is incorrect.");

  loader->SetProxy(Proxy(true, "pu", "wrong"));
  EXPECT_EQ(Login(), -1);
}

TEST_F(ProxyTest, ARequestKeepsTheProxyItStartedWith) {
  emu.script({{"path", "/en/login.php"}, {"delayMs", 300}});
  loader->SetProxy(Proxy(false));
  loader->CheckLogin("vexa", "vexa");
  loader->SetProxy(qv::TProxyInfo{});  // while the first request still waits for its answer
  ASSERT_NE(rec.WaitFor(qv::KEL_LOGIN_INFO), nullptr);
  auto first = emu.requests();
  ASSERT_EQ(first.size(), 2u);
  for (const auto& entry : first) EXPECT_TRUE(entry["viaProxy"].get<bool>());

  emu.clearLog();
  EXPECT_EQ(Login(), 1);
  for (const auto& entry : emu.requests()) EXPECT_FALSE(entry["viaProxy"].get<bool>());
}

// The proxy is spoken to in the protocol of its type: a SOCKS proxy is never sent an HTTP request.
TEST_F(ProxyTest, TheProxyIsSpokenToInTheProtocolOfItsType) {
  const struct {
    std::int32_t type;
    std::string opening;
  } cases[] = {{0, "POST http://"}, {4, std::string(1, '\x04')}, {5, std::string(1, '\x05')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto listener = std::make_unique<qvtest::RawHttpServer>();
    qv::TProxyInfo proxy = Proxy(false);
    proxy.Port = listener->port();
    proxy.ProxyType = c.type;
    loader->SetProxy(proxy);
    const std::size_t before = rec.messages.size();
    loader->CheckLogin("vexa", "vexa");
    ASSERT_TRUE(rec.PumpUntil([&] { return listener->allBytes().size() >= c.opening.size(); }))
        << "the proxy received no bytes within 20 s";
    EXPECT_EQ(listener->allBytes().substr(0, c.opening.size()), c.opening);
    listener.reset();  // a SOCKS greeting gets no answer; closing ends the request
    ASSERT_NE(rec.WaitFor(qv::KEL_LOGIN_INFO, before), nullptr) << "no login result within 20 s";
  }
}

// Without the program's proxy setting no proxy is used, also not one that the environment names.
TEST_F(ProxyTest, NoProxySettingMeansNoProxyFromTheEnvironment) {
  qvtest::RawHttpServer environmentProxy;
  const std::string address = "http://127.0.0.1:" + std::to_string(environmentProxy.port());
  const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* name : names) setenv(name, address.c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  const long long result = Login();
  for (const char* name : names) unsetenv(name);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(environmentProxy.allBytes(), "");
  for (const auto& entry : emu.requests()) EXPECT_FALSE(entry["viaProxy"].get<bool>());
}

}  // namespace
