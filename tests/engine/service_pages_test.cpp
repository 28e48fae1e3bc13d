/*
 * Tests the parsers for the service's web pages. They cover login and the vexa marker, download
 * links and error spans, the gateway form, the wait page, the small text helpers and file-info
 * JSON. The fixture sets the web host and the download-server prefixes first, because link and
 * form parsing match against them. The helper Parse sends every download-page parse through the
 * fixture's fields, so each case can check the links and flags it leaves behind.
 */
#include "engine/service/service_pages.h"

#include <mutex>

#include <gtest/gtest.h>

#include "engine/log/log.h"
#include "engine/core/service_settings.h"
#include "engine/core/texts.h"
#include "support/test_env.h"

namespace {

class ServicePagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    // Links and redirects are recognised only under this host, or under it with one of the two
    // download prefixes in front.
    qv::SetWebHost("quarvel.localhost:8780");
    qv::SetDownloadServerPrefixes({"dl1.", "dl2."});
  }
  std::int32_t Parse(const std::string& page) {
    return qv::ParseDownloadPage(page, links_, loginForm_, vexa_, trafficLimit_);
  }
  // The list starts non-empty, so the tests show that a parse replaces it instead of appending.
  std::vector<std::string> links_{"stale"};
  bool loginForm_ = false, vexa_ = false, trafficLimit_ = false;
};

TEST_F(ServicePagesTest, LoginPages) {
  const std::string accepted = "<html><a id=\"redirect\" href=\"http://quarvel.localhost:8780/en/\">go</a>";
  std::string error;
  EXPECT_TRUE(qv::CheckLoginPage(accepted, error));
  EXPECT_EQ(error, "");
  // A redirect to another host counts as a failed login and fills in the error text.
  EXPECT_FALSE(qv::CheckLoginPage("<a id=\"redirect\" href=\"http://other.example/\">", error));
  EXPECT_EQ(error, "Login failed: invalid username or password!");
  EXPECT_TRUE(qv::IsVexaPage("x<div class=\"loginoruser loginoruser_vexa\">y"));
  EXPECT_FALSE(qv::IsVexaPage("<div class=\"loginoruser\">"));
}

TEST_F(ServicePagesTest, LinksOncePerPageOrderBothPrefixes) {
  // Link rules shown by this page: page order is kept and a repeated link is dropped. A foreign
  // host is skipped, a blank ends a link, and an href still open at the end of the page runs to
  // the end.
  const std::string page =
      "<div class=\"login\"><div class=\"loginoruser loginoruser_vexa\">"
      "<a href=\"http://dl2.quarvel.localhost:8780/get/t1/a.rar\">2</a>"
      "<a href=\"http://dl1.quarvel.localhost:8780/get/t1/a.rar\">1</a>"
      "<a href=\"http://dl2.quarvel.localhost:8780/get/t1/a.rar\">again</a>"
      "<a href=\"http://dl1.elsewhere.example/get/a.rar\">foreign</a>"
      "<a href=\"http://dl1.quarvel.localhost:8780/get/t2/b.rar x\">blank ends it</a>"
      "href=\"http://dl2.quarvel.localhost:8780/tail";
  EXPECT_EQ(Parse(page), qv::dpLinksFound);
  EXPECT_EQ(links_, (std::vector<std::string>{"http://dl2.quarvel.localhost:8780/get/t1/a.rar",
                                              "http://dl1.quarvel.localhost:8780/get/t1/a.rar",
                                              "http://dl1.quarvel.localhost:8780/get/t2/b.rar",
                                              "http://dl2.quarvel.localhost:8780/tail"}));
  EXPECT_TRUE(loginForm_);
  EXPECT_TRUE(vexa_);
  EXPECT_FALSE(trafficLimit_);
}

