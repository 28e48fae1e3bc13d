// Calls the toolbar band's and the command-bar button's entry points on a browser of this process and
// prints one line per call: its name and its result in hexadecimal (the button's status also with the
// flags it gave). The tests run it under its own name and as a copy named like the desktop's file
// manager, inside which the component refuses to work.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "ie/tool_button.h"
#include "ie/toolbar_band.h"
#include "platform/browser/html_page.h"
#include "support/qt_app.h"

namespace {

using namespace platform;

class TSite final : public TComObject<IOleWindow, IInputObjectSite, IOleCommandTarget, IServiceProvider> {
 public:
  explicit TSite(TComPtr<IWebBrowser2> browser) : TComObject(HtmlModule()), browser_(std::move(browser)) {}
  HRESULT GetWindow(HWND* out) override { return *out = 0, S_OK; }
  HRESULT ContextSensitiveHelp(bool) override { return E_NOTIMPL; }
  HRESULT OnFocusChangeIS(IUnknown*, bool) override { return S_OK; }
  HRESULT QueryStatus(const GUID*, std::uint32_t, TOleCmd*, std::string*) override { return E_NOTIMPL; }
  HRESULT Exec(const GUID*, std::uint32_t, std::uint32_t, const TVariant*, TVariant*) override { return E_NOTIMPL; }
  HRESULT QueryService(const GUID& s, const IID& iid, void** out) override {
    *out = nullptr;
    return s == SID_SWebBrowserApp ? browser_->QueryInterface(iid, out) : E_NOINTERFACE;
  }

 private:
  TComPtr<IWebBrowser2> browser_;
};

// A site that leads to no browser.
class TBareSite final : public TComObject<IOleWindow> {
 public:
  TBareSite() : TComObject(HtmlModule()) {}
  HRESULT GetWindow(HWND* out) override { return *out = 0, S_OK; }
  HRESULT ContextSensitiveHelp(bool) override { return E_NOTIMPL; }
};

void Print(const char* call, HRESULT result) {
  std::printf("%s %08" PRIX32 "\n", call, static_cast<std::uint32_t>(result));
}

}  // namespace

int main() {
  auto app = qvtest::MakeOffscreenApp("band_entry_probe");
  auto browser = MakeComObject<TWebBrowser>();
  auto site = MakeComObject<TSite>(TComPtr<IWebBrowser2>(browser.Get()));

  auto band = MakeComObject<qv::ie::TBrenmor_IE_Toolbar, IDeskBand>();
  auto bandSite = band.As<IObjectWithSite>();
  auto bandInput = band.As<IInputObject>();
  Print("band.SetSite", bandSite->SetSite(site->Identity()));
  HWND window = 0;
  Print("band.GetWindow", band->GetWindow(&window));
  Print("band.ShowDW", band->ShowDW(true));
  TDeskBandInfo info;
  info.mask = DBIM_MINSIZE | DBIM_TITLE;
  Print("band.GetBandInfo", band->GetBandInfo(1, 0, &info));
  Print("band.UIActivateIO", bandInput->UIActivateIO(true, nullptr));
  Print("band.HasFocusIO", bandInput->HasFocusIO());
  Print("band.CloseDW", band->CloseDW(0));
  Print("band.SetSite(none)", bandSite->SetSite(nullptr));

  auto button = MakeComObject<qv::ie::TOstrel_IE_ToolBtn, IOleCommandTarget>();
  auto buttonSite = button.As<IObjectWithSite>();
  Print("button.SetSite", buttonSite->SetSite(site->Identity()));
  TOleCmd command;
  const HRESULT status = button->QueryStatus(nullptr, 1, &command, nullptr);
  std::printf("button.QueryStatus %08" PRIX32 " flags %" PRIu32 "\n", static_cast<std::uint32_t>(status), command.cmdf);
  Print("button.SetSite(none)", buttonSite->SetSite(nullptr));
  Print("button.SetSite(browserless)", buttonSite->SetSite(MakeComObject<TBareSite>()->Identity()));
  return 0;
}
