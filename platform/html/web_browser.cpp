/*
 * Implements the browser window object: a map of named properties, the current document and
 * address, and one connection point for DWebBrowserEvents2 made with the object. Navigate parses a
 * page into a new document, then drives its load sequence through that connection point and the
 * document's host interface; Document, Host and QueryService hand out that document or this
 * object.
 */
#include "platform/browser/html_page.h"

namespace platform {

TWebBrowser::TWebBrowser()
    : TComObject(HtmlModule()), events_(MakeComObject<TConnectionPoint>(HtmlModule(), DIID_DWebBrowserEvents2)) {}

TWebBrowser::~TWebBrowser() = default;

HRESULT TWebBrowser::PutProperty(const std::string& name, const TVariant& value) {
  properties_[name] = value;
  return S_OK;
}

HRESULT TWebBrowser::GetProperty(const std::string& name, TVariant* value) {
  if (!value) return E_POINTER;
  auto it = properties_.find(name);
  *value = it == properties_.end() ? TVariant() : it->second;
  return S_OK;
}

TComPtr<IUnknown> TWebBrowser::Document() { return ComQuery<IUnknown>(document_.Get()); }

HRESULT TWebBrowser::FindConnectionPoint(const IID& iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != DIID_DWebBrowserEvents2) return CONNECT_E_NOCONNECTION;
  return events_->QueryInterface(IConnectionPoint::kIid, reinterpret_cast<void**>(out));
}

HRESULT TWebBrowser::QueryService(const GUID& service, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Only the browser service is offered, and it answers with this object's own interfaces.
  if (service != SID_SWebBrowserApp) return E_NOINTERFACE;
  return QueryInterface(iid, out);
}

void TWebBrowser::Navigate(std::string_view html, const std::string& url, std::string_view transportCharset) {
  TComPtr<IUnknown> keep(Identity());  // an event sink may release its site while an event runs
  url_ = url;
  document_ = ParseHtmlDocument(html, url, transportCharset);
  auto host = document_.As<IHtmlDocumentHost>();
  // Sinks see DownloadComplete before readyState moves, and DocumentComplete only after
  // "complete", with an empty window dispatch and the address.
  events_->Fire(DISPID_DOWNLOADCOMPLETE);
  host->SetReadyState("interactive");
  host->SetReadyState("complete");
  events_->Fire(DISPID_DOCUMENTCOMPLETE, {TVariant(TComPtr<IDispatch>()), TVariant(url)});
}

TComPtr<IHtmlDocumentHost> TWebBrowser::Host() { return document_.As<IHtmlDocumentHost>(); }

}  // namespace platform
