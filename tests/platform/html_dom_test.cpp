// The document interfaces over libxml2 and the browser window object: what the page scanner relies on
// (walking, resolved addresses, splitting and replacing nodes, typed attributes, events, style sheets).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/browser/html_page.h"
#include "platform/com/dispatch.h"

using namespace platform;

namespace {

// Failure is recorded with EXPECT rather than ASSERT because gtest's ASSERT macros can only be
// used in functions returning void; the default address gives relative links a base in the dir
// folder.
TComPtr<IHTMLDocument2> Parse(const std::string& html, const std::string& url = "http://example.test/dir/page.html") {
  auto doc = ParseHtmlDocument(html, url);
  EXPECT_TRUE(doc);
  return doc;
}

TComPtr<IHTMLDOMNode> Node(const TComPtr<IHTMLElement>& e) { return e.As<IHTMLDOMNode>(); }

// The list comes from the node interface, so text and comment nodes are included alongside
// elements.
std::vector<TComPtr<IHTMLDOMNode>> Children(const TComPtr<IHTMLElement>& e) { return Node(e)->ChildNodes(); }

// A dispatch object that records each Invoke as one line: the dispid, then the current event's
// type and source class if a document was given, then each parameter's text. A click on the span,
// for example, records "0 click qvfm_middle_span".
class TRecorder final : public TComObject<IDispatch> {
 public:
  explicit TRecorder(TComPtr<IHTMLDocument2> doc = {}) : TComObject(HtmlModule()), doc_(std::move(doc)) {}
  HRESULT Invoke(DISPID id, const TDispParams& params, TVariant*) override {
    std::string line = std::to_string(id);
    if (doc_) {
      // The window holds an event only while one is being delivered (see the check after the ready
      // state change), so a handler called outside delivery records no event words.
      if (auto ev = doc_->ParentWindow()->Event()) {
        line += " " + ev->Type();
        if (auto src = ev->SrcElement()) line += " " + src->ClassName();
      }
    }
    // Each parameter adds a space and then its text, so a parameter whose text is empty leaves two
    // spaces in a row.
    for (const auto& p : params) line += " " + p.ToText();
    calls.push_back(line);
    return S_OK;
  }
  std::vector<std::string> calls;

