#include "engine/core/text_ops.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/path_text.h"
#include "engine/core/sys_error.h"

namespace {

TEST(TextOpsTest, CaseFoldingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(qv::Lower("Content-LENGTH: 42"), "content-length: 42");
  EXPECT_EQ(qv::Lower("\xC3\x84rger"), "\xC3\x84rger");  // bytes of a UTF-8 sequence stay
  EXPECT_EQ(qv::Lower('@'), '@');
  EXPECT_EQ(qv::Lower('['), '[');
}

TEST(TextOpsTest, TrimRemovesBlanksAndControlCharacters) {
  EXPECT_EQ(qv::Trim(" \t\r\n a b \x01\x1f"), "a b");
  EXPECT_EQ(qv::Trim("\x7f" "x"), "\x7f" "x");
  EXPECT_EQ(qv::Trim("   "), "");
  EXPECT_EQ(qv::Trim(""), "");
}

TEST(TextOpsTest, ComparisonsIgnoreCase) {
  EXPECT_TRUE(qv::EqualsNoCase("Set-Cookie", "set-COOKIE"));
  EXPECT_FALSE(qv::EqualsNoCase("abc", "abcd"));
  EXPECT_TRUE(qv::StartsNoCase("PASS secret", "pass "));
  EXPECT_FALSE(qv::StartsNoCase("PA", "pass"));
  EXPECT_TRUE(qv::ContainsNoCase("user_Password", "PASS"));
  EXPECT_FALSE(qv::ContainsNoCase("user", "pwd"));
  EXPECT_EQ(qv::FindNoCase("xx Bytes 1-2", "bytes"), 3u);
  EXPECT_EQ(qv::FindNoCase("bytes bytes", "BYTES", 1), 6u);
  EXPECT_EQ(qv::FindNoCase("abc", ""), std::string_view::npos);
  EXPECT_EQ(qv::FindNoCase("ab", "abc"), std::string_view::npos);
}

TEST(TextOpsTest, IntegersTakeAtMostOneSign) {
  struct Case {
    std::string_view text;
    qv::TIntegerText form;
    std::optional<int> value;
  };
  const qv::TIntegerText plus{.PlusSign = true};
  const qv::TIntegerText plusAndBlanks{.Blanks = qv::kLineBlanks, .PlusSign = true};
  const Case cases[] = {
      {"42", {}, 42},
      {"-42", {}, -42},
      {"+42", {}, std::nullopt},  // a '+' only where the form allows it
      {"+42", plus, 42},
      {"-42", plus, -42},
      {"+0", plus, 0},
      {"+-1", plus, std::nullopt},
      {"+-0", plus, std::nullopt},
      {"-+1", plus, std::nullopt},
      {"++1", plus, std::nullopt},
      {"--1", plus, std::nullopt},
      {"+", plus, std::nullopt},
      {"-", plus, std::nullopt},
      {"+ 1", plus, std::nullopt},
      {" +-7 ", plusAndBlanks, std::nullopt},
      {" +7 ", plusAndBlanks, 7},
      {"\t-7\r\n", plusAndBlanks, -7},
      {"2147483648", plus, std::nullopt},
      {"+2147483647", plus, 2147483647},
      {"-2147483648", plus, -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::ParseInteger<int>(c.text, c.form), c.value) << '"' << c.text << '"';
  EXPECT_EQ(qv::ParseInteger<unsigned>("+-0", plus), std::nullopt);
  EXPECT_EQ(qv::ParseInteger<unsigned>("+5", plus), 5u);
}

TEST(PathTextTest, CopyNamesKeepTheExtension) {
  const std::pair<std::pair<const char*, int>, const char*> cases[] = {
      {{"a.rar", 7}, "a.copy-0007.rar"},
      {{"a", 1}, "a.copy-0001"},
      {{"/d/x.tar.gz", 12}, "/d/x.tar.copy-0012.gz"},
      {{"/d.dir/file", 2}, "/d.dir/file.copy-0002"},
      {{"d.x\\file", 3}, "d.x\\file.copy-0003"},
      {{"a.bin", 12345}, "a.copy-12345.bin"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qv::CopyName(in.first, in.second), out) << in.first;
}

TEST(PathTextTest, BaseAndFolder) {
  EXPECT_EQ(qv::BaseName("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(qv::BaseName("c.txt"), "c.txt");
  EXPECT_EQ(qv::FolderOf("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(qv::FolderOf("/c.txt"), "/");
  EXPECT_EQ(qv::FolderOf("c.txt"), ".");
}

TEST(SysErrorTest, GivesTheSystemsMessage) {
  EXPECT_EQ(qv::SysErrorText(ENOENT), "No such file or directory");
  EXPECT_FALSE(qv::SysErrorText(123456).empty());
}

}  // namespace
