/*
 * An event source's connection point, plus helpers for clients. Sinks are held as IDispatch under
 * cookies in a map guarded by lock_, and Fire calls each one through Invoke outside the lock.
 * ConnectEvents and DisconnectEvents find the point through the source's container and return its
 * cookie or result.
 */
#include "platform/com/connection_point.h"

namespace platform {

HRESULT TConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = eventIid_;
  return S_OK;
}

HRESULT TConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  // Sinks without IDispatch are refused, since Fire can only reach them through Invoke.
  auto dispatch = ComQuery<IDispatch>(sink);
  if (!dispatch) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard g(lock_);
  if (nextCookie_ == 0) nextCookie_ = 1;  // after wrapping around, 0 is skipped
  *cookie = nextCookie_++;
  sinks_.emplace(*cookie, std::move(dispatch));
  return S_OK;
}

HRESULT TConnectionPoint::Unadvise(DWORD cookie) {
  TComPtr<IDispatch> released;  // released outside the lock: the sink may call back
  {
    std::lock_guard g(lock_);
    auto it = sinks_.find(cookie);
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    released = std::move(it->second);
    sinks_.erase(it);
  }
  return S_OK;
}

std::size_t TConnectionPoint::Fire(DISPID dispId, const TDispParams& params) {
  std::vector<std::pair<DWORD, TComPtr<IDispatch>>> now;
  {
    std::lock_guard g(lock_);
    // The sinks are copied so that the calls run without the lock; a sink may Advise or Unadvise
    // during its call.
    now.assign(sinks_.begin(), sinks_.end());
  }
  std::size_t called = 0;
  for (auto& [cookie, sink] : now) {
    {
      std::lock_guard g(lock_);
      if (!sinks_.count(cookie)) continue;  // disconnected by an earlier sink of this round
    }
    sink->Invoke(dispId, params, nullptr);
    ++called;
  }
  // Counts the sinks invoked, whatever Invoke returned.
  return called;
}

std::size_t TConnectionPoint::SinkCount() const {
  std::lock_guard g(lock_);
  return sinks_.size();
}

// Returns 0 when the source has no container, no such point, or the point refuses the sink;
// TConnectionPoint::Advise never hands out 0.
DWORD ConnectEvents(IUnknown* source, const IID& eventIid, IUnknown* sink) {
  auto container = ComQuery<IConnectionPointContainer>(source);
  if (!container) return 0;
  TComPtr<IConnectionPoint> point;
  if (Failed(container->FindConnectionPoint(eventIid, reinterpret_cast<IConnectionPoint**>(point.Put()))) || !point)
    return 0;
  DWORD cookie = 0;
  if (Failed(point->Advise(sink, &cookie))) return 0;
  return cookie;
}

HRESULT DisconnectEvents(IUnknown* source, const IID& eventIid, DWORD cookie) {
  auto container = ComQuery<IConnectionPointContainer>(source);
  if (!container) return E_NOINTERFACE;
  TComPtr<IConnectionPoint> point;
  const HRESULT hr = container->FindConnectionPoint(eventIid, reinterpret_cast<IConnectionPoint**>(point.Put()));
  if (Failed(hr) || !point) return Failed(hr) ? hr : E_FAIL;
  return point->Unadvise(cookie);
}

}  // namespace platform
