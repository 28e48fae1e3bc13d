#include "engine/log/mask_secrets.h"

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "engine/log/log.h"
#include "support/test_env.h"

namespace {

TEST(MaskSecretsTest, Table) {
  qvtest::UseFreshFolders();
  const std::pair<const char*, const char*> cases[] = {
      {"PASS s3cret\r\n", "PASS ****\r\n"},
      {"USER bob\r\npass hunter2\r\n", "USER bob\r\npass ****\r\n"},
      {"Cookie: sid=abc; lang=en\r\n", "Cookie: ****\r\n"},
      {"Set-Cookie: sid=abc; path=/; HttpOnly\r\n", "Set-Cookie: sid=****; path=/; HttpOnly\r\n"},
      {"Proxy-Authorization: Basic dXNlcjpwYXNz\r\n", "Proxy-Authorization: ****\r\n"},
      {"go=1&login=bob&password=p%26q", "go=1&login=bob&password=****"},
      {"file_password=xyz&x=1", "file_password=****&x=1"},
      {"login=%s&password=%s", "login=%s&password=****"},
      {"GET /files/abc HTTP/1.1\r\nHost: h\r\n", "GET /files/abc HTTP/1.1\r\nHost: h\r\n"},
      {"passage=ok", "passage=****"},
      {"password=", "password="},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qv::MaskSecrets(in), out) << in;
}

TEST(MaskSecretsTest, LogLinesAreMasked) {
  qvtest::UseFreshFolders();
  std::vector<std::string> lines;
  std::mutex m;
  qv::SetLogListener([&](qv::LogCategory, const std::string& line) {
    std::lock_guard g(m);
    lines.push_back(line);
  });
  qv::LogFmt(qv::LOG_WEB, "", "POST body %s", {"login=bob&password=hunter2"});
  qv::SetLogListener({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("hunter2"), std::string::npos);
  EXPECT_NE(lines[0].find("password=****"), std::string::npos);
}

}  // namespace
