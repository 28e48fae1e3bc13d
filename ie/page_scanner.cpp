#include "ie/page_scanner.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>

#include "engine/core/text_ops.h"
#include "ie/common_utils.h"
#include "ie/ie_module.h"
#include "ie/plugin_langs.h"
#include "ie/plugin_options.h"
#include "platform/com/connection_point.h"

namespace qv::ie {

using namespace platform;
using namespace std::chrono_literals;

TBrenmor_Brenmor_IE_BHOImpl::TBrenmor_Brenmor_IE_BHOImpl() : TComObject(IeModule()) {}

TBrenmor_Brenmor_IE_BHOImpl::~TBrenmor_Brenmor_IE_BHOImpl() {
  if (hiddenWindow_) DestroyWindow(hiddenWindow_);
}

HRESULT TBrenmor_Brenmor_IE_BHOImpl::SetSite(IUnknown* site) {
  if (IsInsideExplorer()) return E_FAIL;
  try {
    return ConnectSite(site);
  } catch (const std::exception& e) {
    // Nothing escapes into the browser: a scanner that cannot start (its runtime folder, data folder or
    // registry refused, say) leaves the page undecorated and the browser running.
    std::fprintf(stderr, "Brenmor_IE_COM: the page scanner does not start: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Brenmor_IE_COM: the page scanner does not start\n");
  }
  try {
    if (browser_ && eventCookie_) DisconnectEvents(browser_.Get(), DIID_DWebBrowserEvents2, eventCookie_);
    if (browser_ && hiddenWindow_) browser_->PutProperty(kPropScannerWindow, TVariant());
  } catch (...) {
  }
  eventCookie_ = 0;
  browser_.Reset();
  resManager_.reset();
  return E_FAIL;
}

HRESULT TBrenmor_Brenmor_IE_BHOImpl::ConnectSite(IUnknown* site) {
  if (site) CheckComponentFiles();
  EnsureComponentStarted();
  if (!site) {
    if (browser_ && eventCookie_) DisconnectEvents(browser_.Get(), DIID_DWebBrowserEvents2, eventCookie_);
    eventCookie_ = 0;
    browser_.Reset();
    resManager_.reset();
    spans_.clear();  // the spans hold the document, whose handlers hold this scanner
    return S_OK;
  }
  auto browser = ComQuery<IWebBrowser2>(site);
  if (!browser) return E_FAIL;
  browser_ = browser;
  eventCookie_ = ConnectEvents(browser_.Get(), DIID_DWebBrowserEvents2, static_cast<IBrenmor_IE_BHO*>(this));
  if (eventCookie_ == 0) {
    browser_.Reset();
    return E_FAIL;
  }
  InitScanner();
  resManager_ = GetResManager();  // the first scanner of the process extracts the page resources
  return S_OK;
}

HRESULT TBrenmor_Brenmor_IE_BHOImpl::GetSite(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!browser_) return E_FAIL;
  return browser_->QueryInterface(iid, out);
}

void TBrenmor_Brenmor_IE_BHOImpl::InitScanner() {
  if (!linkExpression_) linkExpression_ = std::make_unique<TLinkExpression>(ServiceHost());
  if (!hiddenWindow_)
    hiddenWindow_ = CreateWindow([this](UINT msg, WPARAM, LPARAM) { return HiddenWndProc(msg); });
  browser_->PutProperty(kPropScannerWindow, TVariant(WindowToProperty(hiddenWindow_)));
}

HRESULT TBrenmor_Brenmor_IE_BHOImpl::Invoke(DISPID dispId, const TDispParams& params, TVariant* result) {
  TComPtr<IUnknown> keep(Identity());  // a handler may release the last outside reference
  try {
    if (dispId == DISPID_VALUE) {
      if (HandleClick() || HandleReadyStateChange()) return S_OK;
      return DISP_E_MEMBERNOTFOUND;
    }
    if (dispId == DISPID_DOWNLOADCOMPLETE) return DownloadComplete();
    if (dispId == DISPID_DOCUMENTCOMPLETE) {
      if (params.size() != 2) return DISP_E_BADPARAMCOUNT;
      return DocumentComplete(params[0].AsDispatch().Get(), params[1]);
    }
    (void)result;
    return DISP_E_MEMBERNOTFOUND;
  } catch (...) {
    return E_FAIL;  // nothing escapes into the browser but an error result
  }
}

