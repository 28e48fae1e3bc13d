#include "engine/log/mask_secrets.h"

#include <mutex>
#include <string>
#include <utility>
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
      {"password=\"hunter 2\"&x=1", "password=\"****\"&x=1"},
      {"login=bob&pw=hunter2", "login=bob&pw=****"},
      {"PW=hunter2; user_pw=x&pw-old=y", "PW=****; user_pw=****&pw-old=****"},
      {"npws=3&pwm=1", "npws=3&pwm=1"},
      // JSON, with or without blanks around the colon, escaped quotes inside the value
      {"{\"login\":\"bob\",\"password\":\"hunter2\"}", "{\"login\":\"bob\",\"password\":\"****\"}"},
      {"{\"password\" : \"a \\\"b\\\" c\", \"x\": 1}", "{\"password\" : \"****\", \"x\": 1}"},
      {"{\"file_password\":\"x\",\"pw\":1234}", "{\"file_password\":\"****\",\"pw\":****}"},
      {"{\"pass\":\"\"}", "{\"pass\":\"****\"}"},
      {"{\"note\":\"passage\"}", "{\"note\":\"passage\"}"},
      // names escaped letter by letter, in either letter case
      {"login=bob&pass%77ord=hunter2", "login=bob&pass%77ord=****"},
      {"P%61SSWORD=hunter2&x=1", "P%61SSWORD=****&x=1"},
      {"%70%77=1234&n%70ws=3", "%70%77=****&n%70ws=3"},
      // members written with single quotes, as Python and JavaScript print them
      {"{'login':'bob','password':'hunter2'}", "{'login':'bob','password':'****'}"},
      {"{'pass' : 'a \\'b\\' c', 'x': 1}", "{'pass' : '****', 'x': 1}"},
      {"{'pw': 1234, \"it's\": 'password'}", "{'pw': ****, \"it's\": 'password'}"},
      {"{\"it's\": \"x\", 'password': \"y\"}", "{\"it's\": \"x\", 'password': \"****\"}"},
      {"it's the 'password' field", "it's the 'password' field"},
      // the user name and password of an address, wherever a line holds one
      {"Referer: http://alice:Secret@forum.example/page\r\n", "Referer: http://****@forum.example/page\r\n"},
      {"AddLink from ftp://bob@files.example:21/x and https://u:p@h/",
       "AddLink from ftp://****@files.example:21/x and https://****@h/"},
      {"redirect to http://a:b@c@evil.example?x=@y", "redirect to http://****@evil.example?x=@y"},
      {"http://forum.example/mail@me http://@host/", "http://forum.example/mail@me http://@host/"},
      {"mail to bob@example.com, from alice:Secret@forum.example", "mail to bob@example.com, from ****@forum.example"},
      // a quote with no partner earlier on the line
      {"Can't log in: {\"login\":\"vexa\",\"password\":\"S\"}",
       "Can't log in: {\"login\":\"vexa\",\"password\":\"****\"}"},
      {"Reply \"ok\" {'login': 'vexa', 'password': 'S'}", "Reply \"ok\" {'login': 'vexa', 'password': '****'}"},
      // blanks around "=", a tab before the FTP command, XML, a URL-encoded body
      {"password = x&y=1", "password = ****&y=1"},
      {"\"pass\": password = S", "\"pass\": **** = ****"},
      {"FTP >\tPASS s3cret", "FTP >\tPASS ****"},
      {"\tpass s3cret", "\tpass ****"},
      {"You shall not pass here", "You shall not pass here"},
      {"<login>vexa</login><password>x</password>", "<login>vexa</login><password>****</password>"},
      {"<pwd type=\"text\">x y</PWD>", "<pwd type=\"text\">****</PWD>"},
      {"<password/><password>x", "<password/><password>****"},
      {"PASSWORD%3Dx", "PASSWORD%3D****"},
      {"data=login%3Dvexa%26password%3Dx%26y%3D1", "data=login%3Dvexa%26password%3D****%26y%3D1"},
      {"q=pass%2577ord%3Dx", "q=pass%2577ord%3D****"},
      // a password holding quotes, angle brackets, blanks or DEL
      {"go=1&login=vexa&password=a b<c>d\"e'f\x7F&x=1", "go=1&login=vexa&password=****&x=1"},
      {"Redirect 302 to http://vexa:a\"b'c<d>e f\x7F@forum.example/x not followed",
       "Redirect 302 to http://****@forum.example/x not followed"},
      {"vexa:a\"b<c>@forum.example/x", "****@forum.example/x"},
      {"page \"http://forum.example\" added by bob@example.com",
       "page \"http://forum.example\" added by bob@example.com"},
      {"{\"login\":\"bob@example.com\"}", "{\"login\":\"bob@example.com\"}"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qv::MaskSecrets(in), out) << in;
}

