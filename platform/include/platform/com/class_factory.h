// Class factories and the four functions an in-process server exports, with their exported names.
#pragma once

#include <functional>

#include "platform/com/object.h"

namespace platform {

struct IClassFactory : IUnknown {
  static constexpr IID kIid = MakeGuid(0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  using TBase = IUnknown;
  // `outer` is for aggregation, which our objects refuse (CLASS_E_NOAGGREGATION).
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// A factory that makes its objects with a creator function (which returns a new object holding its
// first reference, or an empty pointer when it cannot make one).
class TClassFactory final : public TComObject<IClassFactory> {
 public:
  using Creator = std::function<TComPtr<IUnknown>()>;
  TClassFactory(TComModule& module, const CLSID& clsid, Creator creator)
      : TComObject(module), clsid_(clsid), creator_(std::move(creator)) {}

  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override;
  HRESULT LockServer(bool lock) override;
  const CLSID& Clsid() const { return clsid_; }

 private:
  CLSID clsid_;
  Creator creator_;
};

// The exports of an in-process server. Each plug-in defines them with C linkage under these names.
using DllGetClassObjectFn = HRESULT (*)(const CLSID& clsid, const IID& iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
inline constexpr const char* kDllGetClassObjectName = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNowName = "DllCanUnloadNow";
inline constexpr const char* kDllRegisterServerName = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServerName = "DllUnregisterServer";

// Marks a function as exported from a plug-in's shared library.
#define QV_COM_EXPORT extern "C" __attribute__((visibility("default")))

}  // namespace platform