HRESULT TBrenmor_Brenmor_IE_BHOImpl::DownloadComplete() {
  try {
    HookReadyStateChange();
  } catch (...) {
  }
  return S_OK;
}

HRESULT TBrenmor_Brenmor_IE_BHOImpl::DocumentComplete(IDispatch*, const TVariant&) {
  try {
    ScanCurrentDocument();
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

TComPtr<IHTMLDocument2> TBrenmor_Brenmor_IE_BHOImpl::GetDocument() {
  if (!browser_) return {};
  auto document = browser_->Document();
  return document ? document.As<IHTMLDocument2>() : TComPtr<IHTMLDocument2>();
}

void TBrenmor_Brenmor_IE_BHOImpl::HookReadyStateChange() {
  auto document = GetDocument();
  if (document && document->OnReadyStateChange().IsEmptyOrNull())
    document->SetOnReadyStateChange(TVariant(TComPtr<IDispatch>(static_cast<IBrenmor_IE_BHO*>(this))));
}

void TBrenmor_Brenmor_IE_BHOImpl::ScanCurrentDocument() {
  auto document = GetDocument();
  HighlightQuarvel(document.Get());
}

bool TBrenmor_Brenmor_IE_BHOImpl::HandleClick() {
  auto document = GetDocument();
  if (!document) return false;
  auto window = document->ParentWindow();
  auto event = window ? window->Event() : TComPtr<IHTMLEventObj>();
  if (!event || Lower(event->Type()) != "click") return false;
  auto source = event->SrcElement();
  const bool ours = source && std::any_of(spans_.begin(), spans_.end(), [&](const auto& span) {
                      return SameObject(span.Get(), source.Get());
                    });
  if (!ours) return true;
  if (source->ClassName() == kLeftSpanClass) {
    DownThemAll();
  } else if (auto index = source->GetAttribute(kListIndexAttr, 0).AsOrdinal()) {
    DownIndex(*index);
  }
  return true;
}

bool TBrenmor_Brenmor_IE_BHOImpl::HandleReadyStateChange() {
  auto document = GetDocument();
  if (!document) return false;
  auto window = document->ParentWindow();
  auto event = window ? window->Event() : TComPtr<IHTMLEventObj>();
  if (!event || Lower(event->Type()) != "readystatechange") return false;
  if (document->ReadyState() == "complete") ScanCurrentDocument();
  return true;
}

int TBrenmor_Brenmor_IE_BHOImpl::HighlightQuarvel(IHTMLDocument2* document) {
  if (!document || !linkExpression_) return -1;
  auto body = document->Body();
  if (!body) return -1;
  const TVariant mark = body->GetAttribute(kBodyProcessedAttr, 0);
  if (mark.AsText() && *mark.AsText() == "1") return -1;
  linkList_.Clear();
  spans_.clear();
  const bool ignored = IsPageHostIgnored(document->URL());
  std::vector<TDataObj> found;
  CollectLinks(body.As<IHTMLDOMNode>().Get(), document, found);
  const int n = static_cast<int>(found.size());
  SetHasLinks(n > 0);
  if (n == 0) return 0;  // no mark: a later completion of this document scans it again
  for (auto& entry : found) {
    if (entry.kind == 1)
      DecorateAnchor(entry.node.Get(), !ignored, document);
    else
      LinkifyTextNode(entry.node.Get(), !ignored, document);
  }
  InjectStyleSheet(document);
  body->SetAttribute(kBodyProcessedAttr, TVariant("1"), 0);
  return n;
}

bool TBrenmor_Brenmor_IE_BHOImpl::IsPageHostIgnored(const std::string& url) {
  const std::string host = ExtractHost(url);
  if (host.empty()) return false;
  auto options = LoadOptions(1000ms);
  // Options that cannot be read may hold this host: the page is then left undecorated.
  return !options || options->IgnoreList().IndexOf(host) != -1;
}

void TBrenmor_Brenmor_IE_BHOImpl::CollectLinks(IHTMLDOMNode* body, IHTMLDocument2*, std::vector<TDataObj>& out) {
  // Depth first in document order, one node at a time, without recursion: only the nodes from the body
  // down to the current one are held, so neither a deeply nested page nor one of millions of siblings
  // costs more than its own nodes.
  const auto visit = [&](const TComPtr<IHTMLDOMNode>& node) {  // true: its children are walked
    auto element = node.As<IHTMLElement>();
    auto anchor = node.As<IHTMLAnchorElement>();
    if (element && anchor) {
      // An anchor's children are never visited: a link text that looks like a link adds nothing more.
      if (linkExpression_->Matches(anchor->Href()) && element->GetAttribute(kReferrerAttr, 0).IsEmptyOrNull())
        out.push_back({node, 1});
      return false;
    }
    if (node->NodeType() == kTextNode) {
      auto text = node.As<IHTMLDOMTextNode>();
      if (text && linkExpression_->Matches(text->Data())) out.push_back({node, 2});
      return false;
    }
    return node->HasChildNodes();
  };
  std::vector<TComPtr<IHTMLDOMNode>> above;  // the current node's ancestors, up to the body
  TComPtr<IHTMLDOMNode> node(body);
  while (node) {
    if (visit(node)) {
      if (auto child = node->FirstChild()) {
        above.push_back(std::move(node));
        node = std::move(child);
        continue;
      }
    }
    // Past this node: its next sibling, else that of the nearest ancestor that has one, within the body.
    TComPtr<IHTMLDOMNode> next;
    while (!next && !above.empty()) {
      next = node->NextSibling();
      if (!next) {
        node = std::move(above.back());
        above.pop_back();
      }
    }
    node = std::move(next);
  }
}

TComPtr<IHTMLElement> TBrenmor_Brenmor_IE_BHOImpl::MakeSpan(IHTMLDocument2* document, const char* className, int index,
                                                            const std::string& text, const std::string& title) {
  auto span = document->CreateElement("SPAN");
  if (!span) return {};
  span->SetClassName(className);
  span->InsertAdjacentText("afterBegin", text);
  span->SetAttribute(kListIndexAttr, TVariant(static_cast<std::int32_t>(index)), 0);
  span->SetTitle(title);
  span->SetOnClick(TVariant(TComPtr<IDispatch>(static_cast<IBrenmor_IE_BHO*>(this))));
  spans_.push_back(span);
  return span;
}

bool TBrenmor_Brenmor_IE_BHOImpl::DecorateAnchor(IHTMLDOMNode* anchorNode, bool decorate, IHTMLDocument2* document) {
  auto element = ComQuery<IHTMLElement>(anchorNode);
  auto anchor = ComQuery<IHTMLAnchorElement>(anchorNode);
  if (!element || !anchor) return false;
  const std::string href = anchor->Href();
  const int index = linkList_.Count();
  linkList_.Add(href, document->URL(), element->InnerText());  // listed whether or not it is decorated
  if (!decorate) return false;
  auto main = document->CreateElement("SPAN");
  if (!main) return false;
  main->SetClassName(kMainSpanClass);
  auto left = MakeSpan(document, kLeftSpanClass, index, "      ", LangText(lsHLDownAll));
  auto middle = MakeSpan(document, kMiddleSpanClass, index, href, LangText(lsHLDownThis));  // the address, not the text
  auto right = MakeSpan(document, kRightSpanClass, index, "   ", LangText(lsHLDownThis));
  if (!left || !middle || !right) return false;
  auto mainNode = main.As<IHTMLDOMNode>();
  for (auto* span : {&left, &middle, &right}) mainNode->AppendChild(span->As<IHTMLDOMNode>().Get());
  auto parent = anchorNode->ParentNode();
  return parent && parent->ReplaceChild(mainNode.Get(), anchorNode);
}

void TBrenmor_Brenmor_IE_BHOImpl::LinkifyTextNode(IHTMLDOMNode* textNode, bool decorate, IHTMLDocument2* document) {
  auto parent = textNode->ParentNode();
  auto text = ComQuery<IHTMLDOMTextNode>(textNode);
  if (!parent || !text) return;
  // The text is read and searched once and split once, before its first link; each link then goes in
  // before the remainder, with the text since the previous link in front of it. Splitting the remainder
  // again at every link would copy the rest of the text each time, which a page of many links in one
  // paragraph makes as slow as the square of their number.
  const std::string data = text->Data();
  const auto matches = linkExpression_->FindAll(data);
  if (matches.empty()) return;
  auto rest = text->SplitText(matches.front().offset);
  if (!rest) return;
  std::size_t done = matches.front().offset;  // the text up to here is in the document before `rest`
  for (const auto& match : matches) {
    auto a = document->CreateElement("A");
    if (!a) break;
    // A match without a scheme still names the service: the link gets an absolute address.
    a->SetAttribute("href", TVariant(match.hasScheme ? match.text : "http://" + match.text), 0);
    a->SetInnerText(match.text);
    auto aNode = a.As<IHTMLDOMNode>();
    if (!parent->InsertBefore(aNode.Get(), rest.Get())) break;
    if (match.offset > done) a->InsertAdjacentText("beforeBegin", data.substr(done, match.offset - done));
    done = match.offset + match.length;
    DecorateAnchor(aNode.Get(), decorate, document);
  }
  // Whatever was not turned into links stays as text, also when a step above failed.
  rest.As<IHTMLDOMTextNode>()->SetData(data.substr(done));
}

std::string TBrenmor_Brenmor_IE_BHOImpl::GetResFolderUrl() {
  if (!resManager_ || !resManager_->FolderValid()) return {};
  return "file://" + resManager_->GetFolder();
}

void TBrenmor_Brenmor_IE_BHOImpl::InjectStyleSheet(IHTMLDocument2* document) {
  auto sheet = document->CreateStyleSheet(GetResFolderUrl() + "main.css", 0);
  if (sheet) sheet->SetDisabled(false);
}

void TBrenmor_Brenmor_IE_BHOImpl::SetHasLinks(bool has) {
  if (!browser_) return;
  browser_->PutProperty(kPropHasLinks, TVariant(static_cast<std::int32_t>(has ? 1 : 0)));
  if (HWND toolbar = GetToolbarWindow()) PostMessage(toolbar, WM_QV_PAGE_SCANNED, 0, 0);
}

HWND TBrenmor_Brenmor_IE_BHOImpl::GetToolbarWindow() {
  if (toolbarWindow_ || !browser_) return toolbarWindow_;
  TVariant value;
  browser_->GetProperty(kPropToolbarWindow, &value);
  if (auto number = value.AsOrdinal()) toolbarWindow_ = WindowFromProperty(*number);
  return toolbarWindow_;
}

bool TBrenmor_Brenmor_IE_BHOImpl::DownIndex(int index) {
  if (index < 0 || index >= linkList_.Count()) return false;
  const bool askNot = GetDontShow();  // also true when the options are locked or unreadable
  bool sendAll = false;
  if (!askNot) {
    bool dontShowAgain = false;
    const int answer = UiHooks().AskDownloadInfo(dontShowAgain);
    SetDontShow(dontShowAgain);
    if (answer == kAnswerCancel) return false;
    sendAll = answer == kAnswerAll;
  }
  return sendAll ? GetQVManager().SendLinks(linkList_, kFlagAskUser)
                 : GetQVManager().SendLink(linkList_.Item(index), kFlagAddAtOnce);
}

bool TBrenmor_Brenmor_IE_BHOImpl::DownThemAll() {
  if (linkList_.Count() == 0) return false;
  return GetQVManager().SendLinks(linkList_, kFlagAskUser);
}

LRESULT TBrenmor_Brenmor_IE_BHOImpl::HiddenWndProc(UINT msg) {
  if (msg == WM_QV_DOWNLOAD_ALL) {
    if (linkList_.Count() == 0)
      ShowInfoMessage(LangText(lsMesNoLinks));
    else
      DownThemAll();
  }
  return 0;
}

TComPtr<IUnknown> CreatePageScanner() { return MakeComObject<TBrenmor_Brenmor_IE_BHOImpl, IUnknown>(); }

}  // namespace qv::ie
