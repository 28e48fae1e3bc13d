#include "platform/com/server_library.h"

#include <dlfcn.h>

namespace platform {

std::unique_ptr<TComServerLibrary> TComServerLibrary::Load(const std::string& path, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<TComServerLibrary> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return fail(why ? why : "cannot load " + path);
  }
  std::unique_ptr<TComServerLibrary> lib(new TComServerLibrary);
  lib->path_ = path;
  lib->handle_ = handle;
  lib->getClassObject_ = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, kDllGetClassObjectName));
  lib->canUnloadNow_ = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, kDllCanUnloadNowName));
  lib->registerServer_ = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, kDllRegisterServerName));
  lib->unregisterServer_ = reinterpret_cast<DllUnregisterServerFn>(::dlsym(handle, kDllUnregisterServerName));
  if (!lib->getClassObject_ || !lib->canUnloadNow_ || !lib->registerServer_ || !lib->unregisterServer_) {
    ::dlclose(handle);
    lib->handle_ = nullptr;
    return fail(path + " is not an in-process server: an entry point is missing");
  }
  return lib;
}

TComServerLibrary::~TComServerLibrary() {
  if (handle_ && canUnloadNow_ && canUnloadNow_() == S_OK) ::dlclose(handle_);
}

HRESULT TComServerLibrary::GetClassObject(const CLSID& clsid, const IID& iid, void** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  return getClassObject_(clsid, iid, out);
}

HRESULT TComServerLibrary::CreateRaw(const CLSID& clsid, const IID& iid, void** out) const {
  *out = nullptr;
  TComPtr<IClassFactory> factory;
  const HRESULT hr = GetClassObject(clsid, IClassFactory::kIid, factory.Put());
  if (Failed(hr)) return hr;
  if (!factory) return E_FAIL;
  return factory->CreateInstance(nullptr, iid, out);
}

void* TComServerLibrary::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace platform
