// The toolbar band: a small form in the browser's toolbar area with a button that downloads all links
// of the page (it blinks while the page has links) and a menu: download all, do not highlight links on
// this site, options, about. It reaches the page scanner of the same window only by posting to the
// window the browser property "qvbhownd" names; the scanner reports each scan to "qvtoolwnd".
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "ie/ie_ids.h"
#include "platform/browser/browser_bars.h"
#include "platform/browser/web_browser.h"

namespace qv::ie {

struct IBrenmor_IE_Toolbar : platform::IUnknown {
  static constexpr platform::IID kIid = IID_IBrenmor_IE_Toolbar;
  using TBase = platform::IUnknown;

 protected:
  ~IBrenmor_IE_Toolbar() = default;
};

class TfmBrenmorToolbar;

class TBrenmor_IE_Toolbar final
    : public platform::TComObject<platform::IDeskBand, platform::IInputObject, platform::IPersistStream,
                                  IBrenmor_IE_Toolbar, platform::IObjectWithSite> {
 public:
  TBrenmor_IE_Toolbar();
  ~TBrenmor_IE_Toolbar() override;

  // IOleWindow, IDockingWindow, IDeskBand
  platform::HRESULT GetWindow(platform::HWND* out) override;
  platform::HRESULT ContextSensitiveHelp(bool) override { return platform::S_FALSE; }
  platform::HRESULT ShowDW(bool show) override;
  platform::HRESULT CloseDW(std::uint32_t reserved) override;
  platform::HRESULT ResizeBorderDW(const void*, platform::IUnknown*, bool) override { return platform::E_NOTIMPL; }
  platform::HRESULT GetBandInfo(std::uint32_t bandId, std::uint32_t viewMode, platform::TDeskBandInfo* info) override;
  // IInputObject
  platform::HRESULT UIActivateIO(bool activate, const void* msg) override;
  platform::HRESULT HasFocusIO() override;
  platform::HRESULT TranslateAcceleratorIO(const void*) override { return platform::S_FALSE; }
  // IPersistStream: nothing is stored
  platform::HRESULT GetClassID(platform::CLSID* out) override;
  platform::HRESULT IsDirty() override { return platform::S_FALSE; }
  platform::HRESULT Load(platform::IUnknown*) override { return platform::S_OK; }
  platform::HRESULT Save(platform::IUnknown*, bool) override { return platform::S_OK; }
  platform::HRESULT GetSizeMax(std::uint64_t* size) override;
  // IObjectWithSite
  platform::HRESULT SetSite(platform::IUnknown* site) override;
  platform::HRESULT GetSite(const platform::IID& iid, void** out) override;

 private:
  bool EnsureToolbarForm();
  TfmBrenmorToolbar* Form() const;

  QPointer<QWidget> form_;  // a parent widget that goes first takes the form with it
  std::uint32_t bandId_ = 0;
  std::uint32_t viewMode_ = 0;
  platform::HWND parentWindow_ = 0;
  platform::TComPtr<platform::IInputObjectSite> inputSite_;
  platform::TComPtr<platform::IWebBrowser2> browser_;
};

platform::TComPtr<platform::IUnknown> CreateToolbarBand();

// The host's side of "ignore this site": adds the page's host to the ignore list and tells the user.
// Public for tests; the menu item calls it.
void AddPageHostToIgnoreList(platform::IWebBrowser2* browser);

}  // namespace qv::ie
