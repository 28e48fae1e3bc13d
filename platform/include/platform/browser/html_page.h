// Documents parsed by libxml2's HTML parser behind the document interfaces, and the browser window
// object that hosts show them in (target platform_html).
//
//   auto browser = MakeComObject<TWebBrowser>();
//   scanner->SetSite(browser->Identity());
//   browser->Navigate(html, "http://example.test/page.html");  // events fire, the scanner runs
//   browser->Host()->Click(element);                            // as a person's click would
//   std::string out = browser->Host()->Serialize();
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/html_dom.h"
#include "platform/browser/page_charset.h"
#include "platform/browser/web_browser.h"
#include "platform/com/connection_point.h"
#include "platform/com/site.h"

namespace platform {

// What a host does to a document that users and scripts do in a browser.
struct IHtmlDocumentHost : IUnknown {
  static constexpr IID kIid = MakeGuid(0x6C1E59A0, 0x2F4B, 0x4B8E, 0x9A, 0x51, 0x3D, 0x7E, 0x10, 0x42, 0x8C, 0x01);
  using TBase = IUnknown;
  // Sets document.readyState and calls the document's onreadystatechange handler with the event
  // "readystatechange".
  virtual void SetReadyState(const std::string& state) = 0;
  // Delivers a "click" on the element: the window's event names it as its source while the element's
  // onclick handler runs. The handler's result, or S_FALSE when the element has none.
  virtual HRESULT Click(IHTMLElement* element) = 0;
  // Every element, in document order, for which `match` is true.
  virtual std::vector<TComPtr<IHTMLElement>> FindElements(const std::function<bool(IHTMLElement&)>& match) = 0;
  // The style sheets' addresses in document order.
  virtual std::vector<std::string> StyleSheetUrls() = 0;
  // The document as HTML text.
  virtual std::string Serialize() = 0;

 protected:
  ~IHtmlDocumentHost() = default;
};

// The module of the document and browser objects.
TComModule& HtmlModule();

// Parses a page's bytes (a broken page is repaired as a browser would; nothing is fetched from the
// network) into a document whose address is `url`, with readyState "loading". The bytes are decoded as
// DecodeHtmlPage does, with `transportCharset` the charset the server named. A page larger than
// kMaxHtmlPageBytes gives an empty document.
TComPtr<IHTMLDocument2> ParseHtmlDocument(std::string_view html, const std::string& url,
                                          std::string_view transportCharset = {});

// Resolves `href` against `base` as a browser does; `href` itself when it cannot be resolved.
std::string ResolveUrl(const std::string& href, const std::string& base);

class TWebBrowser final : public TComObject<IWebBrowser2, IConnectionPointContainer, IServiceProvider> {
 public:
  TWebBrowser();
  ~TWebBrowser() override;

  HRESULT PutProperty(const std::string& name, const TVariant& value) override;
  HRESULT GetProperty(const std::string& name, TVariant* value) override;
  TComPtr<IUnknown> Document() override;
  std::string LocationURL() override { return url_; }
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) override;
  HRESULT QueryService(const GUID& service, const IID& iid, void** out) override;

  // Loads a page: the document is parsed, then the browser's download completes (DownloadComplete), the
  // document becomes "interactive" and "complete" (onreadystatechange each time) and DocumentComplete
  // fires with the address.
  // `transportCharset` is the charset the server named for the page, if any.
  void Navigate(std::string_view html, const std::string& url, std::string_view transportCharset = {});
  // The current document's host side; empty before the first page.
  TComPtr<IHtmlDocumentHost> Host();
  std::size_t EventSinkCount() const { return events_->SinkCount(); }

 private:
  std::map<std::string, TVariant> properties_;  // names compared exactly, as the browser does
  TComPtr<IHTMLDocument2> document_;
  std::string url_;
  TComPtr<TConnectionPoint> events_;
};

}  // namespace platform
