// What the HTML parser is given of a page: the bounds on attributes, nesting and names that keep its work
// linear, and the end tags it would search for in vain, held against libxml2's own reading of the same
// text; the NUL, </body> and tags cut by the page's end that would cost or fake links.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/browser/html_page.h"
#include "platform/html/parser_input.h"

using namespace platform;
using platform::html::kMaxElementAttributes;
using platform::html::kMaxOpenElements;
using platform::html::kMaxPageNames;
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
  // The tree as libxml2 writes it out.
  std::string Written() const {
    xmlChar* text = nullptr;
    int size = 0;
    htmlDocDumpMemoryFormat(doc, &text, &size, 0);
    std::string written(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
    xmlFree(text);
    return written;
  }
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

// The addresses of the document's anchors, in order, and its body's text.
struct TRead {
  std::vector<std::string> anchors;
  std::string text;
};
TRead Read(const std::string& page) {
  auto doc = ParseHtmlDocument(page, "http://example.test/");
  TRead read;
  for (const auto& anchor :
       doc.As<IHtmlDocumentHost>()->FindElements([](IHTMLElement& e) { return e.TagName() == "A"; }))
    read.anchors.push_back(anchor.As<IHTMLAnchorElement>()->Href());
  read.text = doc->Body()->InnerText();
  return read;
}

// The most attributes one element keeps in libxml2's tree of `text`.
std::size_t MostAttributes(const std::string& text) {
  TTree tree(text);
  std::size_t most = 0;
  std::vector<const xmlNode*> stack;
  if (const xmlNode* root = xmlDocGetRootElement(tree.doc)) stack.push_back(root);
  while (!stack.empty()) {
    const xmlNode* node = stack.back();
    stack.pop_back();
    std::size_t attributes = 0;
    for (const xmlAttr* a = node->properties; a; a = a->next) ++attributes;
    most = std::max(most, attributes);
    for (const xmlNode* c = node->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
  }
  return most;
}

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

  // Sloppy as pages are, libxml2 keeps each of these shallow; it must build the same tree of them.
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
      "<!-- a -- <div> --!>",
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
    EXPECT_TRUE(TTree(PrepareParserInput(page)).Written() == TTree(page).Written()) << unit;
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

TEST(ParserInputTest, EachFormOfCommentKeepsWhatABrowserKeepsAfterIt) {
  // "a", the form, then "b" and a link: what the document holds after each form, as libxml2 builds it
  // from the prepared text and as a browser reads the same bytes.
  const std::string after = "http://quarvel.test/files/after1";
  const std::string inside = "http://quarvel.test/files/inside1";
  const std::vector<std::string> none, afterOnly{after}, both{inside, after};
  struct Case {
    std::string form;
    std::vector<std::string> anchors;
    std::string text;  // the body's
    const char* why;
  };
  const Case cases[] = {
      {"<!-- x -->", afterOnly, "abc", "a comment"},
      {"<!-- x --!>", afterOnly, "abc", "a comment ended by --!>, as libxml2 and browsers end one"},
      {"<!-->", afterOnly, "abc", "an empty comment, ended at once"},
      {"<!--->", afterOnly, "abc", "an empty comment of one dash, ended at once"},
      {"<!---->", afterOnly, "abc", "an empty comment"},
      {"<!-- x -- y -->", afterOnly, "abc", "-- inside a comment ends nothing"},
      {"<!-- x -- >", none, "a", "-- > ends nothing: the comment runs to the end"},
      {"<!--!>", none, "a", "!> right after <!-- ends nothing"},
      {"<!-- never closed", none, "a", "a comment never closed hides the rest"},
      {"<!x>", afterOnly, "abc", "a markup declaration of no known kind is a comment"},
      {"<![CDATA[ x ]]>", afterOnly, "abc", "CDATA outside SVG and MathML is a comment to its first >"},
      {"<![CDATA[ <a href='" + inside + "'> ]]>", afterOnly, "a ]]>bc", "the comment ends at the first >"},
      {"<!DOCTYPE html>", afterOnly, "abc", "a document type declaration in the body"},
      {"<!DOCTYPE x PUBLIC \"a> <a href='" + inside + "'>z</a>", both, "a zbc",
       "a declaration ends at its first >, inside a quote too"},
      {"<?x y>", afterOnly, "abc", "a processing instruction is a comment to its first >"},
      {"<? <a href='" + inside + "'>", afterOnly, "abc", "one without a name too"},
      {"<?\xC3\xA9 y>", afterOnly, "abc", "one with a name libxml2 reads"},
      {"</3 <a href='" + inside + "'>", afterOnly, "abc", "</ and no letter begins a comment"},
      {"</>", afterOnly, "abc", "</> is nothing"},
  };
  for (const auto& c : cases) {
    const auto read = Read(Page("<p>a" + c.form + "b<a href='" + after + "'>c</a></p>"));
    EXPECT_EQ(read.anchors, c.anchors) << c.why;
    EXPECT_EQ(read.text, c.text) << c.why;
  }
}

TEST(ParserInputTest, NoCommentDeclarationOrScriptLetsAPageStepAroundTheBounds) {
  // Each prefix ends, to a browser, before an element of many attributes and a deep nest under end tags
  // of nothing open; whatever the prefix, libxml2 must get them within the bounds.
  std::string attributes;
  for (std::size_t i = 0; i < 3 * kMaxElementAttributes; ++i) attributes += " a" + std::to_string(i) + "=1";
  std::string pieces;  // one name libxml2 would read as hundreds of attributes, 100 characters at a time
  for (std::size_t i = 0; i < 3 * kMaxElementAttributes; ++i) {
    std::string piece = "p" + std::to_string(i);
    piece.resize(100, 'x');
    pieces += piece;
  }
  const std::string shapes[] = {
      "<a" + attributes + " href='http://quarvel.test/files/x1'>x</a>",
      "<a " + pieces + " href='http://quarvel.test/files/x1'>x</a>",
      "<b" + pieces + ">x</b>",
      Repeat("<div>", 1000) + Repeat("</span>", 1000),
      // Closed at once past the bound, an element's last attribute must not take its " /" for a value.
      Repeat("<div y=>", 1000) + Repeat("</span>", 1000),
      Repeat("<div y= >", 1000) + Repeat("</span>", 1000),
      Repeat("<div y=\n>", 1000) + Repeat("</span>", 1000),
      Repeat("<div y = >", 1000) + Repeat("</span>", 1000),
      Repeat("<div Y=\t>", 1000) + Repeat("</span>", 1000),
  };
  const std::string prefixes[] = {
      "",
      "<!-- x --!>",
      "<!-->",
      "<!--->",
      "<!x>",
      "<![CDATA[ x ]]>",
      "<?x y>",
      "<?\xC3\xA9 <script>",  // a processing instruction to libxml2, over a script's start tag
      "<!DOCTYPE x PUBLIC \"a> <style> \">",
      "</p title=\"> <script> \">",
      "</3 <script>",
      "</p title=\">",  // to a browser, the rest of the page is in this end tag
      "<script/></script>",
      "<script>x</scriptx><!-- </script> --></script>",
      "<script><!--<script></script>--></script>",
      "<style>x</styles></style>",
      "<title></title>",
      "<textarea></textarea>",
  };
  for (const auto& shape : shapes) {
    for (const auto& prefix : prefixes) {
      const std::string prepared = PrepareParserInput(Page(prefix + shape));
      EXPECT_LE(MostAttributes(prepared), kMaxElementAttributes + std::size(platform::html::kScannedAttributes))
          << prefix << shape.substr(0, 40);
      EXPECT_LE(TTree(prepared).Depth(), kMaxOpenElements + 4) << prefix << shape.substr(0, 40);
    }
  }
}

TEST(ParserInputTest, AFrameElementThatSaysItClosesItselfKeepsWhatFollowsInTheBody) {
  // A browser opens <html/>, <head/> and <body/> as if they did not say so; libxml2 would close each at
  // once and put what follows outside the body, where the page scanner never looks.
  const std::string link = "<a href='http://quarvel.test/files/in1'>in</a>";
  for (const std::string page : {"<html/><head/><body/><p>" + link + "</p>", "<html><head/><body/>" + link,
                                 "<html><body><p>x</p><body/>" + link + "</body></html>",
                                 "<html><body><p>x</p><html/>" + link + "</body></html>"}) {
    auto doc = ParseHtmlDocument(page, "http://example.test/");
    EXPECT_NE(doc->Body()->InnerHTML().find("<a href=\"http://quarvel.test/files/in1\">in</a>"), std::string::npos)
        << page;
  }
}

TEST(ParserInputTest, WhereLibxml2WouldReadBytesOtherwiseItReadsThemAsABrowserDoes) {
  const std::string link = "http://quarvel.test/files/shown1";
  const std::string hidden = "http://quarvel.test/files/hidden1";
  const std::string name100(100, 'x');
  struct Case {
    std::string body;
    std::vector<std::string> anchors;
    const char* why;
  };
  const Case cases[] = {
      {"<a " + name100 + "href='" + hidden + "' href='" + link + "'>x</a>",
       {link},
       "an attribute name longer than libxml2 reads is one name, not two"},
      {"<a " + name100 + "xhref='" + hidden + "'>x</a>", {""}, "a long name is not the address"},
      {"<script/><a href='" + hidden + "'>x</a></script><a href='" + link + "'>y</a>",
       {link},
       "a script that says it closes itself runs to its end tag"},
      {"<style/><a href='" + hidden + "'>x</a></style><a href='" + link + "'>y</a>", {link}, "so does a style sheet"},
      {"<script><!--<script></script><a href='" + hidden + "'>x</a>--></script><a href='" + link + "'>y</a>",
       {link},
       "a script inside a script's comment ends at the second </script>"},
      {"<script>x</SCRIPTX><a href='" + hidden + "'>x</a></script ><a href='" + link + "'>y</a>",
       {link},
       "only </script itself ends a script"},
      {"<p>x</p title='>' <a href='" + hidden + "'>y</p><a href='" + link + "'>z</a>",
       {link},
       "an end tag's quoted value holds its >"},
      {"<a/href='" + link + "'>x</a>", {link}, "a slash parts attributes"},
      {"<a\fhref='" + link + "'>x</a>", {link}, "so does a form feed"},
      {"<a title=t\fhref='" + link + "'>x</a>", {link}, "a form feed ends a value"},
      {"<a\"x href='" + hidden + "'>x</a\"x>", {}, "a\"x is not an anchor"},
      {"<a !x='>' href='" + link + "'>x</a>", {link}, "a value after a name libxml2 does not read holds its >"},
      {"x<</body>a href='" + hidden + "'>y", {}, "what an end of the body left out stood between stays text"},
      {"x<</>a href='" + hidden + "'>y", {}, "so does what </> stood between"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(Page(c.body)).anchors, c.anchors) << c.why;
}

TEST(ParserInputTest, WhatABrowserReadsAsAnElementsTextHoldsNoMarkup) {
  // A text area, a title, an iframe and the like hold text up to their own end tag in a browser (plaintext
  // to the end of the page); libxml2 reads markup there. Their text comes out as the browser shows it:
  // character references read in a text area and a title, kept as they stand in the others.
  const std::string link = "http://quarvel.test/files/shown1";
  const std::string hidden = "<a href='http://quarvel.test/files/hidden1'>x</a>";
  const std::string after = "<a href='" + link + "'>y</a>";
  struct Case {
    std::string body;
    std::vector<std::string> anchors;
    std::string text;  // the body's text, blanks and all
  };
  const Case cases[] = {
      {"<textarea>" + hidden + " &amp;</textarea>" + after, {link}, hidden + " &y"},
      {"<TEXTAREA/>" + hidden + "</textarea >" + after, {link}, hidden + "y"},
      {"<textarea><!--</textarea>" + after + "-->", {link}, "<!--y-->"},
      {"<title>" + hidden + "</title>" + after, {link}, hidden + "y"},
      {"<xmp>" + hidden + " &amp;</xmp>" + after, {link}, hidden + " &amp;y"},
      {"<iframe>" + hidden + "</iframe>" + after, {link}, hidden + "y"},
      {"<noembed>" + hidden + "</noembed>" + after, {link}, hidden + "y"},
      {"<noframes>" + hidden + "</noframes>" + after, {link}, hidden + "y"},
      // Never closed, they hold the rest of the page, its own end tags too.
      {"<textarea>" + hidden + "</textareax>" + hidden, {}, hidden + "</textareax>" + hidden + "</body></html>"},
      {"<plaintext>" + hidden + "</plaintext>" + hidden, {}, hidden + "</plaintext>" + hidden + "</body></html>"},
  };
  for (const auto& c : cases) {
    const TRead read = Read(Page(c.body));
    EXPECT_EQ(read.anchors, c.anchors) << c.body;
    EXPECT_EQ(read.text, c.text) << c.body;
  }
}

}  // namespace

namespace {

// How many distinct names libxml2 looked up while it read `text`: its dictionary, which stops growing.
std::size_t NamesLookedUp(const std::string& text) {
  htmlParserCtxtPtr parser = htmlNewParserCtxt();
  xmlDoc* doc = htmlCtxtReadMemory(parser, text.data(), static_cast<int>(text.size()), "http://example.test/", "UTF-8",
                                   HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                       HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE);
  const std::size_t names = static_cast<std::size_t>(xmlDictSize(parser->dict));
  xmlFreeDoc(doc);
  htmlFreeParserCtxt(parser);
  return names;
}

// libxml2's tree of `text` written out with each element whose name libxml2 does not know as "?", its
// attributes left out: the shape the page's names do not change.
std::string Shape(const std::string& text) {
  TTree tree(text);
  std::string shape;
  struct TStep {
    const xmlNode* node;
    bool closing;
  };
  std::vector<TStep> steps;
  for (const xmlNode* c = tree.doc->last; c; c = c->prev) steps.push_back({c, false});
  while (!steps.empty()) {
    const auto [node, closing] = steps.back();
    steps.pop_back();
    if (node->type != XML_ELEMENT_NODE) {
      if (node->type == XML_TEXT_NODE) shape += reinterpret_cast<const char*>(node->content);
      continue;
    }
    const char* name = htmlTagLookup(node->name) ? reinterpret_cast<const char*>(node->name) : "?";
    shape += std::string(closing ? "</" : "<") + name + ">";
    if (closing) continue;
    steps.push_back({node, true});
    for (const xmlNode* c = node->last; c; c = c->prev) steps.push_back({c, false});
  }
  return shape;
}

}  // namespace

TEST(ParserInputTest, EndTagsLibxml2WouldPassOverAreLeftOutAndItBuildsTheSameTree) {
  struct Case {
    std::string page;
    std::string leftOut;  // an end tag the prepared text no longer holds, or nothing
    const char* why;
  };
  std::string fonts = "<b><table>" + Repeat("<font>", 253);
  const Case cases[] = {
      {Page(fonts + Repeat("</b>", 2000) + "x"), "</b>", "an end tag held back by a table above its element"},
      {Page(Repeat("<div>", 200) + Repeat("</span>", 2000) + "x"), "</span>", "end tags of nothing open"},
      {Page("<i>" + Repeat("<div>", 200) + Repeat("</i>", 2000) + "x"), "</i>", "held back by divisions"},
      {Page("<table><tr><td><b>x</td></b>y</table>"), "</b>", "held back by the cell, after it closed"},
      {"<html>text<b>x</b></p>q</p>z", "", "the first </p> closes the paragraph libxml2 made for the text"},
      {"<html><head><title>t</title></head></head>x", "", "a second </head>, after the head's end"},
      {"<html><body><head><head></head></head></head>x<p>y</p>", "", "ignored head tags each take an end tag"},
      {"<html><head><html></head><title>t</title></head><meta name=m>x", "", "so does an ignored html tag"},
      {Page("<div>a</div>   </zz>b"), "</zz>", "blanks before a left-out end tag stay apart from the text"},
      {Page("<div>a</div>   </zz></yy><p>b"), "</zz>", "and so do they before markup"},
      {"</zz>" + std::string(1000, ' ') + "x</yy>", "</yy>", "the first content of all stays, with nothing open"},
      {Page("<p>a<p.x>b</p>c</p.x>d</p>"), "", "a name read up to its '.' closes the paragraph"},
      {Page("<ul><li>a<li>b</ul></li>c"), "</li>", "an end tag of an element closed by its neighbour"},
      {Page("<frameset><b>x</frameset></b>y"), "", "a body libxml2 opens inside a frame set"},
  };
  for (const auto& c : cases) {
    const std::string prepared = PrepareParserInput(c.page);
    EXPECT_TRUE(TTree(prepared).Written() == TTree(c.page).Written()) << c.why;
    if (!c.leftOut.empty()) EXPECT_EQ(prepared.find(c.leftOut), std::string::npos) << c.why;
  }
}

TEST(ParserInputTest, TagSoupWithinTheBoundsGivesLibxml2TheSameTree) {
  // Pages of random tags, end tags, text, blanks and references, all of them read by libxml2 as by a
  // browser and within every bound: whatever the parser input leaves out, libxml2 builds the same tree.
  const std::vector<std::string> names = {
      "p",     "div",   "b",       "i",       "a",         "span",       "table",    "tr",      "td",
      "th",    "tbody", "thead",   "li",      "ul",        "ol",         "dl",       "dt",      "dd",
      "font",  "h1",    "form",    "select",  "option",    "em",         "e1",       "e2",      "x.y",
      "p.q",   "li.z",  "head",    "body",    "html",      "noscript",   "frameset", "frame",   "meta",
      "link",  "base",  "br",      "img",     "hr",        "input",      "caption",  "col",     "colgroup",
      "tfoot", "pre",   "listing", "u",       "object",    "button",     "label",    "address", "blockquote",
      "menu",  "map",   "area",    "section", "x-element", "p.x-element"};
  const std::string blanks(999, ' '), moreBlanks(1000, ' ');  // libxml2 reads blanks 1000 at a time
  const std::vector<std::string> texts = {"x",   " ",   "  \n ", "&amp;", "&nope;", "&e1 ", "&#65;",
                                          "< x", "<3 ", "a< ",   "& ",    "text ",  blanks, moreBlanks};
  std::mt19937 random(43);
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  for (int run = 0; run < 3000; ++run) {
    std::string page;
    for (std::size_t piece = pick(40); piece > 0; --piece) {
      const std::string& name = names[pick(names.size())];
      const std::size_t kind = pick(10);
      if (kind < 4) {
        const bool frame = name == "html" || name == "head" || name == "body";
        page += "<" + name + (pick(3) == 0 ? " a=\"v\"" : "") + (pick(8) == 0 && !frame ? "/>" : ">");
      } else if (kind < 7) {
        if (name != "body" && name != "html") page += "</" + name + ">";
      } else if (kind < 9) {
        page += texts[pick(texts.size())];
      } else {
        page += pick(2) ? "<!-- c -->" : "<style>s</style>";
      }
    }
    const std::string prepared = PrepareParserInput(page);
    if (prepared.empty()) continue;  // a page of end tags only: no document either way
    // (A tag left out after a '<' of the text leaves an empty comment in its place.)
    std::string written = TTree(prepared).Written();
    for (std::size_t at; (at = written.find("<!---->")) != std::string::npos;) written.erase(at, 7);
    ASSERT_EQ(written, TTree(page).Written()) << page << "\nprepared as\n" << prepared;
  }
}

TEST(ParserInputTest, PastThePagesShareOfNamesLibxml2LooksUpFewNamesAndBuildsTheSameShape) {
  // Each shape, repeated with three times as many distinct names as the page's share; every unit keeps
  // the nesting shallow, so that nothing but the names may differ.
  const int count = 3 * static_cast<int>(kMaxPageNames);
  const auto each = [&](const std::function<std::string(const std::string&)>& unit) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit(std::to_string(i));
    return out;
  };
  const std::string link = "<a href='http://quarvel.test/files/after1'>after</a>";
  struct Case {
    std::string body;
    const char* why;
  };
  const Case cases[] = {
      {each([](auto n) { return "<b><e" + n + ">x</b>"; }), "elements of distinct names"},
      {each([](auto n) { return "<b><E" + n + ">x</b>"; }), "in capitals"},
      {each([](auto n) { return "<b><e-" + n + "-x>x</b>"; }), "with dashes"},
      {each([](auto n) { return "<b><a:b" + n + ">x</b>"; }), "with a prefix"},
      {each([](auto n) { return "<b><e" + n + "/>x</b>"; }), "that say they close themselves"},
      {each([](auto n) { return "<e" + n + ">x</e" + n + ">"; }), "each closed by its end tag"},
      {each([](auto n) { return "<e" + n + "><f" + n + ">x</e" + n + ">y"; }), "each closed with one inside it"},
      {each([](auto n) { return "<p>a<p." + n + ">x</p." + n + ">"; }), "read up to a '.' as a paragraph"},
      {each([](auto n) { return "</e" + n + ">"; }), "end tags of nothing open"},
      {each([](auto n) { return "</e" + n + " x=1>"; }), "with attributes"},
      {each([](auto n) { return "<i x" + n + "=1>x</i>"; }), "attributes of distinct names"},
      {each([](auto n) { return "<i x" + n + ">x</i>"; }), "without values"},
      {each([](auto n) { return "<i x" + n + "=1 y=2 y=3>x</i>"; }), "beside a repeated one"},
      {each([](auto n) { return "&e" + n + ";"; }), "references of distinct names"},
      {each([](auto n) { return "&e" + n + " "; }), "without their ';'"},
      {each([](auto n) { return "<i title='&e" + n + ";'>x</i>"; }), "in attribute values"},
      {"<textarea>" + each([](auto n) { return "&e" + n + ";"; }) + "</textarea>", "in a text area"},
      {each([](auto n) { return "<_" + n + ">"; }), "a '<' that libxml2 reads a name after"},
      {each([](auto n) { return "<:" + n + ">"; }), "and another"},
  };
  for (const auto& c : cases) {
    const std::string page = Page(c.body + link);
    const std::string prepared = PrepareParserInput(page);
    EXPECT_GT(NamesLookedUp(page), static_cast<std::size_t>(count)) << c.why;
    EXPECT_LT(NamesLookedUp(prepared), kMaxPageNames + 300) << c.why;
    EXPECT_EQ(Shape(prepared), Shape(page)) << c.why;
    EXPECT_EQ(Read(page).anchors, std::vector<std::string>{"http://quarvel.test/files/after1"}) << c.why;
  }
  // Within the share, every name reaches libxml2 as the page wrote it.
  std::string within;
  for (std::size_t i = 0; i < kMaxPageNames; ++i) {
    const std::string n = std::to_string(i);
    within += "<e" + n + " y" + n + "=1>&r" + n + ";</e" + n + ">";
  }
  within = "<html><head><title>t</title></head><body>" + within;
  EXPECT_TRUE(PrepareParserInput(within) == within);
}

TEST(ParserInputTest, PastThePagesShareOfNamesWhatTheScannerReadsStays) {
  // Distinct names use up the share; then an anchor and a span with attributes of new names, inside an
  // element of a new name, with references of new names.
  std::string usedUp;
  for (std::size_t i = 0; i < kMaxPageNames; ++i) {
    const std::string n = std::to_string(i);
    usedUp += "<i x" + n + "=1></i><e" + n + "></e" + n + ">&r" + n + ";";
  }
  const std::string page = Page(usedUp +
                                "<new-one><a HREF='http://quarvel.test/files/past1' brenmorReferrer=r z9=1 "
                                "title='&new;'>x &other;</a><span class=c qvlistidx=3 z8=1>s</span></new-one>");
  auto doc = ParseHtmlDocument(page, "http://example.test/");
  auto host = doc.As<IHtmlDocumentHost>();
  auto anchors = host->FindElements([](IHTMLElement& e) { return e.TagName() == "A"; });
  ASSERT_EQ(anchors.size(), 1u);
  EXPECT_EQ(anchors[0].As<IHTMLAnchorElement>()->Href(), "http://quarvel.test/files/past1");
  EXPECT_EQ(anchors[0]->GetAttribute("brenmorReferrer", 0).ToText(), "r");
  EXPECT_EQ(anchors[0]->GetAttribute("title", 0).ToText(), "&new;");  // libxml2 knows it for anchors
  EXPECT_TRUE(anchors[0]->GetAttribute("z9", 0).IsEmptyOrNull());
  EXPECT_EQ(anchors[0]->InnerText(), "x &other;");
  auto spans = host->FindElements([](IHTMLElement& e) { return e.TagName() == "SPAN"; });
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0]->ClassName(), "c");
  EXPECT_EQ(spans[0]->GetAttribute("qvlistidx", 0).ToText(), "3");
  EXPECT_TRUE(spans[0]->GetAttribute("z8", 0).IsEmptyOrNull());
  // The element of a new name holds them, under the stand-in's name.
  auto standIns = host->FindElements([](IHTMLElement& e) { return e.TagName() == "X-ELEMENT"; });
  ASSERT_EQ(standIns.size(), 1u);
  EXPECT_EQ(standIns[0]->InnerText(), "x &other;s");
}

