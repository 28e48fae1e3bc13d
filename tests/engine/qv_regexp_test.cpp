#include "engine/service/qv_regexp.h"

#include <gtest/gtest.h>

#include "engine/core/service_settings.h"
#include "support/test_env.h"

namespace {

class QvRegexpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::UseFreshFolders();
    qv::SetWebHost("quarvel.com");
  }
};

TEST_F(QvRegexpTest, ParseUrlTable) {
  const struct {
    const char* text;
    std::uint8_t kind;
    const char* fileId;
    const char* url;
  } cases[] = {
      {"http://www.quarvel.com/files/abc12", 2, "abc12", "http://quarvel.com/files/abc12"},
      {"quarvel.com/de/files/abc12/name.rar", 2, "abc12", "http://quarvel.com/files/abc12"},
      {"http://s3.quarvel.com/files/abc12", 2, "s3.abc12", "http://s3.quarvel.com/files/abc12"},
      {"  http://quarvel.com/files/abc12 \r\n", 2, "abc12", "http://quarvel.com/files/abc12"},
      {"HTTP://WWW.QUARVEL.COM/FILES/ABC", 2, "ABC", "http://quarvel.com/files/ABC"},
      {"http://quarvel.com/files/abc?x=1", 1, "?", ""},
      {"http://www.dl-2.quarvel.com/files/Z9", 2, "dl-2.Z9", "http://dl-2.quarvel.com/files/Z9"},
      {"https://www.quarvel.com/files/x", 2, "x", "http://quarvel.com/files/x"},
      // Not links
      {"http://quarvel.com/files/", 1, "?", ""},
      {"http://quarvel.com/files/abc-d", 1, "?", ""},
      {"http://quarvel.com/abc/files/x", 1, "?", ""},
      {"http://quarvelXcom/files/x", 1, "?", ""},
      {"ftp://quarvel.com/files/x", 1, "?", ""},
      {"", 1, "?", ""},
      // Hostile prefixes: another host must never become the request's target.
      {"http://2130706433/?.quarvel.com/files/abc", 1, "?", ""},
      {"http://evil.example/.quarvel.com/files/abc", 1, "?", ""},
      {"http://evil.example#.quarvel.com/files/abc", 1, "?", ""},
      {"http://user@evil.example:80@.quarvel.com/files/abc", 1, "?", ""},
      {"http://a.b.quarvel.com/files/abc", 1, "?", ""},
      {"http://quarvel.com.evil.example/files/abc", 1, "?", ""},
      {"http://evil.example\\.quarvel.com/files/abc", 1, "?", ""},
      // "www." is those four characters, and an identifier its own link does not give back is none
      {"http://www.www.quarvel.com/files/a", 1, "?", ""},
      {"http://www/www.quarvel.com/files/ac1", 1, "?", ""},
      {"http://wwws3.quarvel.com/files/abc", 2, "wwws3.abc", "http://wwws3.quarvel.com/files/abc"},
      {"http://wwwxabc.quarvel.com/files/abc12", 2, "wwwxabc.abc12", "http://wwwxabc.quarvel.com/files/abc12"},
      {"http://www.s3.quarvel.com/files/abc", 2, "s3.abc", "http://s3.quarvel.com/files/abc"},
  };
  for (const auto& c : cases) {
    const auto info = qv::ParseUrl(c.text);
    EXPECT_EQ(info.Kind, c.kind) << c.text;
    EXPECT_EQ(info.FileId, c.fileId) << c.text;
    EXPECT_EQ(info.Url, c.url) << c.text;
    EXPECT_EQ(info.Source, c.text);
    EXPECT_EQ(info.Reserved, "?");
  }
}

TEST_F(QvRegexpTest, MatchFileLinkLeavesIdAloneOnFailure) {
  std::string id = "before";
  EXPECT_FALSE(qv::MatchFileLink("nothing", id));
  EXPECT_EQ(id, "before");
  EXPECT_TRUE(qv::MatchFileLink("quarvel.com/files/q1", id));
  EXPECT_EQ(id, "q1");
}

TEST_F(QvRegexpTest, HostSettingIsLiteralAndFollowsChanges) {
  qv::SetWebHost("localhost:8780");
  EXPECT_EQ(qv::ParseUrl("http://dl1.localhost:8780/files/abc").FileId, "dl1.abc");
  EXPECT_EQ(qv::ParseUrl("http://quarvel.com/files/abc").Kind, 1);
  EXPECT_EQ(qv::FileIdToUrl("dl1.abc"), "http://dl1.localhost:8780/files/abc");
  qv::SetWebHost("a.b");
  EXPECT_EQ(qv::ParseUrl("http://aXb/files/abc").Kind, 1);
  EXPECT_EQ(qv::ParseUrl("http://a.b/files/abc").Kind, 2);
}

