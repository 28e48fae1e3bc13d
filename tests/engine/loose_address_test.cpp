// A user name and password in a loosely written address: a browser reads an http address's login after any
// run of "/" and "\" (or none), libcurl after one to three "/" or, putting "http://" in front, at the start
// of a text without "scheme:/". The referrer cleaning removes whatever either of them would take, the
// masking of logs and traces hides it, and neither libcurl itself nor a browser's reading finds a login in a
// cleaned referrer.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/log/mask_secrets.h"
#include "engine/service/url_text.h"
#include "support/browser_login.h"
#include "support/test_env.h"

namespace {

struct TLooseCase {
  const char* in;
  const char* cleaned;
  const char* masked;
  bool mailAddress = false;  // libcurl, given it as a link, would log in with the mail address's parts
};

const TLooseCase kCases[] = {
    // the forms that carried the password through
    {"http:///alice:Secret@forum.example/page", "http:///forum.example/page", "http:///****@forum.example/page"},
    {"http:/alice:Secret@forum.example/page", "http:/forum.example/page", "http:/****@forum.example/page"},
    {"http:\\\\alice:Secret@forum.example\\page", "http:\\\\forum.example\\page", "http:\\\\****@forum.example\\page"},
    {"http:alice:Secret@forum.example/page", "http:forum.example/page", "http:****@forum.example/page"},
    {"//alice:Secret@forum.example/page", "//forum.example/page", "//****@forum.example/page"},
    // their neighbours: letter case, https, more or mixed slashes, tabs, ftp, escapes, several "@"
    {"HTTPS:/\\alice:Secret@forum.example/page", "HTTPS:/\\forum.example/page", "HTTPS:/\\****@forum.example/page"},
    {"hTtP:////alice:Secret@forum.example/page", "hTtP:////forum.example/page", "hTtP:////****@forum.example/page"},
    {"http:/\talice:Sec\tret@forum.example/page", "http:/forum.example/page", "http:/\t****@forum.example/page"},
    {"ftp:/bob:Secret@files.example/x", "ftp:/files.example/x", "ftp:/****@files.example/x"},
    {"http:/alice%40home:Se%40cret@forum.example/page", "http:/forum.example/page", "http:/****@forum.example/page"},
    {"http:/a:Secret@b@forum.example/page", "http:/forum.example/page", "http:/****@forum.example/page"},
    {"\\\\alice:Secret@forum.example\\page", "\\\\forum.example\\page", "\\\\****@forum.example\\page"},
    {"foo:///u:Secret@host.example/", "foo:///host.example/", "foo:///****@host.example/"},
    {"0ab:/u:Secret@host.example/", "0ab:/host.example/", "0ab:/****@host.example/"},  // libcurl's scheme
    // an empty host: a browser reads on behind it
    {"\\\\a:b@\\\\alice:Secret@forum.example\\page", "\\\\\\\\forum.example\\page", "\\\\****@forum.example\\page"},
    // libcurl reads on over a "\" where a browser's host ends, up to an "@": both logins go
    {"http:\\\\forum.example\\u:Secret@evil.example/", "http:\\\\evil.example/", "http:\\\\****@evil.example/"},
    {"http://alice:Secret\\@forum.example/", "http://forum.example/", "http://****@forum.example/"},
    {"HTTPS://alice:Secret\\@forum.example/", "HTTPS://forum.example/", "HTTPS://****@forum.example/"},
    {"//alice:Secret\\@forum.example/", "//forum.example/", "//****@forum.example/"},
    {"http:/\\alice:Secret\\@forum.example/", "http:/\\forum.example/", "http:/\\****@forum.example/"},
    {"http://alice:Secret\\a@b\\@forum.example/", "http://forum.example/", "http://****@forum.example/"},
    {"http://al\tice:Sec\tret\\@forum.example/", "http://forum.example/", "http://****@forum.example/"},
    {"http://alice%40x:Secret%40\\@forum.example/", "http://forum.example/", "http://****@forum.example/"},
    {"alice:Secret\\@forum.example/", "forum.example/", "****@forum.example/"},
    // what libcurl alone takes for a login, putting "http://" in front
    {"alice:Secret@forum.example/page", "forum.example/page", "****@forum.example/page"},
    {"x@http:/alice:Secret@forum.example/", "http:/forum.example/", "x@http:/****@forum.example/"},
    // no login: an "@" in the path or the query, a mail address, a file path, clean loose addresses
    {"http:/forum.example/mail@me/x?q=a@b", "http:/forum.example/mail@me/x?q=a@b",
     "http:/forum.example/mail@me/x?q=a@b"},
    {"http://forum.example/page?from=a:b@c", "http://forum.example/page?from=a:b@c",
     "http://forum.example/page?from=a:b@c"},
    {"http://forum.example/a\\b@c?d\\e@f", "http://forum.example/a\\b@c?d\\e@f", "http://forum.example/a\\b@c?d\\e@f"},
    {"http://forum.example\\page?q=a@b", "http://forum.example\\page?q=a@b", "http://forum.example\\page?q=a@b"},
    {"http://alice:Secret%40forum.example/", "http://alice:Secret%40forum.example/",
     "http://alice:Secret%40forum.example/"},
    {"mailto:alice@forum.example", "mailto:alice@forum.example", "mailto:alice@forum.example", true},
    {"file:///home/alice@host/x", "file:///home/alice@host/x", "file:///home/alice@host/x"},
    {"http:forum.example/page", "http:forum.example/page", "http:forum.example/page"},
    {"//forum.example/page", "//forum.example/page", "//forum.example/page"},
    {"http://forum.example/page", "http://forum.example/page", "http://forum.example/page"},
};

// The user name and password libcurl's easy interface would log in with, given the text as its link;
// nothing when it refuses the link or finds neither.
std::optional<std::string> CurlLogin(const std::string& link) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (curl_url_set(url.get(), CURLUPART_URL, link.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  std::string login;
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
    char* text = nullptr;
    if (curl_url_get(url.get(), part, &text, 0) == CURLUE_OK) login += std::string(text) + "|";
    curl_free(text);
  }
  return login.empty() ? std::nullopt : std::optional<std::string>(login);
}

TEST(LooseAddressTest, TheLoginGoesFromTheReferrerAndIsMaskedInLogs) {
  qvtest::UseFreshFolders();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    const std::string cleaned = qv::CleanReferer(c.in);
    EXPECT_EQ(cleaned, c.cleaned);
    EXPECT_EQ(qv::CleanReferer(cleaned), cleaned);
    if (!c.mailAddress) {
      EXPECT_EQ(CurlLogin(cleaned), std::nullopt);
    }
    EXPECT_EQ(qvtest::BrowserLogin(cleaned), std::nullopt);
    EXPECT_EQ(qv::MaskSecrets(c.in), c.masked);
    EXPECT_EQ(qv::MaskSecrets(std::string("page \"") + c.in + "\" added"), std::string("page \"") + c.masked + "\" added");
  }
}

