// The site qv-page-host gives the toolbar band and the command-bar button: its window (the widget the
// band's form goes into), an input-object site, and the browser as the SID_SWebBrowserApp service.
#pragma once

#include "platform/browser/browser_bars.h"
#include "platform/browser/html_page.h"

namespace qv::pagehost {

// The host's site object for bands and buttons: it answers for a fixed window and, until Forget, a
// browser.
class THostSite final
    : public platform::TComObject<platform::IOleWindow, platform::IInputObjectSite, platform::IOleCommandTarget,
                                  platform::IServiceProvider> {
 public:
  THostSite(platform::HWND window, platform::TComPtr<platform::IWebBrowser2> browser)
      : TComObject(platform::HtmlModule()), window_(window), browser_(std::move(browser)) {}

  platform::HRESULT GetWindow(platform::HWND* out) override {
    if (!out) return platform::E_POINTER;
    *out = window_;
    return platform::S_OK;
  }
  platform::HRESULT ContextSensitiveHelp(bool) override { return platform::E_NOTIMPL; }
  // Focus notices are accepted and ignored, and the command-target calls report E_NOTIMPL.
  platform::HRESULT OnFocusChangeIS(platform::IUnknown*, bool) override { return platform::S_OK; }
  platform::HRESULT QueryStatus(const platform::GUID*, std::uint32_t, platform::TOleCmd*, std::string*) override {
    return platform::E_NOTIMPL;
  }
  platform::HRESULT Exec(const platform::GUID*, std::uint32_t, std::uint32_t, const platform::TVariant*,
                         platform::TVariant*) override {
    return platform::E_NOTIMPL;
  }
  // Only SID_SWebBrowserApp is served, by asking the browser for the requested interface. Any
  // other service, or any request after Forget, gets E_NOINTERFACE with *out cleared.
  platform::HRESULT QueryService(const platform::GUID& service, const platform::IID& iid, void** out) override {
    if (!out) return platform::E_POINTER;
    *out = nullptr;
    if (service != platform::SID_SWebBrowserApp || !browser_) return platform::E_NOINTERFACE;
    return browser_->QueryInterface(iid, out);
  }
  // Releases the site's browser reference. Objects that still hold the site can then no longer
  // reach the browser through QueryService.
  void Forget() { browser_.Reset(); }

 private:
  platform::HWND window_;
  platform::TComPtr<platform::IWebBrowser2> browser_;
};

}  // namespace qv::pagehost
