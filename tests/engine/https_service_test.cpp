// The service's hosts as settings: a web or API host given with "https://" is reached over TLS, the
// certificate verified; the download-server prefixes are a setting with today's values as defaults.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "engine/core/service_settings.h"
#include "engine/service/quarvel_requests.h"
#include "engine/service/qv_regexp.h"
#include "support/files.h"
#include "support/other_user.h"
#include "support/test_env.h"
#include "tests/engine/loader_test_support.h"

namespace {

using qvtest::TestCertificate;

class HttpsServiceTest : public qvtest::LoaderTest {
 protected:
  void TearDown() override {
    qv::SetCaFile({});
    qvtest::LoaderTest::TearDown();
  }
};

TEST_F(HttpsServiceTest, AHostWithHttpsIsReachedOverVerifiedTls) {
  TestCertificate tls;
  qvtest::Emulator emu(qvtest::Emulator::DefaultConfig(), {"--tls-cert", tls.cert, "--tls-key", tls.key});
  qv::SetWebHost("https://" + emu.webHost() + "/");
  qv::SetApiHost("https://" + emu.apiHost());
  EXPECT_EQ(qv::WebHost(), emu.webHost());
  EXPECT_EQ(qv::WebScheme(), "https");
  EXPECT_EQ(qv::WebUrl("/en/login.php"), "https://" + emu.webHost() + "/en/login.php");
  EXPECT_EQ(qv::FileIdToUrl("s3.abc12"), "https://s3." + emu.webHost() + "/files/abc12");
  EXPECT_EQ(qv::FileInfoUrl("abc12").rfind("https://" + emu.webHost() + "/api/", 0), 0u);

  qvtest::MessageRecorder rec;
  qv::TFreeBrenmorLoader loader(rec.window());
  // Not trusted: the connection is refused before the login form is sent.
  loader.CheckLogin("vexa", "vexa");
  const auto* refused = rec.WaitFor(qv::KEL_LOGIN_INFO);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->code(), -1);
  EXPECT_FALSE(refused->text.empty());
  // Trusted through the setting's file: the login goes through over TLS.
  qv::SetCaFile(tls.cert);
  loader.CheckLogin("vexa", "vexa");
  const auto* accepted = rec.WaitFor(qv::KEL_LOGIN_INFO, rec.messages.size());
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->code(), 1);
  loader.CheckVersion();
  EXPECT_NE(rec.WaitFor(qv::KEL_NEED_UPDATE), nullptr);
}

// QVM_CA_FILE may come from another user (su -m and sudo -E keep it): whoever may change the file
// chooses whom the program trusts.
TEST_F(HttpsServiceTest, ACertificateFileAnotherUserMayChangeIsNotTrusted) {
  if (!qvtest::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user";
  TestCertificate tls;
  qvtest::Emulator emu(qvtest::Emulator::DefaultConfig(), {"--tls-cert", tls.cert, "--tls-key", tls.key});
  qv::SetWebHost("https://" + emu.webHost() + "/");
  const std::string shared = qvtest::MakeTempDir("shared"), theirs = shared + "/cert.pem";
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);  // like /tmp
  const std::string pem = qvtest::ReadFile(tls.cert);
  const char *where = theirs.c_str(), *bytes = pem.data();
  const std::size_t size = pem.size();
  ASSERT_TRUE(qvtest::PlantAsOtherUser([=] { return qvtest::MakeFileWith(where, bytes, size, 0644); }));
  qv::SetCaFile(theirs);
  EXPECT_EQ(qv::CaFile(), "");
  qvtest::MessageRecorder rec;
  qv::TFreeBrenmorLoader loader(rec.window());
  loader.CheckLogin("vexa", "vexa");
  const auto* refused = rec.WaitFor(qv::KEL_LOGIN_INFO);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->code(), -1);
}

TEST_F(HttpsServiceTest, APlainHostStaysHttp) {
  qv::SetWebHost("http://localhost:8780/");
  EXPECT_EQ(qv::WebHost(), "localhost:8780");
  EXPECT_EQ(qv::WebUrl("/"), "http://localhost:8780/");
  qv::SetWebHost("quarvel.com");
  EXPECT_EQ(qv::WebUrl("/x", "s3."), "http://s3.quarvel.com/x");
}

TEST_F(HttpsServiceTest, DownloadServerPrefixesAreASetting) {
  using P = std::array<std::string, 2>;
  EXPECT_EQ(qv::ParseDownloadServerPrefixes("dl7.,dl8."), (P{"dl7.", "dl8."}));
  EXPECT_EQ(qv::ParseDownloadServerPrefixes(" a , b "), (P{"a.", "b."}));
  for (const char* bad : {"", "dl1.", "a,b,c", "x/y,z", ".,a", "a.b,c"})
    EXPECT_EQ(qv::ParseDownloadServerPrefixes(bad), (P{"dl1.", "dl2."})) << bad;
}

}  // namespace
