// Finding service links in text and HTML: the href search, the host search and the paste dialog's rows.
#include <gtest/gtest.h>

#include "engine/core/service_settings.h"
#include "engine/service/link_search.h"

namespace qv {
namespace {

using Links = std::vector<std::string>;

// Every test starts with the web host set to quarvel.com, and the expected links are checked
// against it: links on other.com or example.org are never expected, so the searches follow this
// host.
class Patterns : public testing::Test {
 protected:
  void SetUp() override { SetWebHost("quarvel.com"); }
};

// The tag and attribute match in upper case, but each value comes back exactly as written,
// including "AbC12" and the relative "/x".
TEST_F(Patterns, HrefValuesAreFoundWithoutRegardToCaseAndKeepTheirOwnCase) {
  EXPECT_EQ(FindHrefLinks(R"(<A HREF="http://quarvel.com/files/AbC12">x</A> <a href="/x">y</a>)"),
            (Links{"http://quarvel.com/files/AbC12", "/x"}));
  // A quote that is never closed yields no link, and neither does empty input.
  EXPECT_EQ(FindHrefLinks(R"(<a href="unterminated)"), Links{});
  EXPECT_EQ(FindHrefLinks(""), Links{});
}

TEST_F(Patterns, TheHostSearchTakesTheLongestRunOfPathCharacters) {
  struct Case {
    const char* text;
    bool html;
    Links found;
  } cases[] = {
      {"see http://www.quarvel.com/files/abc12 now", false, {"quarvel.com/files/abc12"}},
      {"quarvel.com/files/abc12-part2", false, {"quarvel.com/files/abc12"}},  // cut before "-"
      {"quarvel.com/files/abc12_x", false, {"quarvel.com/files/abc12"}},      // and before "_"
      {"quarvel.com\\files\\abc12 x", false, {"quarvel.com\\files\\abc12"}},  // backslashes belong to the run
      {"a quarvel.com/files/a1\nb quarvel.com/files/b2", false, {"quarvel.com/files/a1", "quarvel.com/files/b2"}},
      {"quarvel.com%2Ffiles%2Fabc12", true, {"quarvel.com/files/abc12"}},
      {"quarvel.com%2Ffiles%2Fabc12", false, {"quarvel.com"}},
      {"QUARVEL.COM/files/abc12", false, {}},  // the host is compared with its case
  };
  // Streaming the text names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(FindHostLinks(c.text, c.html), c.found) << c.text;
}

// The value after "SourceURL:" ends at CR LF, at the end of the text, or at a tab. The "!" case
// shows that a printable character stays in the value. Without the header the result is empty.
TEST_F(Patterns, SourceUrlIsTheHeaderValueUpToTheFirstBlank) {
  EXPECT_EQ(SourceUrlOf("Version:0.9\r\nSourceURL:http://page/a?b=1\r\n<html>"), "http://page/a?b=1");
  EXPECT_EQ(SourceUrlOf("SourceURL:http://page/x"), "http://page/x");
  EXPECT_EQ(SourceUrlOf("SourceURL:http://page/x!y\tz"), "http://page/x!y");  // "!" is the first printable
  EXPECT_EQ(SourceUrlOf("<html>no header</html>"), "");
}

// The rows list text links first, in order, and then href links, and each identifier gets one row.
// t1 is in both the HTML and the text and is kept as TEXT. The spaces around the h1 href are
// trimmed. The other.com and example.org links are dropped, which leaves t1, t2 and h1.
TEST_F(Patterns, ThePasteSearchKeepsOneRowPerIdentifierTextFirst) {
  const std::string html =
      R"(<a href=" http://quarvel.com/files/h1 ">x</a> <a href="http://example.org/files/o1">o</a> quarvel.com/files/t1)";
  const std::string text = "quarvel.com/files/t1 quarvel.com/files/t2 http://other.com/files/zz";
  const auto rows = FindServiceLinks(html, text);
  // ASSERT stops the test here, so the indexing below never runs past the end.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].FileId, "t1");
  EXPECT_EQ(rows[0].Kind, "TEXT");
  EXPECT_EQ(rows[1].FileId, "t2");
  EXPECT_EQ(rows[2].FileId, "h1");
  EXPECT_EQ(rows[2].Kind, "HREF");
  EXPECT_EQ(rows[2].Url, "http://quarvel.com/files/h1");
}

// Only the first colon splits the entry, so the colon in "http:" stays in the link; without any
// colon the whole entry comes back.
TEST_F(Patterns, EntryLinkIsTheTextAfterTheFirstColon) {
  EXPECT_EQ(EntryLink("HREF:http://quarvel.com/files/a"), "http://quarvel.com/files/a");
  EXPECT_EQ(EntryLink("no colon"), "no colon");
}

}  // namespace
}  // namespace qv
