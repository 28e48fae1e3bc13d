// What the HTML parser is given of a page: the bounds on attributes and nesting that keep its work linear,
// held against libxml2's own reading of the same text, and the NUL and </body> that would cost links.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/browser/html_page.h"
#include "platform/html/parser_input.h"

using namespace platform;
using platform::html::kMaxElementAttributes;
using platform::html::kMaxOpenElements;
using platform::html::PrepareParserInput;

namespace {

std::string Repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// libxml2's tree of `text`, parsed with the options the document layer uses.
struct TTree {
  explicit TTree(const std::string& text)
      : doc(htmlReadMemory(text.data(), static_cast<int>(text.size()), "http://example.test/", "UTF-8",
                           HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                               HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE)) {}
  ~TTree() { xmlFreeDoc(doc); }
  TTree(const TTree&) = delete;
  TTree& operator=(const TTree&) = delete;
  // The most elements one inside another.
  std::size_t Depth() const {
    std::size_t deepest = 0;
    std::vector<std::pair<const xmlNode*, std::size_t>> stack;
    if (const xmlNode* root = xmlDocGetRootElement(doc)) stack.push_back({root, 1});
    while (!stack.empty()) {
      const auto [node, depth] = stack.back();
      stack.pop_back();
      deepest = std::max(deepest, depth);
      for (const xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) stack.push_back({c, depth + 1});
    }
    return deepest;
  }
  xmlDoc* doc;
};

std::string Page(const std::string& body) {
  return "<html><head><title>t</title></head><body>" + body + "</body></html>";
}

TEST(ParserInputTest, NestingStopsAtTheBoundAndOnlyWhereThePageWouldGoDeeper) {
  // Each unit nests deeper in libxml2's reading; past the bound the parser must still be within it, and
  // not far below it (elements are closed early only where they would go deeper).
  const char* units[] = {"<div>",
                         "<b>",
                         "<i><div>",
                         "<dd>",
                         "<a href=x><b>",
                         "<table><tr><td>",
                         "<span><p>",
                         "<li><ul>",
                         "<font>x",
                         "<div><span>x</div><div>",
                         "<font><div>x</font></div>"};
  for (const char* unit : units) {
    const std::string page = Page(Repeat(unit, 1000) + "<a href='http://quarvel.test/files/deep1'>d</a> tail");
    const std::string prepared = PrepareParserInput(page);
    const std::size_t depth = TTree(prepared).Depth();
    EXPECT_LE(depth, kMaxOpenElements + 4) << unit;
    EXPECT_GE(depth, kMaxOpenElements - 4) << unit;
    // The link past the bound is still an anchor, with its text.
    auto doc = ParseHtmlDocument(page, "http://example.test/");
    const std::string text = doc->Body()->InnerText();
    EXPECT_NE(text.find("d tail"), std::string::npos) << unit;
    EXPECT_NE(doc->Body()->InnerHTML().find("<a href=\"http://quarvel.test/files/deep1\">d</a>"), std::string::npos)
        << unit;
  }

  // Sloppy as pages are, libxml2 keeps each of these shallow; the text must stay exactly as written.
  const char* shallow[] = {
      "<div><p>text</div>",
      "<ul><li>a<li>b</ul>",
      "<table><tr><td>x<td>y<tr><th>z</table>",
      "<p>a<p>b",
      "<b><i>x</b></i>",
      "<div><span>x</div>",
      "<dl><dt>a<dd>b</dl>",
      "<select><option>a<option>b</select>",
      "<a href=x>a<a href=y>b</a>",
      "<form><input name=a><form></form>",
      "<script>var s = '<div><div>';</script>",
      "<style>p { } </STYLE>",
      "<!-- <div><div> -->",
      "<?pi <div>?>",
      "<br><img src=x><hr/><div/>",
      "<td><b>x</td>",
      "<h1>x<p>y</h1>",
      "<table><tbody><tr><td>x</tbody><tbody><tr><td>y</table>",
      "<div title='a>b'><div x=\"<div>\">c</div></div>",
  };
  for (const char* unit : shallow) {
    // (Without </body></html>: the end of the body is always taken out, see below.)
    const std::string page = "<html><head><title>t</title></head><body>" + Repeat(unit, 600);
    EXPECT_LT(TTree(page).Depth(), std::size_t{20}) << unit;
    EXPECT_TRUE(PrepareParserInput(page) == page) << unit;  // not the pages themselves: they are long
  }
}

TEST(ParserInputTest, EndTagsUnderADeepNestLookThroughNoMoreThanTheBound) {
  // The shape whose end tags each search every open element: it must come out within the bound.
  const std::string page = Page("<i>" + Repeat("<div>", 5000) + Repeat("</i>", 5000) + "<p>end</p>");
  EXPECT_LE(TTree(PrepareParserInput(page)).Depth(), kMaxOpenElements + 4);
  auto doc = ParseHtmlDocument(page, "http://example.test/");
  EXPECT_NE(doc->Body()->InnerText().find("end"), std::string::npos);
}

TEST(ParserInputTest, AnElementKeepsItsFirstAttributesAndItsAddressWherever) {
  struct Case {
    std::string attributes;
    std::string href;  // the anchor's address as the document gives it
    bool firstKept, boundKept, pastBoundKept;
    const char* why;
  };
  std::string many;
  for (std::size_t i = 0; i < 3 * kMaxElementAttributes; ++i)
    many += " a" + std::to_string(i) + "='v" + std::to_string(i) + "'";
  const Case cases[] = {
      {many + " href='http://quarvel.test/files/last1'", "http://quarvel.test/files/last1", true, true, false,
       "the address past the bound"},
      {" href='http://quarvel.test/files/first1'" + many + " href='http://quarvel.test/files/second2'",
       "http://quarvel.test/files/first1", true, false, false,
       "the first address counts, as libxml2 takes it (and is one of the first attributes)"},
      {many + " HREF=\"http://quarvel.test/files/up1\" href=x", "http://quarvel.test/files/up1", true, true, false,
       "an address in capitals, the first of two"},
      {Repeat(" a", 100000) + " href=http://quarvel.test/files/rep1", "http://quarvel.test/files/rep1", false, false,
       false, "one attribute repeated"},
  };
  for (const auto& c : cases) {
    auto doc = ParseHtmlDocument(Page("<a" + c.attributes + ">x</a>"), "http://example.test/");
    auto anchors = doc.As<IHtmlDocumentHost>()->FindElements([](IHTMLElement& e) { return e.TagName() == "A"; });
    ASSERT_EQ(anchors.size(), 1u) << c.why;
    EXPECT_EQ(anchors[0].As<IHTMLAnchorElement>()->Href(), c.href) << c.why;
    const auto has = [&](std::size_t i) {
      return !anchors[0]->GetAttribute("a" + std::to_string(i), 0).IsEmptyOrNull();
    };
    EXPECT_EQ(has(0), c.firstKept) << c.why;
    EXPECT_EQ(has(kMaxElementAttributes - 1), c.boundKept) << c.why;
    EXPECT_EQ(has(kMaxElementAttributes), c.pastBoundKept) << c.why;
    EXPECT_EQ(has(2 * kMaxElementAttributes), c.pastBoundKept) << c.why;
  }
  // Every attribute the page scanner reads stays wherever it stands, in any case, the first of its name
  // counting, on anchors, on the spans a click lands on and on the body; past the bound nothing else stays.
  for (const std::string name : {"brenmorReferrer", "BRENMORLINKPROCESSED", "class", "qvlistidx"}) {
    const std::string attributes = many + " " + name + "='past' " + name + "='again' zz='z'";
    struct Element {
      std::string page, tagName;
    };
    const Element elements[] = {{Page("<a" + attributes + ">x</a>"), "A"},
                                {Page("<span" + attributes + ">x</span>"), "SPAN"},
                                {"<html><body" + attributes + "><p>x</p></body></html>", "BODY"}};
    for (const auto& e : elements) {
      auto doc = ParseHtmlDocument(e.page, "http://example.test/");
      auto found = doc.As<IHtmlDocumentHost>()->FindElements(
          [&](IHTMLElement& element) { return element.TagName() == e.tagName; });
      ASSERT_EQ(found.size(), 1u) << name << " " << e.tagName;
      EXPECT_EQ(found[0]->GetAttribute(name, 0).ToText(), "past") << name << " " << e.tagName;
      EXPECT_TRUE(found[0]->GetAttribute("zz", 0).IsEmptyOrNull()) << name << " " << e.tagName;
      EXPECT_TRUE(found[0]->GetAttribute("a" + std::to_string(kMaxElementAttributes), 0).IsEmptyOrNull());
    }
  }
  // Within the bound nothing is touched.
  const std::string within = "<p><a" + Repeat(" b", static_cast<int>(kMaxElementAttributes) - 1) + " href=x>y</a>";
  EXPECT_TRUE(PrepareParserInput(within) == within);
}

TEST(ParserInputTest, NeitherANulNorTheEndOfTheBodyCostsTheLinksAfterThem) {
  const std::string link = "<a href='http://quarvel.test/files/after1'>after</a> quarvel.test/files/text2";
  const std::string pages[] = {
      Page(std::string("<p>x</p>\0", 9) + link),
      Page(std::string("<p><b>\0</b>", 11) + link),
      Page(std::string("<div title='a\0b'>t</div>", 24) + link),
      "<html><body><p>x</p></body>" + link + "</html>",
      "<html><body><p>x</p></body></html>" + link,
      "<html><body><p>x</p></BODY ></HTML>" + link,
  };
  for (const auto& page : pages) {
    auto doc = ParseHtmlDocument(page, "http://example.test/");
    const std::string html = doc->Body()->InnerHTML();
    EXPECT_NE(html.find("<a href=\"http://quarvel.test/files/after1\">after</a> quarvel.test/files/text2"),
              std::string::npos)
        << html;
  }
}

}  // namespace