TEST_F(ServicePagesTest, ErrorSpans) {
  auto span = [](const char* name) { return std::string("<span class=\"html_download_api-") + name + "\">"; };
  // Where two spans appear, not_exists wins over limit_parallel, and limit_parallel over
  // limit_country. A limit_interval result is 16777216 plus the digits read straight after the
  // span. For example, "60 seconds" gives 16777276, a leading blank gives just 16777216, and too
  // many digits give the int32 maximum.
  const struct {
    std::string page;
    std::int32_t code;
  } cases[] = {
      {span("not_exists") + span("limit_parallel"), -1},
      {span("need_password"), -2},
      {span("temporary_unavailable"), -3},
      {span("limit_parallel") + span("limit_country"), -4},
      {span("limit_country"), -5},
      {span("vexa_traffic_limit"), -7},
      {span("limit_interval") + "60 seconds", 16777276},
      {span("limit_interval") + " 60", 16777216},
      {span("limit_interval") + "99999999999999999999", 2147483647},
      {"<html>nothing known</html>", -6},
      {"", -6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.page), c.code) << c.page;
    // Every non-link result leaves the link list empty.
    EXPECT_TRUE(links_.empty());
  }
  Parse(span("vexa_traffic_limit"));
  EXPECT_TRUE(trafficLimit_);
}

TEST_F(ServicePagesTest, GatewayForm) {
  const struct {
    std::string page;
    const char* fileId;
    const char* action;
    bool error;
  } cases[] = {
      {"<form method=\"post\" action=\"/files/abc/gateway\">", "abc", "http://quarvel.localhost:8780/files/abc/gateway",
       false},
      {"<FORM ACTION=\"http://quarvel.localhost:8780/Files/abc?Go=1\" x=\"/files/abc\">", "abc",
       "http://quarvel.localhost:8780/Files/abc?Go=1", false},
      {"<form action=\"/files/abc\">", "dl1.abc", "http://quarvel.localhost:8780/files/abc", false},
      {"<form action=\"gate.php\" data=\"/files/abc\">", "s3.abc", "http://s3.quarvel.localhost:8780/files/gate.php",
       false},
      {"<a href=\"/files/abc\">link</a>", "abc", "", false},
      {"<div action=\"/files/abc\">", "abc", "", false},
      {"/files/abc without any tag", "abc", "", false},
      {"<form action=\"/files/abcd\">", "abc", "", true},
      {"<p>/files/abcd</p><form action=\"/files/abc/\">", "abc", "http://quarvel.localhost:8780/files/abc/", false},
      {"<html>no marker</html>", "abc", "", true},
  };
  for (const auto& c : cases) {
    // The action starts as "stale", to show that every case overwrites it.
    std::string error, action = "stale";
    qv::ParseGatewayForm(c.page, c.fileId, error, action);
    EXPECT_EQ(action, c.action) << c.page;
    EXPECT_EQ(!error.empty(), c.error) << c.page;
    if (c.error) {
      EXPECT_EQ(error, qv::TextFmt("SDownloadErrorInvalidPageFormat", {"NOMARKER"}));
    }
  }
}

TEST_F(ServicePagesTest, WaitPage) {
  std::string message = "unchanged";
  // A download_url anchor means no wait, returns 0 and leaves the message untouched.
  EXPECT_EQ(qv::ParseWaitPage("<a id=\"download_url\" href=x>", message), 0);
  EXPECT_EQ(message, "unchanged");
  EXPECT_EQ(qv::ParseWaitPage("<html></html>", message), -2);
  // The seconds come from the text inside the strong tag after the ipbg div. The message is that
  // text with its spaces normalised, so it keeps one trailing blank.
  EXPECT_EQ(qv::ParseWaitPage("<div class=\"ipbg\"><p>Wait</p><strong> \t 45\r\n   seconds  </strong></div>", message), 45);
  EXPECT_EQ(message, "45 seconds ");
  // A strong tag outside the div, tags in the wrong order or an unclosed tag give -1 and clear the
  // message.
  EXPECT_EQ(qv::ParseWaitPage("<div class=\"ipbg\"><p>no number</p></div><strong>9</strong>", message), -1);
  EXPECT_EQ(message, "");
  EXPECT_EQ(qv::ParseWaitPage("<div class=\"ipbg\"></strong>7<strong>", message), -1);
  EXPECT_EQ(qv::ParseWaitPage("<div class=\"ipbg\"><strong>12 ", message), -1);
}

