#include "engine/service/url_text.h"

#include <gtest/gtest.h>

#include "engine/core/str_utils.h"
#include "support/test_env.h"

namespace {

class UrlTextTest : public ::testing::Test {
 protected:
  void SetUp() override { qvtest::UseFreshFolders(); }
};

TEST_F(UrlTextTest, FileNameFromUrl) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/files/abc/", ""},
      {"http://h/d/My%20File.zip", "My File.zip"},
      {"http://h/a%2fb", "a%2fb"},
      {"http://h/%2541", "%41"},
      {"http://h/x%2F..%2Fevil.exe", "evil.exe"},
      {"http://h/x%5Cevil.exe", "evil.exe"},
      {"http://h/x%2F..", ""},
      {"http://h/..", ""},
      {"name.rar", "name.rar"},
      {"a\\b\\c.txt", "c.txt"},
      {"http://h/%%341", "A"},
      {"http://h/100%", "100%"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(qv::FileNameFromUrl(url), name) << url;
  EXPECT_EQ(qv::FileNameFromUrl("http://h/%0A%10%FF"), std::string("%0A\x10\xFF"));
}

TEST_F(UrlTextTest, EscapeFormValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"a%b+c", "a%25b%2Bc"},
      {"%+=&?@#$/\"'", "%25%2B%3D%26%3F%40%23%24%2F%22%27"},
      {"p&login=evil", "p%26login%3Devil"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qv::EscapeFormValue(in), out) << in;
  EXPECT_EQ(qv::EscapeUrlValue("a b&c/\xd0\x96~"), "a%20b%26c%2F%D0%96~");
}

TEST_F(UrlTextTest, LoginFormBodyEscapesBothValues) {
  EXPECT_EQ(qv::LoginFormBody("me&x=1", "p+w=d%"), "go=1&login=me%26x%3D1&password=p%2Bw%3Dd%25");
  EXPECT_EQ(qv::LoginFormBody("a b", ""), "go=1&login=a b&password=");
}

TEST_F(UrlTextTest, SchemeAndSuffix) {
  EXPECT_EQ(qv::EnsureUrlScheme("host/files/a"), "http://host/files/a");
  EXPECT_EQ(qv::EnsureUrlScheme("http://host/files/a"), "http://host/files/a");
  EXPECT_EQ(qv::EnsureUrlScheme("HTTP://host"), "http://HTTP://host");
  EXPECT_EQ(qv::EnsureUrlScheme("https://host"), "https://host");
  EXPECT_EQ(qv::RemoveQvExt("a.rar.qv"), "a.rar");
  EXPECT_EQ(qv::RemoveQvExt("a.rar.QV"), "a.rar.QV");
  EXPECT_EQ(qv::RemoveQvExt("a.qv.qv"), "a.qv.qv");
  EXPECT_EQ(qv::RemoveQvExt(".qv"), "");
  EXPECT_EQ(qv::RemoveQvExt("a.qvx"), "a.qvx");
}

// A referrer keeps the page it names and loses what a browser never sends: the user name and password,
// the fragment, and every control byte a header value must not hold.
TEST_F(UrlTextTest, CleanRefererKeepsThePageOnly) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"http://alice:Secret@forum.example/page", "http://forum.example/page"},
      {"http://alice:Secret@forum.example/page#part", "http://forum.example/page"},
      {"https://alice@forum.example:8443/t?x=1#y", "https://forum.example:8443/t?x=1"},
      {"HTTP://a:b@c@forum.example", "HTTP://forum.example"},
      {"http://a:b@forum.example?q=@x", "http://forum.example?q=@x"},
      {"http://forum.example/mail@me/x", "http://forum.example/mail@me/x"},
      // a browser takes forum.example for the host, libcurl "forum.example\" for a user of evil.example:
      // neither keeps a login
      {"http://forum.example\\@evil.example/", "http://evil.example/"},
      {"http://alice:Sec\r\nret\\@forum.example/", "http://forum.example/"},
      {"http://alice:Secret@[fe80::1%25eth0]:81/p", "http://[fe80::1%25eth0]:81/p"},
      {"http://forum.example/a\r\nX-Injected: 1", "http://forum.example/aX-Injected: 1"},
      {"http://forum.example/a\nb\tc\rd", "http://forum.example/abcd"},
      {"http://forum.example/a\001b\177\000c"s, "http://forum.example/a%01b%7F%00c"},
      {" \x01 http://forum.example/ \x1F\r\n"s, "http://forum.example/"},
      {"http://forum.example/\xD0\x96", "http://forum.example/\xD0\x96"},
      // the blanks before a fragment go with it
      {"http://forum.example/page #top", "http://forum.example/page"},
      {"//forum.example/page \x01 #top"s, "//forum.example/page"},
      // no address with a scheme, and none that libcurl would read: only the control bytes go
      {"forum.example/page#part", "forum.example/page#part"},
      {"Drag And Drop", "Drag And Drop"},
      {"\r\n", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    const std::string clean = qv::CleanReferer(in);
    EXPECT_EQ(clean, out);
    EXPECT_EQ(qv::CleanReferer(clean), clean);  // cleaning again changes nothing
  }
}

TEST_F(UrlTextTest, SmallHelpers) {
  EXPECT_EQ(qv::StrFromPos("abcdef", 3), "cdef");
  EXPECT_EQ(qv::StrFromPos("abc", 4), "");
  EXPECT_EQ(qv::StrFromPos("abc", 0), "abc");
  EXPECT_EQ(qv::LastChar(""), '\0');
  EXPECT_EQ(qv::LastChar("ab"), 'b');
  EXPECT_EQ(qv::SetStringFromBuffer("abc", 2), "ab");
  EXPECT_EQ(qv::SetStringFromBuffer("abc", -1), "");
  EXPECT_EQ(qv::StrOrDefault("", "d"), "d");
  EXPECT_EQ(qv::ChooseStr(false, "a", "b"), "b");
  EXPECT_EQ(qv::ChooseInt(true, 1, 2), 1);
}

}  // namespace

namespace {

TEST(ObjectListTest, ClearsLastFirstAndFrees) {
  std::vector<int> order;
  struct Item {
    std::vector<int>* order;
    int n;
    ~Item() { order->push_back(n); }
  };
  auto list = std::make_unique<std::vector<std::unique_ptr<Item>>>();
  for (int i = 0; i < 3; ++i) list->push_back(std::make_unique<Item>(Item{&order, i}));
  order.clear();  // the temporaries above were moved-from copies
  qv::ClearObjectList(list.get());
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
  EXPECT_TRUE(list->empty());
  qv::ClearObjectList<Item>(nullptr);
  qv::FreeObjectList(list);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
