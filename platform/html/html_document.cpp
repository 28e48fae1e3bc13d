// The document interfaces over a libxml2 HTML tree.
//
// Node objects are made on demand and cached per tree node, so one tree node always answers as the same
// object while anybody holds it. Every object holds the document, which owns the tree; nodes taken out
// of the tree stay owned by the document until it goes. Children are linked by hand instead of through
// libxml2's adding functions, which would merge neighbouring text nodes that SplitText just made.
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>
#include <libxml/uri.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/browser/html_page.h"
#include "platform/browser/page_charset.h"
#include "ascii_case.h"
#include "parser_input.h"

namespace platform {
namespace {

using html::AsciiLower;
using html::AsciiUpper;
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
std::string S(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
std::string Owned(xmlChar* s) {
  std::string r = S(s);
  xmlFree(s);
  return r;
}

bool IsElement(const xmlNode* n) { return n && n->type == XML_ELEMENT_NODE; }
bool IsTagged(const xmlNode* n, const char* lowerTag) {
  return IsElement(n) && n->name && AsciiLower(S(n->name)) == lowerTag;
}

// Raw tree edits that never merge text nodes.
void Detach(xmlNode* n) {
  if (!n->parent && !n->prev && !n->next) return;
  if (n->prev) n->prev->next = n->next;
  if (n->next) n->next->prev = n->prev;
  if (n->parent) {
    if (n->parent->children == n) n->parent->children = n->next;
    if (n->parent->last == n) n->parent->last = n->prev;
  }
  n->parent = nullptr;
  n->prev = n->next = nullptr;
}
void LinkBefore(xmlNode* parent, xmlNode* before, xmlNode* n) {  // before == nullptr: append
  n->parent = parent;
  n->next = before;
  n->prev = before ? before->prev : parent->last;
  if (n->prev)
    n->prev->next = n;
  else
    parent->children = n;
  if (before)
    before->prev = n;
  else
    parent->last = n;
}
// The node after `n` in document order that still lies inside `root`'s subtree, or null.
const xmlNode* NextInSubtree(const xmlNode* n, const xmlNode* root) {
  if (n->children) return n->children;
  for (; n != root; n = n->parent)
    if (n->next) return n->next;
  return nullptr;
}
// Walks up from `n` and through `candidate`'s subtree in step, so the cost is that of the shorter of the
// two: a small new subtree placed deep in a deeply nested page stays cheap.
bool IsAncestorOrSelf(const xmlNode* candidate, const xmlNode* n) {
  const xmlNode* up = n;
  const xmlNode* down = candidate;
  while (up && down) {
    if (up == candidate || down == n) return true;
    up = up->parent;
    down = NextInSubtree(down, candidate);
  }
  return false;
}

class THtmlDoc;

class THtmlNode final
    : public TComObject<IHTMLDOMNode, IHTMLElement, IHTMLAnchorElement, IHTMLDOMTextNode> {
 public:
  THtmlNode(THtmlDoc* doc, xmlNode* node);
  ~THtmlNode() override;

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out) *out = nullptr;
    const bool element = IsElement(node_);
    if ((iid == IHTMLElement::kIid && !element) || (iid == IHTMLAnchorElement::kIid && !IsTagged(node_, "a")) ||
        (iid == IHTMLDOMTextNode::kIid && node_->type != XML_TEXT_NODE))
      return out ? E_NOINTERFACE : E_POINTER;
    return TComObject::QueryInterface(iid, out);
  }

  // IHTMLDOMNode
  long NodeType() override { return static_cast<long>(node_->type); }
  std::string NodeName() override {
    if (IsElement(node_)) return AsciiUpper(S(node_->name));
    if (node_->type == XML_TEXT_NODE) return "#text";
    if (node_->type == XML_COMMENT_NODE) return "#comment";
    return S(node_->name);
  }
  bool HasChildNodes() override { return node_->children != nullptr; }
  std::vector<TComPtr<IHTMLDOMNode>> ChildNodes() override;
  TComPtr<IHTMLDOMNode> ParentNode() override;
  TComPtr<IHTMLDOMNode> AppendChild(IHTMLDOMNode* child) override;
  TComPtr<IHTMLDOMNode> ReplaceChild(IHTMLDOMNode* newChild, IHTMLDOMNode* oldChild) override;
  TComPtr<IHTMLDOMNode> InsertBefore(IHTMLDOMNode* newChild, IHTMLDOMNode* refChild) override;
  TComPtr<IHTMLDOMNode> FirstChild() override;
  TComPtr<IHTMLDOMNode> NextSibling() override;

