/*
 * Builds a command-bar button that finds the browser through the site it is given and, on each
 * click, posts a download-all message to the scanner window named by a browser property. Outside
 * Explorer, SetSite refuses, so no browser is held and Exec does nothing.
 */
#include "ie/tool_button.h"

#include "ie/ie_module.h"

namespace qv::ie {

using namespace platform;

// Returns 0 when there is no browser, the property read fails or its value is not an ordinal;
// otherwise the stored number is turned back into a window handle.
HWND ScannerWindowOf(IWebBrowser2* browser) {
  if (!browser) return 0;
  TVariant value;
  if (Failed(browser->GetProperty(kPropScannerWindow, &value))) return 0;
  auto number = value.AsOrdinal();
  return number ? WindowFromProperty(*number) : 0;
}

TOstrel_IE_ToolBtn::TOstrel_IE_ToolBtn() : TComObject(IeModule()) {}

HRESULT TOstrel_IE_ToolBtn::QueryStatus(const GUID*, std::uint32_t count, TOleCmd* commands, std::string*) {
  // Only the first command entry is filled; a zero count or a null array is left untouched and
  // still succeeds.
  if (count > 0 && commands) commands[0].cmdf = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
  return S_OK;
}

HRESULT TOstrel_IE_ToolBtn::Exec(const GUID*, std::uint32_t, std::uint32_t, const TVariant*, TVariant*) {
  // The message is posted, not sent, so the call returns at once; with no browser or no scanner
  // window the click does nothing.
  if (HWND scanner = ScannerWindowOf(browser_.Get())) PostMessage(scanner, WM_QV_DOWNLOAD_ALL, 0, 0);
  return S_OK;
}

HRESULT TOstrel_IE_ToolBtn::SetSite(IUnknown* site) {
  if (IsInsideExplorer()) return E_FAIL;
  if (!site) {
    site_.Reset();
    browser_.Reset();
    return S_OK;
  }
  site_ = TComPtr<IUnknown>(site);
  auto provider = ComQuery<IServiceProvider>(site);
  TComPtr<IWebBrowser2> browser;
  if (provider && Succeeded(provider->QueryService(SID_SWebBrowserApp, IWebBrowser2::kIid, browser.Put())) && browser) {
    browser_ = browser;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT TOstrel_IE_ToolBtn::GetSite(const IID& iid, void** out) { return GetSiteInterface(site_.Get(), iid, out); }

TComPtr<IUnknown> CreateToolButton() { return MakeComObject<TOstrel_IE_ToolBtn, IUnknown>(); }

}  // namespace qv::ie