 private:
  TComPtr<IHTMLDocument2> doc_;
};

TEST(HtmlDomTest, AnchorsResolveTheirAddressAgainstTheDocumentAndOnlyAnchorsAreAnchors) {
  auto doc = Parse(
      "<html><body><p>x <a href='../files/abc'>rel</a> <a href='http://h.test/files/q'>abs</a> "
      "<a href='//cdn.test/a'>net</a></p></body></html>");
  auto body = doc->Body();
  ASSERT_TRUE(body);
  auto p = Children(body)[0];
  EXPECT_EQ(p->NodeName(), "P");
  std::vector<std::string> hrefs;
  for (auto& c : p->ChildNodes()) {
    if (auto a = c.As<IHTMLAnchorElement>()) hrefs.push_back(a->Href());
    // Text nodes must not answer to the element interface, so anything that walks children must
    // check the node type.
    if (c->NodeType() == kTextNode) {
      EXPECT_FALSE(c.As<IHTMLElement>());
    }
  }
  EXPECT_EQ(hrefs, (std::vector<std::string>{"http://example.test/files/abc", "http://h.test/files/q",
                                             "http://cdn.test/a"}));
  EXPECT_FALSE(p.As<IHTMLAnchorElement>());
  EXPECT_FALSE(p.As<IHTMLDOMTextNode>());
  EXPECT_EQ(doc->URL(), "http://example.test/dir/page.html");
}

// The walk and the list must yield the very same objects, with text and comment nodes included.
// This is checked both for the body and for a paragraph that mixes all three kinds.
TEST(HtmlDomTest, FirstChildAndNextSiblingWalkTheChildrenAsChildNodesListsThem) {
  auto doc = Parse("<html><body><p>a<b>b</b><!--c--><i>d</i>e</p><div></div></body></html>");
  for (const auto& parent : {Node(doc->Body()), Children(doc->Body())[0]}) {
    std::vector<TComPtr<IHTMLDOMNode>> walked;
    for (auto c = parent->FirstChild(); c; c = c->NextSibling()) walked.push_back(c);
    const auto listed = parent->ChildNodes();
    ASSERT_EQ(walked.size(), listed.size());
    for (std::size_t i = 0; i < walked.size(); ++i)
      EXPECT_EQ(walked[i].Get(), listed[i].Get()) << i;  // the same objects
  }
  // The empty div has no children, and as the body's last child it also has no next sibling.
  EXPECT_FALSE(Children(doc->Body())[1]->FirstChild());
  EXPECT_FALSE(Children(doc->Body())[1]->NextSibling());
}

TEST(HtmlDomTest, SplitTextKeepsTheNeighboursApartAndReplaceChildSwapsANode) {
  auto doc = Parse("<html><body><p>before MATCH after</p></body></html>");
  auto p = Children(doc->Body())[0];
  auto text = p->ChildNodes()[0].As<IHTMLDOMTextNode>();
  ASSERT_TRUE(text);
  // Offset 7 cuts "before MATCH after" just after "before ", and the call returns the tail "MATCH
  // after"; splitting that tail at 5 then separates "MATCH" from " after".
  auto match = text->SplitText(7).As<IHTMLDOMTextNode>();
  ASSERT_TRUE(match);
  auto rest = match->SplitText(5);
  ASSERT_TRUE(rest);
  EXPECT_EQ(text->Data(), "before ");
  EXPECT_EQ(match->Data(), "MATCH");
  EXPECT_EQ(rest.As<IHTMLDOMTextNode>()->Data(), " after");
  EXPECT_EQ(p->ChildNodes().size(), 3u);  // three text nodes, not merged back into one

  // A newly created element belongs to no parent until it is inserted.
  auto a = doc->CreateElement("A");
  ASSERT_TRUE(a);
  EXPECT_FALSE(Node(a)->ParentNode());
  a->SetInnerText("link");
  // The new node comes first and the replaced one second; the replaced node is what the call
  // returns.
  auto old = p->ReplaceChild(Node(a).Get(), match.As<IHTMLDOMNode>().Get());
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->ParentNode());  // the replaced node left the tree
  EXPECT_TRUE(SameObject(Node(a)->ParentNode().Get(), p.Get()));
  EXPECT_EQ(p.As<IHTMLElement>()->InnerHTML(), "before <a>link</a> after");
  // A node cannot become its own child, and a node of the tree that is not a child is not replaced.
  EXPECT_FALSE(Node(a)->AppendChild(p.Get()));
  EXPECT_FALSE(p->ReplaceChild(Node(a).Get(), Node(doc->Body()).Get()));
  // An offset past the end of "before " (7 bytes) yields no node at all.
  EXPECT_FALSE(text->SplitText(100));
}

TEST(HtmlDomTest, InsertBeforePlacesANodeBeforeAChildOrAtTheEnd) {
  auto doc = Parse("<html><body><p>one<b>two</b></p></body></html>");
  auto p = Children(doc->Body())[0];
  auto kids = p->ChildNodes();
  auto a = doc->CreateElement("A");
  a->SetInnerText("new");
  // Inserting a node that is already in the tree moves it; a null reference appends the node at
  // the end.
  ASSERT_TRUE(p->InsertBefore(Node(a).Get(), kids[1].Get()));
  EXPECT_EQ(p.As<IHTMLElement>()->InnerHTML(), "one<a>new</a><b>two</b>");
  ASSERT_TRUE(p->InsertBefore(Node(a).Get(), nullptr));  // moved to the end
  EXPECT_EQ(p.As<IHTMLElement>()->InnerHTML(), "one<b>two</b><a>new</a>");
  // The reference must be a child of this node, and a node never goes inside itself.
  auto b = kids[1];
  // kids[0] is a child of p, not of b, so it cannot serve as the reference here.
  EXPECT_FALSE(b->InsertBefore(Node(a).Get(), kids[0].Get()));
  // p is b's parent, so putting p inside b would put p inside itself.
  EXPECT_FALSE(b->InsertBefore(p.Get(), nullptr));
  EXPECT_FALSE(p->InsertBefore(p.Get(), nullptr));
  EXPECT_EQ(p.As<IHTMLElement>()->InnerHTML(), "one<b>two</b><a>new</a>");
}