  // IHTMLElement
  std::string TagName() override { return AsciiUpper(S(node_->name)); }
  TVariant GetAttribute(const std::string& name, long flags) override;
  bool SetAttribute(const std::string& name, const TVariant& value, long flags) override;
  std::string ClassName() override { return GetAttribute("class", 0).ToText(); }
  void SetClassName(const std::string& name) override { SetAttribute("class", TVariant(name), 0); }
  std::string Title() override { return GetAttribute("title", 0).ToText(); }
  void SetTitle(const std::string& title) override { SetAttribute("title", TVariant(title), 0); }
  std::string InnerHTML() override;
  std::string InnerText() override { return Owned(xmlNodeGetContent(node_)); }
  void SetInnerText(const std::string& text) override;
  bool InsertAdjacentText(const std::string& where, const std::string& text) override;
  TVariant OnClick() override;
  void SetOnClick(const TVariant& handler) override;

  // IHTMLAnchorElement
  std::string Href() override;

  // IHTMLDOMTextNode
  std::string Data() override { return Owned(xmlNodeGetContent(node_)); }
  void SetData(const std::string& data) override { xmlNodeSetContent(node_, X(data)); }
  TComPtr<IHTMLDOMNode> SplitText(std::size_t offset) override;

  xmlNode* Raw() const { return node_; }
  THtmlDoc* Doc() const { return doc_; }

 private:
  THtmlDoc* doc_;  // held through docRef_
  TComPtr<IUnknown> docRef_;
  xmlNode* node_;
};

class TEventObj final : public TComObject<IHTMLEventObj> {
 public:
  TEventObj(std::string type, TComPtr<IHTMLElement> src)
      : TComObject(HtmlModule()), type_(std::move(type)), src_(std::move(src)) {}
  std::string Type() override { return type_; }
  TComPtr<IHTMLElement> SrcElement() override { return src_; }

 private:
  std::string type_;
  TComPtr<IHTMLElement> src_;
};

class TStyleSheetObj final : public TComObject<IHTMLStyleSheet> {
 public:
  TStyleSheetObj(TComPtr<IHTMLElement> link) : TComObject(HtmlModule()), link_(std::move(link)) {}
  std::string Href() override { return link_->GetAttribute("href", 0).ToText(); }
  bool Disabled() override { return !link_->GetAttribute("disabled", 0).IsEmptyOrNull(); }
  void SetDisabled(bool disabled) override;

 private:
  TComPtr<IHTMLElement> link_;
};

class THtmlDoc final : public TComObject<IHTMLDocument2, IHTMLWindow2, IHtmlDocumentHost> {
 public:
  THtmlDoc(xmlDoc* doc, std::string url) : TComObject(HtmlModule()), doc_(doc), url_(std::move(url)) {}
  ~THtmlDoc() override {
    handlers_.clear();
    readyHandler_ = TVariant();
    for (xmlNode* n : detached_)
      if (!n->parent) xmlFreeNode(n);
    xmlFreeDoc(doc_);
  }

  // The window is the document's own second face: parentWindow gives the same object.
  // IHTMLDocument2
  TComPtr<IHTMLElement> Body() override {
    xmlNode* body = FindBody();
    return body ? Wrap(body).As<IHTMLElement>() : TComPtr<IHTMLElement>();
  }
  std::string URL() override { return url_; }
  std::string ReadyState() override { return readyState_; }
  TComPtr<IHTMLElement> CreateElement(const std::string& tag) override {
    if (tag.empty() || !std::all_of(tag.begin(), tag.end(), [](unsigned char c) { return std::isalnum(c); }))
      return {};
    xmlNode* n = xmlNewDocNode(doc_, nullptr, X(AsciiLower(tag)), nullptr);
    if (!n) return {};
    detached_.insert(n);
    return Wrap(n).As<IHTMLElement>();
  }
  TComPtr<IHTMLStyleSheet> CreateStyleSheet(const std::string& url, long index) override;
  TComPtr<IHTMLWindow2> ParentWindow() override { return TComPtr<IHTMLWindow2>(static_cast<IHTMLWindow2*>(this)); }
  TVariant OnReadyStateChange() override { return readyHandler_; }
  void SetOnReadyStateChange(const TVariant& handler) override { readyHandler_ = handler; }

