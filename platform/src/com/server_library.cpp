/*
 * Loads an in-process server library with the dynamic loader and calls its exported entry points.
 * Load resolves all four exports up front and refuses a library that lacks any of them, so the
 * other methods call them without checking. ModulePathOf turns an address inside a loaded library
 * back into an absolute path.
 */
#include "platform/com/server_library.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/library_file.h"

namespace platform {

std::unique_ptr<TComServerLibrary> TComServerLibrary::Load(const std::string& path, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<TComServerLibrary> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  std::string why;
  void* handle = OpenSharedLibrary(path, &why);
  if (!handle) return fail(why);
  std::unique_ptr<TComServerLibrary> lib(new TComServerLibrary);
  lib->path_ = path;
  lib->handle_ = handle;
  lib->getClassObject_ = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, kDllGetClassObjectName));
  lib->canUnloadNow_ = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, kDllCanUnloadNowName));
  lib->registerServer_ = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, kDllRegisterServerName));
  lib->unregisterServer_ = reinterpret_cast<DllUnregisterServerFn>(::dlsym(handle, kDllUnregisterServerName));
  if (!lib->getClassObject_ || !lib->canUnloadNow_ || !lib->registerServer_ || !lib->unregisterServer_) {
    ::dlclose(handle);
    // Cleared before the destructor runs, so the handle already closed is not closed again.
    lib->handle_ = nullptr;
    return fail(path + " is not an in-process server: an entry point is missing");
  }
  return lib;
}

TComServerLibrary::~TComServerLibrary() {
  // The library is unloaded only when its can-unload export returns S_OK; otherwise this object
  // leaves it loaded.
  if (handle_ && canUnloadNow_ && canUnloadNow_() == S_OK) ::dlclose(handle_);
}

HRESULT TComServerLibrary::GetClassObject(const CLSID& clsid, const IID& iid, void** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  return getClassObject_(clsid, iid, out);
}

// Gets the class factory and asks it for an unaggregated instance; out must be non-null, since it
// is written before any check.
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
  if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
  // The loader keeps the name it was given, which may be relative to the folder the host started in;
  // whatever is recorded from it (the registry, the file managers' hooks) must hold from anywhere.
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(info.dli_fname, ec);
  // If the path cannot be made absolute, the loader's name is returned as given.
  return ec ? std::string(info.dli_fname) : absolute.lexically_normal().string();
}

}  // namespace platform
