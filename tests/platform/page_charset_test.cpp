// How a page's bytes become the document's text: which charset wins, and that undecodable bytes never
// cost the text around them.
#include <gtest/gtest.h>

#include <string>

#include "platform/browser/html_page.h"
#include "platform/browser/page_charset.h"

using namespace platform;

namespace {

const std::string kCafeLatin1 = "caf\xE9 na\xEFve";   // "café naïve" in Latin-1
const std::string kCafeUtf8 = "café naïve";
const std::string kFileCp1251 = "\xD4\xE0\xE9\xEB \xE7\xE4\xE5\xF1\xFC";  // "Файл здесь" in Windows-1251
const std::string kFileUtf8 = "Файл здесь";

std::string Page(const std::string& head, const std::string& body) {
  return "<html><head>" + head + "</head><body><p>" + body + "</p></body></html>";
}

TEST(PageCharsetTest, TheCharsetComesFromTheFirstSourceThatNamesAKnownOne) {
  struct Case {
    std::string bytes;
    std::string transport;
    std::string charset;  // expected
    std::string text;     // expected in the decoded page
    const char* why;
  };
  const Case cases[] = {
      {Page("", kFileCp1251), "", "CP1251", kFileUtf8, "Cyrillic without any declaration"},
      {Page("", kCafeLatin1), "", "CP1252", kCafeUtf8, "Latin-1 without any declaration"},
      {Page("", kFileUtf8), "", "UTF-8", kFileUtf8, "valid UTF-8 without any declaration"},
      {Page("", "plain ASCII"), "", "UTF-8", "plain ASCII", "ASCII"},
      {Page("<meta charset=windows-1251>", kFileCp1251), "", "windows-1251", kFileUtf8, "<meta charset>"},
      {Page("<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=\"koi8-r\"'>", "\xE6\xC1\xCA\xCC"), "",
       "koi8-r", "Файл", "<meta http-equiv> in capitals"},
      {Page("<meta charset=iso-8859-1>", "\x93quoted\x94"), "", "CP1252", "“quoted”",
       "a Latin-1 label reads Windows-1252's quotes"},
      {Page("<meta charset=windows-1251>", kCafeLatin1), "ISO-8859-1", "CP1252", kCafeUtf8,
       "the server's charset wins over the page's"},
      {Page("<meta charset=windows-1251>", kFileCp1251), "no-such-charset", "windows-1251", kFileUtf8,
       "an unknown server charset gives way to the page's"},
      {Page("<meta charset='cp1251//IGNORE'>", kFileCp1251), "", "CP1251", kFileUtf8,
       "a label that is not a plain name is no charset"},
      {Page("<!-- <meta charset=koi8-r> -->", kFileCp1251), "", "CP1251", kFileUtf8,
       "a declaration in a comment counts for nothing"},
      {Page("<meta charset=utf-16>", kFileUtf8), "", "UTF-8", kFileUtf8,
       "a <meta> read as ASCII cannot mean UTF-16"},
      {"\xEF\xBB\xBF" + Page("<meta charset=windows-1251>", kFileUtf8), "koi8-r", "UTF-8", kFileUtf8,
       "a byte-order mark wins over everything"},
      {Page("<meta charset=utf-8>", "ok \xE9 \xFF end"), "", "utf-8", "ok \xEF\xBF\xBD \xEF\xBF\xBD end",
       "declared UTF-8 with bytes that are not: U+FFFD, the rest kept"},
  };
  for (const auto& c : cases) {
    const auto page = DecodeHtmlPage(c.bytes, c.transport);
    EXPECT_EQ(page.charset, c.charset) << c.why;
    EXPECT_NE(page.text.find(c.text), std::string::npos) << c.why << ": " << page.text;
  }
}

TEST(PageCharsetTest, ContentTypeAndMetaDeclarationsAreRead) {
  EXPECT_EQ(CharsetFromContentType("text/html; charset=windows-1251"), "windows-1251");
  EXPECT_EQ(CharsetFromContentType("text/html;CharSet=\"UTF-8\" ; q=1"), "UTF-8");
  EXPECT_EQ(CharsetFromContentType("text/html"), "");
  EXPECT_EQ(CharsetFromContentType("text/html; format=flowed"), "");
  EXPECT_EQ(MetaCharset("<html><head><meta name=x content='a; charset=koi8-r'><meta charset='cp1251'/>"), "cp1251");
  EXPECT_EQ(MetaCharset("<metadata charset=koi8-r>"), "");
  EXPECT_EQ(MetaCharset("<meta charset=" + std::string(5000, ' ') + "koi8-r>"), "");  // beyond the head's reach
}

TEST(PageCharsetTest, TheDocumentHoldsTheDecodedTextAndIgnoresTheDeclarationThen) {
  // The page names Windows-1251; the parser must not apply it a second time to the UTF-8 it is given.
  auto doc = ParseHtmlDocument(Page("<meta charset=windows-1251>", kFileCp1251), "http://example.test/");
  auto p = doc->Body().As<IHTMLDOMNode>()->ChildNodes().at(0).As<IHTMLElement>();
  EXPECT_EQ(p->InnerText(), kFileUtf8);
  auto fromServer = ParseHtmlDocument(Page("", kCafeLatin1), "http://example.test/", "iso-8859-1");
  EXPECT_EQ(fromServer->Body()->InnerText(), kCafeUtf8);
}

TEST(PageCharsetTest, AnUndecodableByteCostsOnlyItselfNotTheRestOfThePage) {
  // 0x98 is no character of Windows-1251: libxml2's own decoder would stop the parse there.
  auto doc = ParseHtmlDocument(Page("<meta charset=windows-1251>", "\xD4\x98\xE0 one</p><p>two"),
                               "http://example.test/");
  const std::string text = doc->Body()->InnerText();
  EXPECT_NE(text.find("Ф\xEF\xBF\xBD" "а one"), std::string::npos) << text;
  EXPECT_NE(text.find("two"), std::string::npos) << text;
}

}  // namespace