  // IHTMLWindow2
  TComPtr<IHTMLEventObj> Event() override { return event_; }

  // IHtmlDocumentHost
  void SetReadyState(const std::string& state) override {
    readyState_ = state;
    auto handler = readyHandler_.AsDispatch();
    if (handler) Deliver(MakeComObject<TEventObj, IHTMLEventObj>("readystatechange", TComPtr<IHTMLElement>()), handler);
  }
  HRESULT Click(IHTMLElement* element) override {
    auto node = OwnNode(element);
    if (!node) return E_INVALIDARG;
    auto it = handlers_.find(node->Raw());
    if (it == handlers_.end() || !it->second.AsDispatch()) return S_FALSE;
    return Deliver(MakeComObject<TEventObj, IHTMLEventObj>("click", TComPtr<IHTMLElement>(element)),
                   it->second.AsDispatch());
  }
  std::vector<TComPtr<IHTMLElement>> FindElements(const std::function<bool(IHTMLElement&)>& match) override {
    std::vector<TComPtr<IHTMLElement>> found;
    Walk(xmlDocGetRootElement(doc_), [&](xmlNode* n) {
      auto el = Wrap(n).As<IHTMLElement>();
      if (el && match(*el.Get())) found.push_back(el);
    });
    return found;
  }
  std::vector<std::string> StyleSheetUrls() override {
    std::vector<std::string> urls;
    Walk(xmlDocGetRootElement(doc_), [&](xmlNode* n) {
      if (IsStyleLink(n)) urls.push_back(Owned(xmlGetProp(n, X("href"))));
    });
    return urls;
  }
  std::string Serialize() override {
    // Written as UTF-8 text, not as character references.
    xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
    if (!buf) return {};
    htmlDocContentDumpFormatOutput(buf, doc_, "UTF-8", 0);
    xmlOutputBufferFlush(buf);
    std::string out(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buf)), xmlOutputBufferGetSize(buf));
    xmlOutputBufferClose(buf);
    return out;
  }

  // For the node objects.
  TComPtr<IHTMLDOMNode> Wrap(xmlNode* n) {
    if (!n) return {};
    auto it = wrappers_.find(n);
    if (it != wrappers_.end()) return TComPtr<IHTMLDOMNode>(static_cast<IHTMLDOMNode*>(it->second));
    auto* w = new THtmlNode(this, n);
    return TComPtr<IHTMLDOMNode>(static_cast<IHTMLDOMNode*>(w));
  }
  void Register(xmlNode* n, THtmlNode* w) { wrappers_[n] = w; }
  void Forget(xmlNode* n) { wrappers_.erase(n); }
  // The node object behind an interface of this document, or null (another document's, or not a node).
  template <class I>
  THtmlNode* OwnNode(I* p);
  void MarkDetached(xmlNode* n) { detached_.insert(n); }
  // A node put into a parent is freed with that parent, so the document stops keeping it on its own.
  void Attach(xmlNode* parent, xmlNode* before, xmlNode* n) {
    LinkBefore(parent, before, n);
    detached_.erase(n);
  }
  xmlDoc* Raw() const { return doc_; }
  // The values of a node's attributes that were set with a type other than text; null when it has none.
  std::map<std::string, TVariant>* FindTypedAttributes(xmlNode* n) {
    auto it = typed_.find(n);
    return it == typed_.end() ? nullptr : &it->second;
  }
  std::map<std::string, TVariant>& TypedAttributes(xmlNode* n) { return typed_[n]; }
  TVariant& Handler(xmlNode* n) { return handlers_[n]; }

 private:
  HRESULT Deliver(TComPtr<IHTMLEventObj> event, TComPtr<IDispatch> handler) {
    auto previous = event_;
    event_ = std::move(event);
    TComPtr<IUnknown> keep(Identity());  // the handler may drop the last outside reference
    const HRESULT hr = handler->Invoke(DISPID_VALUE, {}, nullptr);
    event_ = previous;
    return hr;
  }
  xmlNode* FindBody() {
    xmlNode* root = xmlDocGetRootElement(doc_);
    if (!root) return nullptr;
    for (xmlNode* c = root->children; c; c = c->next)
      if (IsTagged(c, "body")) return c;
    return nullptr;
  }
  static bool IsStyleLink(xmlNode* n) {
    if (!IsTagged(n, "link")) return false;
    return AsciiLower(Owned(xmlGetProp(n, X("rel")))) == "stylesheet";
  }
  // Every element from `root` on in document order, without recursion: pages may nest very deeply.
  template <class F>
  static void Walk(xmlNode* root, F&& f) {
    for (xmlNode* n = root; n;) {
      if (IsElement(n)) f(n);
      if (IsElement(n) && n->children) {
        n = n->children;
        continue;
      }
      while (n && !n->next) n = n->parent;
      if (n) n = n->next;
    }
  }

  xmlDoc* doc_;
  std::string url_;
  std::string readyState_ = "loading";
  TVariant readyHandler_;
  TComPtr<IHTMLEventObj> event_;
  std::unordered_map<xmlNode*, THtmlNode*> wrappers_;
  std::map<xmlNode*, std::map<std::string, TVariant>> typed_;
  std::map<xmlNode*, TVariant> handlers_;
  std::set<xmlNode*> detached_;

  friend class THtmlNode;
};

