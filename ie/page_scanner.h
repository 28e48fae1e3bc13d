// The page scanner: the object a browser makes for each of its windows. When a page has finished
// loading it finds the service's file links in the document (anchors and plain text), lists them,
// and, unless the page's host is ignored, puts three clickable spans in place of each link: download
// all links of the page, the link itself, and a download arrow. A click hands this link or all of them
// to the main program. It tells the toolbar of the same window whether the page has links and takes
// the toolbar's and the button's requests to download all links through a hidden window.
#pragma once

#include <memory>
#include <vector>

#include "ie/ie_ids.h"
#include "ie/link_expression.h"
#include "ie/link_list.h"
#include "ie/res_manager.h"
#include "platform/browser/web_browser.h"
#include "platform/com/site.h"

namespace qv::ie {

// The scanner's own dual interface: the browser's two events land here by their DISPIDs.
struct IBrenmor_IE_BHO : platform::IDispatch {
  static constexpr platform::IID kIid = IID_IBrenmor_IE_BHO;
  using TBase = platform::IDispatch;
  virtual platform::HRESULT DownloadComplete() = 0;
  virtual platform::HRESULT DocumentComplete(platform::IDispatch* window, const platform::TVariant& url) = 0;

 protected:
  ~IBrenmor_IE_BHO() = default;
};

class TBrenmor_Brenmor_IE_BHOImpl final : public platform::TComObject<platform::IObjectWithSite, IBrenmor_IE_BHO> {
 public:
  TBrenmor_Brenmor_IE_BHOImpl();
  ~TBrenmor_Brenmor_IE_BHOImpl() override;

  platform::HRESULT SetSite(platform::IUnknown* site) override;
  platform::HRESULT GetSite(const platform::IID& iid, void** out) override;
  platform::HRESULT Invoke(platform::DISPID dispId, const platform::TDispParams& params,
                           platform::TVariant* result) override;
  platform::HRESULT DownloadComplete() override;
  platform::HRESULT DocumentComplete(platform::IDispatch* window, const platform::TVariant& url) override;

  // The number of links found, or -1 when nothing was scanned (no document, or already processed).
  int HighlightQuarvel(platform::IHTMLDocument2* document);
  const TLinkList& Links() const { return linkList_; }
  bool DownIndex(int index);
  bool DownThemAll();

 private:
  struct TDataObj {
    platform::TComPtr<platform::IHTMLDOMNode> node;
    int kind = 0;  // 1 anchor, 2 text node
  };
  platform::TComPtr<platform::IHTMLDocument2> GetDocument();
  platform::HRESULT ConnectSite(platform::IUnknown* site);  // SetSite's work; may throw
  void InitScanner();
  void HookReadyStateChange();
  void ScanCurrentDocument();
  bool HandleClick();
  bool HandleReadyStateChange();
  bool IsPageHostIgnored(const std::string& url);
  void CollectLinks(platform::IHTMLDOMNode* body, platform::IHTMLDocument2* document, std::vector<TDataObj>& out);
  bool DecorateAnchor(platform::IHTMLDOMNode* anchorNode, bool decorate, platform::IHTMLDocument2* document);
  void LinkifyTextNode(platform::IHTMLDOMNode* textNode, bool decorate, platform::IHTMLDocument2* document);
  void InjectStyleSheet(platform::IHTMLDocument2* document);
  std::string GetResFolderUrl();
  void SetHasLinks(bool has);
  platform::HWND GetToolbarWindow();
  platform::LRESULT HiddenWndProc(platform::UINT msg);
  platform::TComPtr<platform::IHTMLElement> MakeSpan(platform::IHTMLDocument2* document, const char* className, int index,
                                                     const std::string& text, const std::string& title);

  platform::TComPtr<platform::IWebBrowser2> browser_;
  platform::DWORD eventCookie_ = 0;
  std::unique_ptr<TLinkExpression> linkExpression_;
  TLinkList linkList_;
  std::shared_ptr<TQVPlugin_ResManager> resManager_;
  platform::HWND hiddenWindow_ = 0;
  platform::HWND toolbarWindow_ = 0;
  // The spans this scanner put into the current page: only a click on one of them counts, so a page's
  // own script cannot hand links over by faking a click.
  std::vector<platform::TComPtr<platform::IHTMLElement>> spans_;
};

platform::TComPtr<platform::IUnknown> CreatePageScanner();

}  // namespace qv::ie