TEST_F(ServicePagesTest, Helpers) {
  std::size_t pos = 0;
  // NextTag returns the next whole tag and moves pos past its closing bracket. It returns "?" when
  // no tag follows or a tag is never closed.
  EXPECT_EQ(qv::NextTag(pos, "ab<b>cd<i x>"), "<b>");
  EXPECT_EQ(pos, 4u);
  EXPECT_EQ(qv::NextTag(pos, "ab<b>cd<i x>"), "<i x>");
  EXPECT_EQ(qv::NextTag(pos, "ab<b>cd<i x>"), "?");
  pos = 0;
  EXPECT_EQ(qv::NextTag(pos, "<unclosed"), "?");
  // Leading blanks are removed and each inner run becomes one space; a trailing run is kept as one
  // space.
  EXPECT_EQ(qv::NormalizeSpaces("  a \t\r\n b  "), "a b ");
  EXPECT_EQ(qv::NormalizeSpaces(""), "");
  // All digits in the text are joined, so "1 min 30 s" gives 130. No digits, or a value above the
  // int32 maximum, gives -1.
  EXPECT_EQ(qv::DigitsToInt("1 min 30 s"), 130);
  EXPECT_EQ(qv::DigitsToInt("none"), -1);
  EXPECT_EQ(qv::DigitsToInt("2147483647"), 2147483647);
  EXPECT_EQ(qv::DigitsToInt("2147483648"), -1);
}

TEST_F(ServicePagesTest, FileInfoJson) {
  const struct {
    const char* json;
    bool result;
    const char* name;
    const char* size;
    bool password;
  } cases[] = {
      {R"({"file_info":{"name":"a.rar","size":"2048"},"fault":""})", true, "a.rar", "2 kb", false},
      {R"({"file_info":{"name":"a.rar","size":2048}})", true, "a.rar", "2 kb", false},
      {R"({"file_info":{"name":"p.zip","size":"1536"},"fault":"password_check"})", true, "p.zip", "1.5 kb", true},
      {R"({"file_info":{"name":"b","size":"7"},"fault":"download_limit"})", true, "b", "7", false},
      {R"({"file_info":{"name":"b","size":"x"},"fault":"file_processed"})", true, "b", "0", false},
      {R"({"file_info":{"name":"b","size":"5"},"fault":"file_not_found"})", false, "<no info>", "?", false},
      {R"({"fault":""})", false, "<no info>", "?", false},
      {R"({"file_info":"text","fault":""})", true, "<no info>", "0", false},
      {R"([1,2])", false, "<no info>", "?", false},
      {"<html>not json</html>", false, "<no info>", "?", false},
      {"", false, "<no info>", "?", false},
  };
  for (const auto& c : cases) {
    qv::TFileInfo info;
    EXPECT_EQ(qv::ParseFileInfoJson(c.json, info), c.result) << c.json;
    EXPECT_EQ(info.FileName, c.name) << c.json;
    EXPECT_EQ(info.SizeText, c.size) << c.json;
    EXPECT_EQ(info.PasswordRequired, c.password) << c.json;
  }
  // This case is 100000 nested arrays, which must fail without exhausting the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  qv::TFileInfo info;
  EXPECT_FALSE(qv::ParseFileInfoJson(deep, info));
}

TEST_F(ServicePagesTest, JsonParseErrorIsLoggedUnderHtmlAlg) {
  // The extra log type is switched on so that a listener call is possible, while HTML-ALG stays
  // off.
  const auto extra = qv::RegisterLogType("PROBE", true);  // HTML-ALG itself is off: check the call path
  (void)extra;
  std::vector<qv::LogCategory> seen;
  std::mutex m;
  qv::SetLogListener([&](qv::LogCategory c, const std::string&) {
    std::lock_guard g(m);
    seen.push_back(c);
  });
  qv::TFileInfo info;
  qv::ParseFileInfoJson("{broken", info);
  EXPECT_TRUE(seen.empty());  // HTML-ALG is off from the start

  // Switched on, the parse error is one HTML-ALG line.
  qv::SetLogEnabled(qv::LOG_HTML_ALG, true);
  EXPECT_FALSE(qv::ParseFileInfoJson("{broken", info));
  // Switches the category off and removes the listener before comparing, so later tests do not
  // inherit them.
  qv::SetLogEnabled(qv::LOG_HTML_ALG, false);
  qv::SetLogListener({});
  EXPECT_EQ(seen, std::vector<qv::LogCategory>{qv::LOG_HTML_ALG});
}

}  // namespace
