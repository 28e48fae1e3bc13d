// The link expression over page text: every link is found, in one pass, whatever bytes surround it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ie/link_expression.h"

namespace {

using qv::ie::TLinkExpression;

// Checks for each match that its offset and length cut exactly its text out of the input, so a
// match whose byte position drifted from its text fails here.
std::vector<std::string> Texts(const TLinkExpression& expression, const std::string& text) {
  std::vector<std::string> out;
  for (const auto& m : expression.FindAll(text)) {
    EXPECT_EQ(text.substr(m.offset, m.length), m.text);
    out.push_back(m.text);
  }
  return out;
}

TEST(LinkExpressionTest, BytesThatAreNotUtf8NeverHideTheLinksAroundThem) {
  const TLinkExpression expression("quarvel.test");
  struct Case {
    std::string text;
    std::vector<std::string> links;
    const char* why;
  };
  const Case cases[] = {
      {"caf\xE9 quarvel.test/files/a1 na\xEFve", {"quarvel.test/files/a1"}, "Latin-1 around a link"},
      {"\xFFquarvel.test/files/b2\xC3", {"quarvel.test/files/b2"}, "bad bytes right against it"},
      {"\xF5\xAC\xB8\x9A www.quarvel.test/ru/files/c3 \xED\xA0\x80 http://quarvel.test/files/d4",
       {"www.quarvel.test/ru/files/c3", "http://quarvel.test/files/d4"}, "beyond Unicode, and a surrogate"},
      {"quarvel.test/\xFF\xFE/files/e5 quarvel.test/\xD1\x80\xD1\x83/files/f6",
       {"quarvel.test/\xD1\x80\xD1\x83/files/f6"}, "a bad byte is no character; two Cyrillic letters are"},
      {"Файл: quarvel.test/files/g7 — скачать", {"quarvel.test/files/g7"}, "well-formed UTF-8"},
  };
  // Each case's reason is printed with a failure, so the byte mix that hid a link is named.
  for (const auto& c : cases) EXPECT_EQ(Texts(expression, c.text), c.links) << c.why;
  ASSERT_TRUE(expression.Find("\x80 quarvel.test/files/h8"));
  // The byte 0x80 and the space take bytes 0 and 1, so the link starts at 2: offsets count bytes,
  // not characters.
  EXPECT_EQ(expression.Find("\x80 quarvel.test/files/h8")->offset, 2u);
}

TEST(LinkExpressionTest, ManyLinksInOneTextAreFoundInOrder) {
  const TLinkExpression expression("quarvel.test");
  std::string text;
  // Each odd i adds a Latin-1 byte after its link, so half of the 16000 links sit beside a byte
  // that is not UTF-8.
  for (int i = 0; i < 16000; ++i) text += "see quarvel.test/files/f" + std::to_string(i) + (i % 2 ? " \xE9 " : " ");
  const auto found = expression.FindAll(text);
  ASSERT_EQ(found.size(), 16000u);
  EXPECT_EQ(found.back().text, "quarvel.test/files/f15999");
  // Strictly rising offsets show the matches come in text order, with none repeated.
  for (std::size_t i = 1; i < found.size(); ++i) ASSERT_GT(found[i].offset, found[i - 1].offset);
  // With a limit of 3, only three of the 16000 matches come back.
  EXPECT_EQ(expression.FindAll(text, 3).size(), 3u);
}

}  // namespace