template <class I>
THtmlNode* THtmlDoc::OwnNode(I* p) {
  auto node = ComQuery<IHTMLDOMNode>(p);
  auto* own = dynamic_cast<THtmlNode*>(node.Get());
  return own && own->Doc() == this ? own : nullptr;
}

THtmlNode::THtmlNode(THtmlDoc* doc, xmlNode* node)
    : TComObject(HtmlModule()), doc_(doc), docRef_(doc->Identity()), node_(node) {
  doc_->Register(node_, this);
}
THtmlNode::~THtmlNode() { doc_->Forget(node_); }

std::vector<TComPtr<IHTMLDOMNode>> THtmlNode::ChildNodes() {
  std::vector<TComPtr<IHTMLDOMNode>> out;
  for (xmlNode* c = node_->children; c; c = c->next) out.push_back(doc_->Wrap(c));
  return out;
}

TComPtr<IHTMLDOMNode> THtmlNode::FirstChild() { return doc_->Wrap(node_->children); }
TComPtr<IHTMLDOMNode> THtmlNode::NextSibling() { return doc_->Wrap(node_->next); }

TComPtr<IHTMLDOMNode> THtmlNode::ParentNode() {
  if (!node_->parent || node_->parent->type == XML_DOCUMENT_NODE || node_->parent->type == XML_HTML_DOCUMENT_NODE)
    return {};
  return doc_->Wrap(node_->parent);
}

TComPtr<IHTMLDOMNode> THtmlNode::AppendChild(IHTMLDOMNode* child) {
  THtmlNode* c = doc_->OwnNode(child);
  if (!c || !IsElement(node_) || IsAncestorOrSelf(c->node_, node_)) return {};
  Detach(c->node_);
  doc_->Attach(node_, nullptr, c->node_);
  return TComPtr<IHTMLDOMNode>(child);
}

TComPtr<IHTMLDOMNode> THtmlNode::ReplaceChild(IHTMLDOMNode* newChild, IHTMLDOMNode* oldChild) {
  THtmlNode* n = doc_->OwnNode(newChild);
  THtmlNode* o = doc_->OwnNode(oldChild);
  if (!n || !o || o->node_->parent != node_ || IsAncestorOrSelf(n->node_, node_)) return {};
  if (n == o) return TComPtr<IHTMLDOMNode>(oldChild);
  Detach(n->node_);
  xmlNode* before = o->node_->next;
  Detach(o->node_);
  doc_->MarkDetached(o->node_);
  doc_->Attach(node_, before, n->node_);
  return TComPtr<IHTMLDOMNode>(oldChild);
}