// Every cookie value and every value of a credential-bearing header, whatever the syntax it comes in:
// headers sent and received, and libcurl's own lines about the cookies it keeps.
TEST(MaskSecretsTest, CookiesAndCredentialHeadersInEverySyntax) {
  qvtest::UseFreshFolders();
  const std::pair<const char*, const char*> cases[] = {
      // libcurl's informational lines (the trace's TEXT)
      {"Added cookie qvsession=\"Zq81x\" for domain localhost, path /, expire 0\n",
       "Added cookie qvsession=\"****\" for domain localhost, path /, expire 0\n"},
      {"Replaced cookie qvsession=\"Zq81x\" for domain localhost, path /, expire 1700000000\n",
       "Replaced cookie qvsession=\"****\" for domain localhost, path /, expire 1700000000\n"},
      {"Added cookie lang=\"en\" for domain quarvel.com, path /, expire 0",
       "Added cookie lang=\"****\" for domain quarvel.com, path /, expire 0"},
      // received and sent headers, any letter case, with or without the blank, quoted or not
      {"Set-Cookie: qvsession=\"Zq81x\"; Path=/; HttpOnly\r\n", "Set-Cookie: qvsession=\"****\"; Path=/; HttpOnly\r\n"},
      {"set-cookie:qvsession=Zq81x\r\n", "set-cookie:qvsession=****\r\n"},
      {"SET-COOKIE: qvsession=Zq81x;Path=/", "SET-COOKIE: qvsession=****;Path=/"},
      {"Set-Cookie: Zq81x", "Set-Cookie: ****"},
      {"Set-Cookie2: qvsession=Zq81x; Version=1", "Set-Cookie2: qvsession=****; Version=1"},
      {"Cookie: qvsession=\"Zq81x\"\r\n", "Cookie: ****\r\n"},
      {"cookie:qvsession=Zq81x; lang=en", "cookie: ****"},
      {"Cookie2: $Version=1", "Cookie2: ****"},
      {"Authorization: Bearer eyJhbGciOi.x.y\r\n", "Authorization: ****\r\n"},
      {"authorization:Basic d2Fsa2VyOnB3", "authorization: ****"},
      {"Authorization : Basic d2Fsa2VyOnB3\r\n", "Authorization : ****\r\n"},
      {"Cookie\t: qvsession=Zq81x", "Cookie\t: ****"},
      {"Set-Cookie : qvsession=Zq81x; Path=/", "Set-Cookie : qvsession=****; Path=/"},
      {"Set-Cookie: sid=abc; password=S; Path=/", "Set-Cookie: sid=****; password=****; Path=/"},
      {"X-Auth-Token: 5d41402abc", "X-Auth-Token: ****"},
      {"X-Api-Key: 5d41402abc", "X-Api-Key: ****"},
      // a request head in one piece: only the secrets go
      {"GET / HTTP/1.1\r\nHost: localhost:8780\r\nCookie: qvsession=Zq81x\r\nAccept: */*\r\n\r\n",
       "GET / HTTP/1.1\r\nHost: localhost:8780\r\nCookie: ****\r\nAccept: */*\r\n\r\n"},
      // words that only look like it stay
      {"Content-Type: text/html; charset=utf-8", "Content-Type: text/html; charset=utf-8"},
      {"WWW-Authenticate: Basic realm=\"quarvel\"", "WWW-Authenticate: Basic realm=\"quarvel\""},
      {"cookie 'qvsession' for domain 'localhost' dropped", "cookie 'qvsession' for domain 'localhost' dropped"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qv::MaskSecrets(in), out) << in;
}

// A password planted in each form a line may carry one in, whatever it holds and whatever stands around
// it: no piece of it is left. "{}" stands for the password, which a JSON string holds escaped.
TEST(MaskSecretsTest, APlantedPasswordGoesWhateverItHoldsAndWhateverStandsAroundIt) {
  qvtest::UseFreshFolders();
  struct TForm {
    const char* text;
    char quote = 0;  // the string's quote in a JSON form, escaped in the password
  };
  const TForm forms[] = {
      {"password={}"},
      {"go=1&login=vexa&password={}&x=1"},
      {"password = {}"},
      {"{\"login\":\"vexa\",\"password\":\"{}\"}", '"'},
      {"{'login': 'vexa', 'password': '{}'}", '\''},
      {"<password>{}</password>"},
      {"PASSWORD%3D{}"},
      {"data=login%3Dvexa%26password%3D{}%26x%3D1"},
      {"\tPASS {}"},
      {"http://vexa:{}@forum.example/files/abc"},
      {"ftp://vexa:{}@forum.example"},
      {"Set-Cookie: sid=abc; password={}; Path=/"},
  };
  const char* const passwords[] = {"ZqXj", "Zq\"Xj", "Zq'Xj", "Zq<a>Xj", "Zq Xj", "Zq\x7FXj", "Zq\\Xj", "Zq\"' <>Xj"};
  const std::pair<const char*, const char*> around[] = {
      {"", ""},
      {"Can't log in: ", ""},
      {"Reply \"ok\" ", " (it's done)"},
      {"'", "\""},
      {"x=", "&y=1"},
      {"\"pass\": ", " password = z"},
      {"<b>", "</b>"},
      {"{\"a\":\"", "\"}"},
      {"GET http://h/?q=", " HTTP/1.1"},
      {"Set-Cookie: a=b; ", ""},
  };
  for (const auto& form : forms) {
    for (const std::string password : passwords) {
      std::string planted;
      for (char c : password) {
        if (form.quote && (c == form.quote || c == '\\')) planted += '\\';
        planted += c;
      }
      std::string line = form.text;
      line.replace(line.find("{}"), 2, planted);
      for (const auto& [before, after] : around) {
        const std::string masked = qv::MaskSecrets(before + line + after);
        EXPECT_EQ(masked.find("Zq"), std::string::npos) << before + line + after << " -> " << masked;
        EXPECT_EQ(masked.find("Xj"), std::string::npos) << before + line + after << " -> " << masked;
      }
    }
  }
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