TEST_F(QvRegexpTest, FileIdToUrl) {
  EXPECT_EQ(qv::FileIdToUrl("abc"), "http://quarvel.com/files/abc");
  EXPECT_EQ(qv::FileIdToUrl("s3.abc"), "http://s3.quarvel.com/files/abc");
}

TEST_F(QvRegexpTest, RemoveNonLinks) {
  std::vector<std::string> lines = {"TEXT:http://quarvel.com/files/a1", "http://quarvel.com/files/a2", "HTML:nothing",
                                    "HTML:s3.quarvel.com/files/b", "TEXT:"};
  qv::RemoveNonLinks(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"TEXT:http://quarvel.com/files/a1", "HTML:s3.quarvel.com/files/b"}));
}

TEST_F(QvRegexpTest, ValidFileIds) {
  for (const char* ok : {"abc", "s3.abc", "dl-1.X9"}) EXPECT_TRUE(qv::IsValidFileId(ok)) << ok;
  for (const char* bad : {"", "?", ".abc", "s3.", "a/b", "2130706433/?.abc", "a.b.c", "ab c", "s3.ab-c"})
    EXPECT_FALSE(qv::IsValidFileId(bad)) << bad;
}

// The identifier check, the link expression and the partial file's trailer keep one form: whatever the
// check accepts comes back unchanged from its own link and fits the trailer; whatever it refuses is
// either no link at all or a link that reads as another identifier.
TEST_F(QvRegexpTest, TheIdCheckAndTheLinkExpressionAgree) {
  const std::string label64(64, 'a');
  const std::string id31(31, 'x'), id32(32, 'x');
  struct Case {
    std::string id;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"abc", true},
      {"s3.abc", true},
      {"S3.ABC", true},
      {id31, true},
      {id32, false},                          // the trailer keeps 31 characters
      {"s3." + std::string(28, 'x'), true},   // 31 in all
      {"s3." + std::string(29, 'x'), false},  // 32 in all
      {label64 + ".abc", false},              // a host label has at most 63 characters
      {std::string(300, 'p') + ".abc", false},
      {"www.a", false},     // its link reads as "a"
      {"wwws3.abc", true},  // "www" is followed by a dot, or it is part of the label
      {"wwwa.abc", true},
      {"host:8080/x.abc12", false},
      {"localhost:1/x.abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.substr(0, 40));
    EXPECT_EQ(qv::IsValidFileId(c.id), c.valid);
    const std::string url = "http://" + qv::FileIdPrefix(c.id) + "quarvel.com/files/" + qv::FileIdBare(c.id);
    std::string back;
    const bool matched = qv::MatchFileLink(url, back);
    if (c.valid) {
      EXPECT_TRUE(matched);
      EXPECT_EQ(back, c.id);
      EXPECT_EQ(qv::FileIdToUrl(c.id), url);
    } else {
      EXPECT_FALSE(matched && back == c.id) << back;
      EXPECT_EQ(qv::FileIdToUrl(c.id), "");
    }
    if (matched) {
      EXPECT_LE(back.size(), qv::kMaxFileIdLength);
    }
  }
}

// Whatever a text yields as a service link is an identifier the id check accepts and that its own link
// gives back, so intake never queues an item that can never download. The texts include what fuzzing
// the link reader found.
TEST_F(QvRegexpTest, EveryLinkYieldsAnIdentifierTheIdCheckAccepts) {
  const char* texts[] = {
      "http://www.www.quarvel.com/files/a",
      "http://wwws3.quarvel.com/files/abc",
      "http://wwwxabc.quarvel.com/files/abc12",
      "http://www/www.quarvel.com/files/ac1",
      "www.www.quarvel.com/files/a",
      "https://WWW.WWW.QUARVEL.COM/FILES/A/x",
      "http://www.quarvel.com/files/abc12",
      "quarvel.com/files/abc12",
      "http://s3.quarvel.com/files/abc12",
      "http://www.dl-2.quarvel.com/files/Z9",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto info = qv::ParseUrl(text);
    if (info.Kind != qv::ukServiceFile) continue;
    EXPECT_TRUE(qv::IsValidFileId(info.FileId)) << info.FileId;
    EXPECT_EQ(qv::ParseUrl(info.Url).FileId, info.FileId);
  }
}

}  // namespace