// The forms that carried the password through are ones that libcurl itself logs in with (or refuses
// outright): so the table above is no reading of this program's own.
TEST(LooseAddressTest, LibcurlLogsInWithTheLooseForms) {
  EXPECT_EQ(CurlLogin("http:///alice:Secret@forum.example/page"), "alice|Secret|");
  EXPECT_EQ(CurlLogin("http:/alice:Secret@forum.example/page"), "alice|Secret|");
  EXPECT_EQ(CurlLogin("http:alice:Secret@forum.example/page"), "http|alice:Secret|");
  EXPECT_EQ(CurlLogin("alice:Secret@forum.example/page"), "alice|Secret|");
  EXPECT_EQ(CurlLogin("http:\\\\forum.example\\u:Secret@evil.example/"), "http|\\\\forum.example\\u:Secret|");
  EXPECT_EQ(CurlLogin("http://forum.example\\@evil.example/"), "forum.example\\|");
  EXPECT_EQ(CurlLogin("http://alice:Secret\\@forum.example/"), "alice|Secret\\|");
}

// And a browser with these, where libcurl reads another login or none.
TEST(LooseAddressTest, ABrowserLogsInWithTheLooseForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"http:\\\\alice:Secret@forum.example\\page", "alice:Secret"},
      {"http:alice:Secret@forum.example/page", "alice:Secret"},
      {"hTtP:////alice:Secret@forum.example/page", "alice:Secret"},
      {"\\\\alice:Secret@forum.example\\page", "alice:Secret"},
      {"http:/\talice:Sec\tret@forum.example/page", "alice:Secret"},
      {"foo://u:Secret@host.example/", "u:Secret"},
  };
  for (const auto& [address, login] : cases) EXPECT_EQ(qvtest::BrowserLogin(address), login) << address;
  EXPECT_EQ(qvtest::BrowserLogin("http://forum.example\\@evil.example/"), std::nullopt);
  EXPECT_EQ(qvtest::BrowserLogin("foo:/u:Secret@host.example/"), std::nullopt);
}

}  // namespace
