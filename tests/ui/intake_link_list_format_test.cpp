// The two link-list formats by themselves: CSV reading rules, the writers, and round trips through both.
#include <gtest/gtest.h>

#include "engine/core/scrambler.h"
#include "ui/intake/link_list_format.h"

namespace qv {
namespace {

using Records = std::vector<TLinkRecord>;

TEST(CsvLinks, ReadingRules) {
  struct Case {
    const char* name;
    std::string text;
    Records records;
    bool corrupted;
  };
  const Case cases[] = {
      {"header and rows", "ID,Referer,Comment\r\nabc,http://r/,note\r\nxyz,,\r\n",
       {{"abc", "http://r/", "note"}, {"xyz", "", ""}}, false},
      {"header Comment;ID: no referrer column", "Comment;ID\r\nhello;abc\r\n", {{"abc", "", "hello"}}, false},
      {"header found without regard to case", "comment,id\r\nc,abc\r\n", {{"abc", "", "c"}}, false},
      {"no header: columns 0, 1, 2", "abc;ref;c1\r\n", {{"abc", "ref", "c1"}}, false},
      {"doubled quote between letters", "ID,Referer,Comment\r\nabc,,\"a\"\"b\"\r\n", {{"abc", "", "a\"b"}}, false},
      {"quoted field across lines keeps CR LF", "abc,,\"one\r\ntwo\"\r\n", {{"abc", "", "one\r\ntwo"}}, false},
      {"quote inside a plain field is a character", "abc,,say \"hi\"\r\n", {{"abc", "", "say \"hi\""}}, false},
      {"end of file inside quotes ends the row", "abc,,\"open", {{"abc", "", "open"}}, false},
      {"last line without line end", "abc,r,c", {{"abc", "r", "c"}}, false},
      {"bare LF ends rows", "abc,r,c\nxyz,s,d\n", {{"abc", "r", "c"}, {"xyz", "s", "d"}}, false},
      {"empty line is a row without identifier", "abc\r\n\r\nxyz\r\n", {{"abc", "", ""}, {"", "", ""}, {"xyz", "", ""}},
       false},
      {"UTF-8 byte-order mark skipped", "\xEF\xBB\xBFID,Referer,Comment\r\nabc,,caf\xC3\xA9\r\n",
       {{"abc", "", "caf\xC3\xA9"}}, false},
      {"CR without LF", "abc,,x\rxyz,,y\r\n", {}, true},
      {"CR at the very end", "abc,,x\r\nxyz,,y\r", {{"abc", "", "x"}}, true},
      {"control byte keeps earlier rows", "abc,,x\r\nx\x01yz,,y\r\n", {{"abc", "", "x"}}, true},
      {"zero byte is forbidden", std::string("abc\r\nx\0y\r\n", 10), {{"abc", "", ""}}, true},
      {"tab is allowed", "abc,,a\tb\r\n", {{"abc", "", "a\tb"}}, false},
      {"empty file", "", {}, false},
  };
  for (const auto& c : cases) {
    const TCsvLinks read = ParseCsvLinks(c.text);
    EXPECT_EQ(read.Records, c.records) << c.name;
    EXPECT_EQ(read.Corrupted, c.corrupted) << c.name;
  }
}

TEST(CsvLinks, Writing) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("a;b"), "\"a;b\"");
  // A quote alone would read back as the start of a quoted field.
  EXPECT_EQ(CsvField("\""), "\"\"\"\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("one\ntwo"), "\"one\r\ntwo\"");
  EXPECT_EQ(CsvField("one\rtwo"), "\"one\r\ntwo\"");
  EXPECT_EQ(FormatCsvLinks({{"abc", "http://r/", "x,y"}}), "ID,Referer,Comment\r\nabc,http://r/,\"x,y\"\r\n");
}

const Records kAwkward = {
    {"abc", "http://page/?a=1&b=2", "plain"},
    {"s3.Xy9", "http://r/a b", "comma, semicolon; and \"quotes\""},
    {"def", "", "\"leading quote"},
    {"ghi", "http://r/%20x%25y", "two\r\nlines"},
    {"jkl", "", ""},
    {"mno", "http://r/", "caf\xC3\xA9 \xE2\x82\xAC  with  blanks "},
};

TEST(LinkListFiles, BothFormatsRoundTripEveryField) {
  EXPECT_EQ(ParseCsvLinks(FormatCsvLinks(kAwkward)).Records, kAwkward);
  EXPECT_EQ(ParseQvLinks(FormatQvLinks(kAwkward)), kAwkward);
}

TEST(QvLinks, Format) {
  const std::string bytes = FormatQvLinks({{"abc", "http://r/", "a note"}});
  ASSERT_TRUE(HasQvLinkSignature(bytes));
  EXPECT_EQ(UnscrambleText(bytes.substr(7)), std::string("abc http://r/ a note\0", 21));
  // A blank in the referrer cannot shift the comment.
  const std::string shifted = FormatQvLinks({{"abc", "http://r/a b", "c"}});
  EXPECT_EQ(UnscrambleText(shifted.substr(7)), std::string("abc http://r/a%20b c\0", 21));
}

TEST(QvLinks, Reading) {
  auto file = [](const std::string& text) { return std::string(kQvLinkSignature) + ScrambleText(text); };
  struct Case {
    const char* name;
    std::string text;
    Records records;
  };
  const Case cases[] = {
      {"records back to back", std::string("a r c\0b s d e\0", 14), {{"a", "r", "c"}, {"b", "s", "d e"}}},
      {"rest after the last zero byte is no record", std::string("a r c\0b s", 9), {{"a", "r", "c"}}},
      {"no zero byte adds nothing", "a r c", {}},
      {"short records start empty", std::string("a r c\0b\0", 8), {{"a", "r", "c"}, {"b", "", ""}}},
      {"foreign escapes stay", std::string("a http://r/%2F c\0", 17), {{"a", "http://r/%2F", "c"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseQvLinks(file(c.text)), c.records) << c.name;
  EXPECT_TRUE(ParseQvLinks("VYQLIN").empty());
}

TEST(LinkListFiles, ExportFormatByExtension) {
  EXPECT_TRUE(IsCsvLinkFileName("/tmp/list.csv"));
  EXPECT_TRUE(IsCsvLinkFileName("/tmp/LIST.CsV"));
  EXPECT_FALSE(IsCsvLinkFileName("/tmp/list.qvlink"));
  EXPECT_FALSE(IsCsvLinkFileName("/tmp/list.csv.txt"));
  EXPECT_FALSE(IsCsvLinkFileName("/tmp.csv/list"));
}

}  // namespace
}  // namespace qv