// Three cases are run: 300 unclosed font tags, 300 unclosed divs, and a million unclosed divs. In
// each, the anchors are found in document order a1, b2, c3.
TEST(HtmlDomTest, ElementsLeftOpenBeyondAnyDepthKeepTheRestOfThePage) {
  // A link, then elements that are never closed, then two more links: every one of them stays in the
  // document, and walking, serialising and freeing the deep tree need no deep recursion.
  const std::pair<std::size_t, std::string> cases[] = {{300, "font"}, {300, "div"}, {1000000, "div"}};
  for (const auto& [depth, tag] : cases) {
    std::string html = "<html><body><a href='/files/a1'>1</a>";
    for (std::size_t i = 0; i < depth; ++i) html += "<" + tag + ">";
    html += "<a href='/files/b2'>2</a> text <a href='/files/c3'>3</a></body></html>";
    auto doc = Parse(html);
    auto host = doc.As<IHtmlDocumentHost>();
    const auto anchors = host->FindElements([](IHTMLElement& e) { return e.TagName() == "A"; });
    ASSERT_EQ(anchors.size(), 3u) << tag << " " << depth;
    EXPECT_EQ(anchors[2].As<IHTMLAnchorElement>()->Href(), "http://example.test/files/c3");
    EXPECT_NE(host->Serialize().find(">3</a>"), std::string::npos);
    EXPECT_EQ(doc->Body()->InnerText().substr(0, 1), "1");
    // Deep down, nodes still go in, and never inside themselves.
    auto deepest = Node(anchors[1])->ParentNode();
    auto top = doc->CreateElement("SPAN");
    ASSERT_TRUE(deepest->AppendChild(Node(top).Get()));
    // Once top hangs below body, appending body into top would make body its own descendant, so
    // the call is refused.
    EXPECT_FALSE(Node(top)->AppendChild(Node(doc->Body()).Get()));
  }
}

TEST(HtmlDomTest, APageLargerThanThePageLimitGivesAnEmptyDocument) {
  std::string html = "<html><body><a href='/files/a1'>1</a>";
  // The page is padded with spaces to one byte over the limit. The whole page is then dropped,
  // taking the first anchor's text with it, yet the document still has a body.
  html.resize(kMaxHtmlPageBytes + 1, ' ');
  auto doc = Parse(html);
  ASSERT_TRUE(doc->Body());
  EXPECT_EQ(doc->Body()->InnerText().size(), 0u);
}

TEST(HtmlDomTest, MultibyteTextIsSplitAtCharacterBoundaries) {
  auto doc = Parse("<html><body>Grüße привет quarvel</body></html>");
  auto text = Children(doc->Body())[0].As<IHTMLDOMTextNode>();
  const std::string data = text->Data();
  EXPECT_EQ(data, "Grüße привет quarvel");
  // find returns a byte offset: 8 bytes for "Grüße " plus 13 for "привет " gives 21, although
  // those words are only 13 characters. SplitText therefore takes byte offsets.
  const std::size_t at = data.find("quarvel");
  auto tail = text->SplitText(at);
  EXPECT_EQ(text->Data(), "Grüße привет ");
  EXPECT_EQ(tail.As<IHTMLDOMTextNode>()->Data(), "quarvel");
}

TEST(HtmlDomTest, AttributesKeepTheirTypeAndAbsentOnesAreNull) {
  auto doc = Parse("<html><body><span Title='t' brenmorReferrer>x</span></body></html>");
  auto span = Children(doc->Body())[0].As<IHTMLElement>();
  // Attribute names match in any case: the source has Title, yet looking up "title" finds it.
  EXPECT_EQ(span->GetAttribute("title"), TVariant("t"));
  // A bare attribute with no value still counts as present, so the lookup is not null.
  EXPECT_FALSE(span->GetAttribute("BRENMORREFERRER").IsNull());  // present, any case
  EXPECT_TRUE(span->GetAttribute("qvlistidx").IsNull());
  ASSERT_TRUE(span->SetAttribute("qvlistidx", TVariant(std::int32_t{3})));
  EXPECT_EQ(span->GetAttribute("qvlistidx").AsOrdinal(), 3);
  EXPECT_EQ(span->GetAttribute("QVLISTIDX").AsOrdinal(), 3);
  span->SetAttribute("qvlistidx", TVariant("3"));  // set as text: reads back as text
  // A value stored as text reads back as text, so it gives no ordinal even when the text is "3".
  EXPECT_FALSE(span->GetAttribute("qvlistidx").AsOrdinal());
  span->SetClassName("qvfm_left_span");
  EXPECT_EQ(span->ClassName(), "qvfm_left_span");
  // "afterBegin" is a known position and adds six spaces before the x; an unknown position such as
  // "inside" is refused and changes nothing.
  EXPECT_TRUE(span->InsertAdjacentText("afterBegin", "      "));
  EXPECT_FALSE(span->InsertAdjacentText("inside", "x"));
  EXPECT_EQ(span->InnerText(), "      x");
}

