// How a page's bytes become the document's text: which charset wins, and that undecodable bytes never
// cost the text around them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/browser/html_page.h"
#include "platform/browser/page_charset.h"
#include "platform/text_decoding.h"

using namespace platform;

namespace {

// Each encoded constant is paired with its UTF-8 form, so a case can feed the one and look for the
// other in the decoded text.
const std::string kCafeLatin1 = "caf\xE9 na\xEFve";   // "café naïve" in Latin-1
const std::string kCafeUtf8 = "café naïve";
const std::string kFileCp1251 = "\xD4\xE0\xE9\xEB \xE7\xE4\xE5\xF1\xFC";  // "Файл здесь" in Windows-1251
const std::string kFileUtf8 = "Файл здесь";

// The head is where a case puts its meta declaration. The body sits alone in one paragraph, so its
// decoded text shows up as one unbroken substring of the page's text.
std::string Page(const std::string& head, const std::string& body) {
  return "<html><head>" + head + "</head><body><p>" + body + "</p></body></html>";
}

// Decoded text is UTF-8, so the replacement character is held as its three UTF-8 bytes and
// compared byte for byte.
constexpr const char* kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD

// ASCII text written in `width`-byte code units, most significant byte first or last.
std::string Wide(std::string_view ascii, int width, bool bigEndian) {
  // Only ASCII widens this way, since each char fills one byte of a unit and the rest stay zero:
  // Wide("ok", 2, true) gives "\0o\0k", and with false it gives "o\0k\0".
  std::string out;
  for (const char c : ascii) {
    std::string unit(static_cast<std::size_t>(width), '\0');
    // Big-endian puts the char in the unit's last byte and little-endian in its first, with width
    // 4 as with width 2.
    unit[bigEndian ? unit.size() - 1 : 0] = c;
    out += unit;
  }
  return out;
}

// Each case gives raw page bytes and a server label. It checks which charset name the decoder
// settled on and that the expected text appears somewhere in its output.
TEST(PageCharsetTest, TheCharsetComesFromTheFirstSourceThatNamesAKnownOne) {
  struct Case {
    std::string bytes;
    // The label as the server would send it; empty means the server named none, and the page or
    // the guess decides.
    std::string transport;
    std::string charset;  // expected
    std::string text;     // expected in the decoded page
    // Printed with a failing check, so a broken case can be told apart in the shared loop.
    const char* why;
  };
  const Case cases[] = {
      {Page("", kFileCp1251), "", "CP1251", kFileUtf8, "Cyrillic without any declaration"},
      {Page("", kCafeLatin1), "", "CP1252", kCafeUtf8, "Latin-1 without any declaration"},
      {Page("", kFileUtf8), "", "UTF-8", kFileUtf8, "valid UTF-8 without any declaration"},
      {Page("", "plain ASCII"), "", "UTF-8", "plain ASCII", "ASCII"},
      {Page("<meta charset=windows-1251>", kFileCp1251), "", "CP1251", kFileUtf8, "<meta charset>"},
      {Page("<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=\"koi8-r\"'>", "\xE6\xC1\xCA\xCC"), "",
       "KOI8-R", "Файл", "<meta http-equiv> in capitals"},
      {Page("<meta charset=iso-8859-1>", "\x93quoted\x94"), "", "CP1252", "“quoted”",
       "a Latin-1 label reads Windows-1252's quotes"},
      {Page("<meta charset=windows-1251>", kCafeLatin1), "ISO-8859-1", "CP1252", kCafeUtf8,
       "the server's charset wins over the page's"},
      {Page("<meta charset=windows-1251>", kFileCp1251), "no-such-charset", "CP1251", kFileUtf8,
       "an unknown server charset gives way to the page's"},
      {Page("<meta charset='cp1251//IGNORE'>", kFileCp1251), "", "CP1251", kFileUtf8,
       "a label that is not a plain name is no charset"},
      {Page("<!-- <meta charset=koi8-r> -->", kFileCp1251), "", "CP1251", kFileUtf8,
       "a declaration in a comment counts for nothing"},
      {Page("<meta charset=utf-16>", kFileUtf8), "", "UTF-8", kFileUtf8, "a <meta> read as ASCII cannot mean UTF-16"},
      {"\xEF\xBB\xBF" + Page("<meta charset=windows-1251>", kFileUtf8), "koi8-r", "UTF-8", kFileUtf8,
       "a byte-order mark wins over everything"},
      {Page("<meta charset=utf-8>", "ok \xE9 \xFF end"), "", "UTF-8", "ok \xEF\xBF\xBD \xEF\xBF\xBD end",
       "declared UTF-8 with bytes that are not: U+FFFD, the rest kept"},
  };
  for (const auto& c : cases) {
    // DecodeHtmlPage returns both the charset it chose and the page converted to UTF-8.
    const auto page = DecodeHtmlPage(c.bytes, c.transport);
    EXPECT_EQ(page.charset, c.charset) << c.why;
    // A substring search, because the decoded text still holds the markup around the body; the
    // whole text is printed on failure.
    EXPECT_NE(page.text.find(c.text), std::string::npos) << c.why << ": " << page.text;
  }
}

// Same shape as the first test, but about which labels count as encodings at all: an unknown one
// is passed over just as if nothing had been named.
TEST(PageCharsetTest, OnlyTheEncodingsAndLabelsBrowsersKnowDecodeAPage) {
  // Text that means markup only to a reader that decodes UTF-7: "<a href=...>" and "<script>".
  const std::string utf7 = "+ADw-a href+AD0-x+AD4- +ADw-script+AD4-";
  struct Case {
    std::string bytes;
    std::string transport;
    std::string charset;  // expected
    std::string text;     // expected in the decoded page
    const char* why;
  };
  const Case cases[] = {
      {Page("", utf7), "utf-7", "UTF-8", utf7, "UTF-7 from the server is no encoding"},
      {Page("<meta charset=utf-7>", utf7), "", "UTF-8", utf7, "nor from the page"},
      {Page("<meta charset=unicode-1-1-utf-7>", utf7), "", "UTF-8", utf7, "nor by another of its names"},
      {Page("<meta charset=utf-7>", kFileCp1251), "UTF-7", "CP1251", kFileUtf8,
       "an unknown label leaves the page to the guess"},
      {Page("<meta charset=utf-7><meta charset=koi8-r>", "\xE6\xC1\xCA\xCC"), "", "KOI8-R", "Файл",
       "the first <meta> with a known label counts"},
      {Page("", "ok"), "utf-32le", "UTF-8", "ok", "UTF-32 is no encoding of the web"},
      {Page("", "ok"), "ucs-2be", "UTF-8", "ok", "nor are iconv's UCS names"},
      {Page("", kFileCp1251), "cp1251//IGNORE", "CP1251", kFileUtf8, "a label is a plain name"},
      {Page("", kFileCp1251), " \tWINDOWS-1251\n", "CP1251", kFileUtf8, "blanks and case do not count"},
      {Page("", kFileCp1251), "x-cp1251", "CP1251", kFileUtf8, "another name of Windows-1251"},
      {Page("", "\x82\xA0\\"), "shift_jis", "CP932", "あ\\", "Shift_JIS keeps the backslash"},
      {Page("", "\xB0\xA1"), "ks_c_5601-1987", "CP949", "가", "Korean"},
      {Page("", "\x81\x30\x81\x30"), "gb2312", "GB18030", "\xC2\x80", "GBK read as GB18030"},
      {Page("", "\x80"), "x-user-defined", "x-user-defined", "\xEF\x9E\x80", "x-user-defined from the server: U+F780"},
      {Page("<meta charset=x-user-defined>", "\x80"), "", "CP1252", "€", "x-user-defined in a <meta>: Windows-1252"},
      {Page("<meta charset=utf-16le>", kFileUtf8), "", "UTF-8", kFileUtf8, "UTF-16 in a <meta> is UTF-8"},
      {Wide(Page("", "ok"), 2, false), "utf-16", "UTF-16LE", Page("", "ok"), "utf-16 from the server is UTF-16LE"},
      {Wide(Page("", "ok"), 2, true), "unicodeFFFE", "UTF-16BE", Page("", "ok"), "as unicodefffe is UTF-16BE"},
      {Wide(Page("", "ok"), 2, false), "csunicode", "UTF-16LE", Page("", "ok"), "and csunicode UTF-16LE"},
      {std::string("\xFF\xFE\0\0", 4) + Wide("ok", 2, false), "", "UTF-16LE", std::string("\0ok", 3),
       "FF FE 00 00 is UTF-16's mark and a U+0000"},
  };
  // Each case decodes the whole page with its server label, then checks the chosen name and looks
  // for the expected text in the result.
  for (const auto& c : cases) {
    const auto page = DecodeHtmlPage(c.bytes, c.transport);
    EXPECT_EQ(page.charset, c.charset) << c.why;
    EXPECT_NE(page.text.find(c.text), std::string::npos) << c.why << ": " << page.text;
  }
}

// Some labels name the "replacement" charset. Under it, the whole non-empty input decodes to a
// single U+FFFD, whether the label came from the server or from a meta declaration.
TEST(PageCharsetTest, ALabelOfAnEncodingThatSmugglesMarkupMakesThePageOneReplacementCharacter) {
  // The body holds an escape byte and then markup; the checks below demand that none of it, the
  // anchor included, survives decoding.
  const std::string body = "\x1B$)C<a href=x>hidden</a>";
  // An empty second member means the label comes only from the page's meta declaration.
  for (const auto& [bytes, transport] : std::initializer_list<std::pair<std::string, std::string>>{
           {Page("", body), "iso-2022-kr"},
           {Page("", body), "ISO-2022-CN-EXT"},
           {Page("<meta charset=hz-gb-2312>", body), ""},
           {Page("<meta http-equiv=content-type content='text/html; charset=csiso2022kr'>", body), ""},
           {Page("", body), "replacement"},
       }) {
    const auto page = DecodeHtmlPage(bytes, transport);
    // The bytes are printed along with the label, since several cases share the same label source.
    EXPECT_EQ(page.charset, "replacement") << transport << bytes;
    EXPECT_EQ(page.text, kReplacementChar) << transport << bytes;
  }
  EXPECT_EQ(DecodeHtmlPage("", "iso-2022-kr").text, "");  // nothing stays nothing
}

// DecodeText is called directly here, with no page and no guessing, so the named charset is the
// one applied.
TEST(PageCharsetTest, AnUndecodableUnitOfAWideCharsetCostsOnlyThatUnit) {
  // The unit is skipped whole, whatever name and case the charset is given by; a byte would put every
  // later unit out of step, and the link after it would be lost.
  const std::string link = " http://quarvel.test/files/abc12 ";
  struct Case {
    std::string charset;
    int width;
    bool bigEndian;
    // Exactly one code unit of the case's width, so the bytes after it stay aligned to unit
    // boundaries.
    std::string bad;  // one undecodable unit
  };
  const Case cases[] = {
      {"utf-16be", 2, true, std::string("\xDC\x00", 2)},  // a lone low surrogate
      {"UTF-16BE", 2, true, std::string("\xD8\x00", 2)},  // a high one without its low
      {"utf-16le", 2, false, std::string("\x00\xDC", 2)},
      {"ucs-2be", 2, true, std::string("\xDC\x00", 2)},
      {"UCS-2LE", 2, false, std::string("\x00\xD8", 2)},
      {"utf-32le", 4, false, std::string("\x00\x00\x11\x00", 4)},  // above U+10FFFF
      {"Utf-32BE", 4, true, std::string("\x00\x11\x00\x00", 4)},
      {"ucs-4le", 4, false, std::string("\x00\xD8\x00\x00", 4)},  // a surrogate
  };
  for (const auto& c : cases) {
    // For utf-16be this is 12 bytes of "before", the 2-byte bad unit, then two bytes per character
    // of the link.
    const std::string bytes = Wide("before", c.width, c.bigEndian) + c.bad + Wide(link, c.width, c.bigEndian);
    const auto decoded = DecodeText(bytes, c.charset);
    // A single undecodable unit must not raise the warning flag; it is answered by one U+FFFD
    // alone.
    EXPECT_FALSE(decoded.warning) << c.charset;
    EXPECT_EQ(decoded.text, "before" + std::string(kReplacementChar) + link) << c.charset;
  }
  // With a byte-order mark the converter reads first.
  for (const auto& [charset, mark, bigEndian] :
       {std::tuple{"UTF-16", std::string("\xFF\xFE"), false}, std::tuple{"utf-16", std::string("\xFE\xFF"), true}}) {
    // The charset names no byte order, so the mark alone decides it: FF FE reads little-endian and
    // FE FF big-endian. The mark itself must not reach the text.
    const std::string bytes = mark + Wide("before", 2, bigEndian) +
                              (bigEndian ? std::string("\xDC\x00", 2) : std::string("\x00\xDC", 2)) +
                              Wide(link, 2, bigEndian);
    // The expectation is the same as in the loop above: one replacement for the bad unit, and the
    // link kept whole after it.
    EXPECT_EQ(DecodeText(bytes, charset).text, "before" + std::string(kReplacementChar) + link) << charset << bigEndian;
  }
}

TEST(PageCharsetTest, AServerCharsetOfUtf16KeepsTheLinkAfterABadUnit) {
  // The page's bytes in UTF-16BE as the server names it, a lone surrogate just before a link.
  const std::string page = Wide("<html><body><p>x", 2, true) + std::string("\xDC\x00", 2) +
                           Wide(" http://quarvel.test/files/abc12 </p></body></html>", 2, true);
  // The third argument is the server's charset; the second is the page's address.
  auto doc = ParseHtmlDocument(page, "http://example.test/", "utf-16be");
  // An exact match on the body's text, so any lost or shifted unit after the surrogate would fail
  // it.
  EXPECT_EQ(doc->Body()->InnerText(), "x" + std::string(kReplacementChar) + " http://quarvel.test/files/abc12 ");
}

TEST(PageCharsetTest, ContentTypeAndMetaDeclarationsAreRead) {
  EXPECT_EQ(CharsetFromContentType("text/html; charset=windows-1251"), "windows-1251");
  // The parameter name matches in any case, surrounding quotes are stripped, and later parameters
  // are ignored.
  EXPECT_EQ(CharsetFromContentType("text/html;CharSet=\"UTF-8\" ; q=1"), "UTF-8");
  EXPECT_EQ(CharsetFromContentType("text/html"), "");
  // A parameter other than charset yields the same empty result as no parameter at all.
  EXPECT_EQ(CharsetFromContentType("text/html; format=flowed"), "");
  // A meta with name and content is not a declaration even though its content holds a charset, so
  // the later meta charset wins, with its quotes and self-closing slash removed.
  EXPECT_EQ(MetaCharset("<html><head><meta name=x content='a; charset=koi8-r'><meta charset='cp1251'/>"), "cp1251");
  // The tag name must be exactly meta; a longer name that starts with it counts for nothing.
  EXPECT_EQ(MetaCharset("<metadata charset=koi8-r>"), "");
  // MetaCharset scans only a bounded prefix of the page, and the padding pushes the label past
  // that prefix.
  EXPECT_EQ(MetaCharset("<meta charset=" + std::string(5000, ' ') + "koi8-r>"), "");  // beyond the head's reach
}

// The document is built from text that is already decoded, so the meta label must not be applied a
// second time.
TEST(PageCharsetTest, TheDocumentHoldsTheDecodedTextAndIgnoresTheDeclarationThen) {
  // The page names Windows-1251; the parser must not apply it a second time to the UTF-8 it is given.
  auto doc = ParseHtmlDocument(Page("<meta charset=windows-1251>", kFileCp1251), "http://example.test/");
  // The first child of the body is the paragraph that Page wraps around its body argument.
  auto p = doc->Body().As<IHTMLDOMNode>()->ChildNodes().at(0).As<IHTMLElement>();
  EXPECT_EQ(p->InnerText(), kFileUtf8);
  // Here the charset comes only from the server argument, since the page carries no meta
  // declaration.
  auto fromServer = ParseHtmlDocument(Page("", kCafeLatin1), "http://example.test/", "iso-8859-1");
  EXPECT_EQ(fromServer->Body()->InnerText(), kCafeUtf8);
}

TEST(PageCharsetTest, AnUndecodableByteCostsOnlyItselfNotTheRestOfThePage) {
  // 0x98 is no character of Windows-1251: libxml2's own decoder would stop the parse there.
  auto doc = ParseHtmlDocument(Page("<meta charset=windows-1251>", "\xD4\x98\xE0 one</p><p>two"),
                               "http://example.test/");
  // The body text is read after the whole parse, so both paragraphs must be present in it.
  const std::string text = doc->Body()->InnerText();
  // The undecodable byte becomes exactly one U+FFFD, between the characters decoded on either side
  // of it.
  EXPECT_NE(text.find("Ф\xEF\xBF\xBD" "а one"), std::string::npos) << text;
  // Text from a later paragraph shows that the parse ran on past the bad byte.
  EXPECT_NE(text.find("two"), std::string::npos) << text;
}

}  // namespace
