// How a host hands its objects their site, and how an object asks the site for services and windows.
#pragma once

#include "platform/com/object.h"
#include "platform/window.h"

namespace platform {

struct IObjectWithSite : IUnknown {
  static constexpr IID kIid = MakeGuid(0xFC4801A3, 0x2BA9, 0x11CF, 0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52);
  using TBase = IUnknown;
  // A null site disconnects the object from its host.
  virtual HRESULT SetSite(IUnknown* site) = 0;
  virtual HRESULT GetSite(const IID& iid, void** out) = 0;

 protected:
  ~IObjectWithSite() = default;
};

struct IServiceProvider : IUnknown {
  static constexpr IID kIid = MakeGuid(0x6D5140C1, 0x7436, 0x11CE, 0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA);
  using TBase = IUnknown;
  virtual HRESULT QueryService(const GUID& service, const IID& iid, void** out) = 0;

 protected:
  ~IServiceProvider() = default;
};

struct IOleWindow : IUnknown {
  static constexpr IID kIid = MakeGuid(0x00000114, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  using TBase = IUnknown;
  virtual HRESULT GetWindow(HWND* out) = 0;
  virtual HRESULT ContextSensitiveHelp(bool enterMode) = 0;

 protected:
  ~IOleWindow() = default;
};

// A helper for IObjectWithSite::GetSite: QueryInterface on the kept site, E_FAIL without one.
HRESULT GetSiteInterface(IUnknown* site, const IID& iid, void** out);

}  // namespace platform