TEST(HtmlDomTest, ClicksAndReadyStateChangesCallTheHandlersWithTheWindowsEvent) {
  auto doc = Parse("<html><body><span class='qvfm_middle_span'>x</span></body></html>");
  auto recorder = MakeComObject<TRecorder>(doc);
  auto span = Children(doc->Body())[0].As<IHTMLElement>();
  auto host = doc.As<IHtmlDocumentHost>();
  ASSERT_TRUE(host);
  // With no handler, the click reports S_FALSE; once a handler is set it reports S_OK.
  EXPECT_EQ(host->Click(span.Get()), S_FALSE);  // no handler yet
  span->SetOnClick(TVariant(TComPtr<IDispatch>(recorder.Get())));
  EXPECT_EQ(host->Click(span.Get()), S_OK);
  doc->SetOnReadyStateChange(TVariant(TComPtr<IDispatch>(recorder.Get())));
  host->SetReadyState("complete");
  EXPECT_EQ(doc->ReadyState(), "complete");
  // The ready state event has no source element, so its line stops after the event type.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"0 click qvfm_middle_span", "0 readystatechange"}));
  EXPECT_FALSE(doc->ParentWindow()->Event());  // no event outside delivery
  // Break the document -> handler -> document cycle the test made.
  span->SetOnClick(TVariant());
  doc->SetOnReadyStateChange(TVariant());
}

TEST(HtmlDomTest, StyleSheetsAreLinkedInTheHeadAndTheDocumentSerialises) {
  auto doc = Parse("<p>no head, no body tags</p>");
  // The source has no head or body tags, yet the serialised page carries a link element for the
  // sheet together with the original text.
  auto sheet = doc->CreateStyleSheet("file:///run/res/main.css", 0);
  ASSERT_TRUE(sheet);
  sheet->SetDisabled(true);
  EXPECT_TRUE(sheet->Disabled());
  sheet->SetDisabled(false);
  EXPECT_FALSE(sheet->Disabled());
  auto host = doc.As<IHtmlDocumentHost>();
  EXPECT_EQ(host->StyleSheetUrls(), std::vector<std::string>{"file:///run/res/main.css"});
  const std::string html = host->Serialize();
  EXPECT_NE(html.find("<link rel=\"stylesheet\" type=\"text/css\" href=\"file:///run/res/main.css\">"), std::string::npos)
      << html;
  EXPECT_NE(html.find("no head, no body tags"), std::string::npos);
}

TEST(HtmlDomTest, BrokenAndEmptyPagesStillHaveABody) {
  // The last string stops at its embedded zero byte, so the parser receives only the two bytes
  // before it.
  for (const char* html : {"", "<html", "<<<>>>&&&", "<body><a href='x'><b>unclosed", "\xFF\xFE\x00x"}) {
    auto doc = ParseHtmlDocument(html, "file:///tmp/x.html");
    ASSERT_TRUE(doc) << html;
    EXPECT_TRUE(doc->Body()) << html;
  }
}

TEST(WebBrowserTest, NavigateFiresTheEventsInTheBrowsersOrderAndKeepsProperties) {
  auto browser = MakeComObject<TWebBrowser>();
  auto sink = MakeComObject<TRecorder>();
  // A cookie of zero would mean the sink was never connected; the same cookie is needed to
  // disconnect it at the end.
  const DWORD cookie = ConnectEvents(browser->Identity(), DIID_DWebBrowserEvents2, sink->Identity());
  ASSERT_NE(cookie, 0u);
  browser->Navigate("<html><body>x</body></html>", "http://example.test/");
  // Both events are delivered during Navigate itself, in this order, before the call returns.
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"104", "259  http://example.test/"}));
  EXPECT_EQ(browser->LocationURL(), "http://example.test/");
  auto doc = browser->Document().As<IHTMLDocument2>();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->ReadyState(), "complete");

  TVariant v;
  // Reading a property that was never set still succeeds, returning an empty variant.
  EXPECT_EQ(browser->GetProperty("qvhaslinks", &v), S_OK);
  EXPECT_TRUE(v.IsEmpty());
  browser->PutProperty("qvhaslinks", TVariant(std::int32_t{1}));
  browser->GetProperty("qvhaslinks", &v);
  EXPECT_EQ(v.AsOrdinal(), 1);

  TComPtr<IWebBrowser2> viaService;
  // Asking the browser for this service returns the browser itself, as SameObject checks.
  EXPECT_EQ(browser->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid, viaService.Put()), S_OK);
  EXPECT_TRUE(SameObject(viaService.Get(), browser.Get()));
  EXPECT_EQ(DisconnectEvents(browser->Identity(), DIID_DWebBrowserEvents2, cookie), S_OK);
}

}  // namespace