TComPtr<IHTMLDOMNode> THtmlNode::InsertBefore(IHTMLDOMNode* newChild, IHTMLDOMNode* refChild) {
  THtmlNode* n = doc_->OwnNode(newChild);
  THtmlNode* r = refChild ? doc_->OwnNode(refChild) : nullptr;
  if (!n || !IsElement(node_) || (refChild && (!r || r->node_->parent != node_)) || IsAncestorOrSelf(n->node_, node_))
    return {};
  if (n == r) return TComPtr<IHTMLDOMNode>(newChild);
  Detach(n->node_);
  doc_->Attach(node_, r ? r->node_ : nullptr, n->node_);
  return TComPtr<IHTMLDOMNode>(newChild);
}

TVariant THtmlNode::GetAttribute(const std::string& name, long) {
  if (!IsElement(node_)) return TVariant(TVariant::Null{});
  const std::string key = AsciiLower(name);
  xmlAttr* attr = xmlHasProp(node_, X(key));
  if (!attr) return TVariant(TVariant::Null{});
  const std::string text = Owned(xmlNodeGetContent(reinterpret_cast<xmlNode*>(attr)));
  if (auto* typed = doc_->FindTypedAttributes(node_)) {
    auto it = typed->find(key);
    if (it != typed->end() && it->second.ToText() == text) return it->second;
  }
  return TVariant(text);
}

bool THtmlNode::SetAttribute(const std::string& name, const TVariant& value, long) {
  if (!IsElement(node_) || name.empty()) return false;
  const std::string key = AsciiLower(name);
  if (!xmlSetProp(node_, X(key), X(value.ToText()))) return false;
  if (!value.AsText())
    doc_->TypedAttributes(node_)[key] = value;
  else if (auto* typed = doc_->FindTypedAttributes(node_))
    typed->erase(key);
  return true;
}

std::string THtmlNode::InnerHTML() {
  xmlBuffer* buf = xmlBufferCreate();
  for (xmlNode* c = node_->children; c; c = c->next) htmlNodeDump(buf, doc_->Raw(), c);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<std::size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

void THtmlNode::SetInnerText(const std::string& text) {
  if (!IsElement(node_)) return;
  while (xmlNode* c = node_->children) {
    Detach(c);
    doc_->MarkDetached(c);
  }
  xmlNode* t = xmlNewDocText(doc_->Raw(), X(text));
  LinkBefore(node_, nullptr, t);
}

bool THtmlNode::InsertAdjacentText(const std::string& where, const std::string& text) {
  const std::string w = AsciiLower(where);
  xmlNode* t = xmlNewDocText(doc_->Raw(), X(text));
  if (w == "afterbegin" && IsElement(node_)) {
    LinkBefore(node_, node_->children, t);
  } else if (w == "beforeend" && IsElement(node_)) {
    LinkBefore(node_, nullptr, t);
  } else if (w == "beforebegin" && node_->parent) {
    LinkBefore(node_->parent, node_, t);
  } else if (w == "afterend" && node_->parent) {
    LinkBefore(node_->parent, node_->next, t);
  } else {
    xmlFreeNode(t);
    return false;
  }
  return true;
}

TVariant THtmlNode::OnClick() { return doc_->Handler(node_); }
void THtmlNode::SetOnClick(const TVariant& handler) { doc_->Handler(node_) = handler; }

std::string THtmlNode::Href() {
  const std::string raw = Owned(xmlGetProp(node_, X("href")));
  if (raw.empty()) return raw;
  return ResolveUrl(raw, doc_->URL());
}

TComPtr<IHTMLDOMNode> THtmlNode::SplitText(std::size_t offset) {
  const std::string data = Data();
  if (offset > data.size()) return {};
  xmlNode* rest = xmlNewDocText(doc_->Raw(), X(data.substr(offset)));
  SetData(data.substr(0, offset));
  if (node_->parent)
    LinkBefore(node_->parent, node_->next, rest);
  else
    doc_->MarkDetached(rest);
  return doc_->Wrap(rest);
}

void TStyleSheetObj::SetDisabled(bool disabled) {
  if (disabled) {
    link_->SetAttribute("disabled", TVariant("disabled"), 0);
  } else if (auto* node = dynamic_cast<THtmlNode*>(ComQuery<IHTMLDOMNode>(link_.Get()).Get())) {
    xmlUnsetProp(node->Raw(), X("disabled"));  // a sheet is switched back on by removing the attribute
  }
}

TComPtr<IHTMLStyleSheet> THtmlDoc::CreateStyleSheet(const std::string& url, long index) {
  xmlNode* root = xmlDocGetRootElement(doc_);
  if (!root) return {};
  xmlNode* head = nullptr;
  for (xmlNode* c = root->children; c && !head; c = c->next)
    if (IsTagged(c, "head")) head = c;
  if (!head) {
    head = xmlNewDocNode(doc_, nullptr, X("head"), nullptr);
    LinkBefore(root, root->children, head);
  }
  std::vector<xmlNode*> sheets;
  for (xmlNode* c = head->children; c; c = c->next)
    if (IsStyleLink(c) || IsTagged(c, "style")) sheets.push_back(c);
  xmlNode* link = xmlNewDocNode(doc_, nullptr, X("link"), nullptr);
  xmlSetProp(link, X("rel"), X("stylesheet"));
  xmlSetProp(link, X("type"), X("text/css"));
  xmlSetProp(link, X("href"), X(url));
  xmlNode* before = (index >= 0 && static_cast<std::size_t>(index) < sheets.size()) ? sheets[index] : nullptr;
  LinkBefore(head, before, link);
  return MakeComObject<TStyleSheetObj, IHTMLStyleSheet>(Wrap(link).As<IHTMLElement>());
}

}  // namespace

