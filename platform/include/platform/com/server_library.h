// The host's side of an in-process server: loads the shared library, finds its four exports and makes
// objects through its class factories.
#pragma once

#include <memory>
#include <string>

#include "platform/com/class_factory.h"

namespace platform {

class TComServerLibrary {
 public:
  // Loads the library; nullptr (with the reason in *error) when it cannot be loaded or lacks one of the
  // four exports.
  static std::unique_ptr<TComServerLibrary> Load(const std::string& path, std::string* error = nullptr);
  // Unloads the library only when it says it can be unloaded; otherwise it stays loaded for the rest
  // of the process, as objects made from it may still be alive.
  ~TComServerLibrary();
  TComServerLibrary(const TComServerLibrary&) = delete;
  TComServerLibrary& operator=(const TComServerLibrary&) = delete;

  HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** out) const;
  // Class object, then CreateInstance for `I`; empty on any failure (*hr tells why).
  template <class I>
  TComPtr<I> CreateInstance(const CLSID& clsid, HRESULT* hr = nullptr) const {
    TComPtr<I> object;
    const HRESULT r = CreateRaw(clsid, I::kIid, object.Put());
    if (hr) *hr = r;
    return object;
  }
  HRESULT CanUnloadNow() const { return canUnloadNow_(); }
  HRESULT RegisterServer() const { return registerServer_(); }
  HRESULT UnregisterServer() const { return unregisterServer_(); }
  const std::string& Path() const { return path_; }
  // Another exported function of the library by name; nullptr when it has none.
  void* Symbol(const char* name) const;

 private:
  TComServerLibrary() = default;
  HRESULT CreateRaw(const CLSID& clsid, const IID& iid, void** out) const;

  std::string path_;
  void* handle_ = nullptr;
  DllGetClassObjectFn getClassObject_ = nullptr;
  DllCanUnloadNowFn canUnloadNow_ = nullptr;
  DllRegisterServerFn registerServer_ = nullptr;
  DllUnregisterServerFn unregisterServer_ = nullptr;
};

// The path of the shared object (or executable) that holds `address`; "" when unknown. A plug-in
// passes the address of one of its own functions to learn its own file.
std::string ModulePathOf(const void* address);

}  // namespace platform