TEST(ParserInputTest, AStartTagThePagesEndCutsIsNothing) {
  // A browser ignores a tag whose '>' never comes (with whatever its unclosed quote took in); libxml2
  // made an element of it, and the scanner decorated a link the user never sees.
  struct Case {
    std::string page;
    std::vector<std::string> anchors;
  };
  const std::string shown = "<p><a href='http://quarvel.test/files/shown1'>s</a> ";
  const std::vector<std::string> onlyShown{"http://quarvel.test/files/shown1"};
  const Case cases[] = {
      {shown + "<a href=http://quarvel.test/files/abc12", onlyShown},
      {shown + "<a href='http://quarvel.test/files/abc12'", onlyShown},
      {shown + "<a href=L title=\"x>y</a> <a href='http://quarvel.test/files/hidden1'>z</a> end", onlyShown},
      {shown + "<a href='http://quarvel.test/files/hidden1' title='x>y</a> end", onlyShown},
      {shown + "<a", onlyShown},
      {shown + "<a href", onlyShown},
      {shown + "<a href=", onlyShown},
      {shown + "<a href=x /", onlyShown},
      {shown + "<div><a href='http://quarvel.test/files/in1'>i</a></div",
       {"http://quarvel.test/files/shown1", "http://quarvel.test/files/in1"}},
  };
  for (const auto& c : cases) {
    auto doc = ParseHtmlDocument(c.page, "http://example.test/");
    std::vector<std::string> anchors;
    for (const auto& anchor :
         doc.As<IHtmlDocumentHost>()->FindElements([](IHTMLElement& e) { return e.TagName() == "A"; }))
      anchors.push_back(anchor.As<IHTMLAnchorElement>()->Href());
    EXPECT_EQ(anchors, c.anchors) << c.page;
  }
}