TComModule& HtmlModule() {
  static TComModule module;
  return module;
}

std::string ResolveUrl(const std::string& href, const std::string& base) {
  xmlChar* built = xmlBuildURI(X(href), X(base));
  if (!built) return href;
  return Owned(built);
}

TComPtr<IHTMLDocument2> ParseHtmlDocument(std::string_view html, const std::string& url,
                                          std::string_view transportCharset) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  // libxml2 gets UTF-8 only: its own decoders stop the whole parse at the first byte they cannot
  // decode, where ours put U+FFFD in its place and go on. What it reads is held to bounds that keep its
  // work linear in the page's size (parser_input.h).
  const std::string text = html.empty() || html.size() > kMaxHtmlPageBytes
                               ? std::string("<html><body></body></html>")
                               : html::PrepareParserInput(DecodeHtmlPage(html, transportCharset).text);
  // libxml2's own limit on nesting would end the document at its depth; the text above is already held
  // to the depth browsers keep, closing elements early instead. The declared charset was applied above
  // and is not applied again. libxml2 would also keep every id (and every anchor's name) in a table of
  // its own that, like its dictionary of names, stops growing, so a page of millions of ids would cost
  // nearly the square of their number; nothing here looks an element up by its id.
  const std::unique_ptr<htmlParserCtxt, decltype(&htmlFreeParserCtxt)> parser(htmlNewParserCtxt(), &htmlFreeParserCtxt);
  xmlDoc* doc = nullptr;
  if (parser) {
    parser->loadsubset |= XML_SKIP_IDS;
    doc = htmlCtxtReadMemory(parser.get(), text.data(), static_cast<int>(text.size()), url.c_str(), "UTF-8",
                             HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                 HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE);
  }
  if (!doc) doc = htmlNewDoc(nullptr, nullptr);
  if (!xmlDocGetRootElement(doc)) {
    xmlNode* root = xmlNewDocNode(doc, nullptr, X("html"), nullptr);
    xmlDocSetRootElement(doc, root);
  }
  xmlNode* root = xmlDocGetRootElement(doc);
  bool hasBody = false;
  for (xmlNode* c = root->children; c; c = c->next) hasBody = hasBody || IsTagged(c, "body");
  if (!hasBody) LinkBefore(root, nullptr, xmlNewDocNode(doc, nullptr, X("body"), nullptr));
  return MakeComObject<THtmlDoc, IHTMLDocument2>(doc, url);
}

}  // namespace platform
