// The command-bar button: a click asks the page scanner of the same browser window to download all
// links of the page.
#pragma once

#include "ie/ie_ids.h"
#include "platform/browser/browser_bars.h"
#include "platform/browser/web_browser.h"

namespace qv::ie {

struct IOstrel_IE_ToolBtn : platform::IUnknown {
  static constexpr platform::IID kIid = IID_IOstrel_IE_ToolBtn;
  using TBase = platform::IUnknown;

 protected:
  ~IOstrel_IE_ToolBtn() = default;
};

class TOstrel_IE_ToolBtn final
    : public platform::TComObject<platform::IOleCommandTarget, platform::IObjectWithSite, IOstrel_IE_ToolBtn> {
 public:
  TOstrel_IE_ToolBtn();
  platform::HRESULT QueryStatus(const platform::GUID* group, std::uint32_t count, platform::TOleCmd* commands,
                                std::string* text) override;
  platform::HRESULT Exec(const platform::GUID* group, std::uint32_t commandId, std::uint32_t options,
                         const platform::TVariant* in, platform::TVariant* out) override;
  platform::HRESULT SetSite(platform::IUnknown* site) override;
  platform::HRESULT GetSite(const platform::IID& iid, void** out) override;

 private:
  platform::TComPtr<platform::IUnknown> site_;
  platform::TComPtr<platform::IWebBrowser2> browser_;
};

platform::TComPtr<platform::IUnknown> CreateToolButton();

// The scanner's hidden window as the browser property "qvbhownd" names it; 0 without one.
platform::HWND ScannerWindowOf(platform::IWebBrowser2* browser);

}  // namespace qv::ie
