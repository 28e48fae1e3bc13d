// Requests through an HTTP proxy (the service emulator in its proxy role), with and without proxy
// authentication, and a request that keeps the proxy it started with.
#include "tests/engine/loader_test_support.h"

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

}  // namespace
