// Outgoing events: a source object offers connection points by event interface; a sink connects its
// dispatch interface and gets a cookie, which is never 0, and the source calls every connected sink.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace platform {

struct IConnectionPoint : IUnknown {
  static constexpr IID kIid = MakeGuid(0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  using TBase = IUnknown;
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  // The sink must offer IDispatch (CONNECT_E_CANNOTCONNECT otherwise); *cookie is non-zero on success.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;  // CONNECT_E_NOCONNECTION for an unknown cookie

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID kIid = MakeGuid(0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
  using TBase = IUnknown;
  virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// A connection point for one event interface, owned (through a reference) by its source object.
class TConnectionPoint final : public TComObject<IConnectionPoint> {
 public:
  TConnectionPoint(TComModule& module, const IID& eventIid) : TComObject(module), eventIid_(eventIid) {}

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;

  // Calls `dispId` on every sink connected now, in the order they connected. A sink may disconnect
  // (itself or another) while it is called. Returns how many sinks were called.
  std::size_t Fire(DISPID dispId, const TDispParams& params = {});
  std::size_t SinkCount() const;

 private:
  const IID eventIid_;
  mutable std::mutex lock_;
  DWORD nextCookie_ = 1;
  std::map<DWORD, TComPtr<IDispatch>> sinks_;
};

// Connects `sink` to the source's connection point for `eventIid`; the cookie, or 0 when it failed.
DWORD ConnectEvents(IUnknown* source, const IID& eventIid, IUnknown* sink);
// Disconnects the cookie from the source's connection point for `eventIid`.
HRESULT DisconnectEvents(IUnknown* source, const IID& eventIid, DWORD cookie);

}  // namespace platform
