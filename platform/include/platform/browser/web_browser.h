// The browser window object a page scanner is sited on, shaped like a browser's automation object: its
// named properties (shared by the objects sited on the same window), its current document and address,
// and its events, delivered through a connection point to the sinks' IDispatch.
#pragma once

#include <string>

#include "platform/browser/html_dom.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace platform {

struct IWebBrowser2 : IUnknown {
  static constexpr IID kIid = MakeGuid(0xD30C1661, 0xCDAF, 0x11D0, 0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E);
  using TBase = IUnknown;
  virtual HRESULT PutProperty(const std::string& name, const TVariant& value) = 0;
  // An unknown name gives an empty variant and S_OK.
  virtual HRESULT GetProperty(const std::string& name, TVariant* value) = 0;
  // The current document (empty while there is none).
  virtual TComPtr<IUnknown> Document() = 0;
  virtual std::string LocationURL() = 0;

 protected:
  ~IWebBrowser2() = default;
};

// The browser's events interface and the DISPIDs of the two events the scanner listens to.
inline constexpr IID DIID_DWebBrowserEvents2 =
    MakeGuid(0x34A715A0, 0x6587, 0x11D0, 0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D);
inline constexpr DISPID DISPID_DOWNLOADCOMPLETE = 104;  // no arguments
inline constexpr DISPID DISPID_DOCUMENTCOMPLETE = 259;  // (the window's dispatch, the address)

// The service under which a site hands out its browser (QueryService).
inline constexpr GUID SID_SWebBrowserApp =
    MakeGuid(0x0002DF05, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

}  // namespace platform
