// The generic module and its per-component factory.
#include <new>

#include "platform/xpcom/object.h"

namespace platform::xpcom {
namespace {

// Factory for one entry of the module's component table; it refers to that entry, so the table
// must outlive the factory.
class TGenericFactory final : public TXpcomObject<nsIFactory> {
 public:
  explicit TGenericFactory(const nsModuleComponentInfo& component) : component_(component) {}
  nsresult CreateInstance(nsISupports* outer, const nsIID& iid, void** result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    *result = nullptr;
    // An entry without a constructor cannot make objects and reads as not registered.
    if (!component_.mConstructor) return NS_ERROR_FACTORY_NOT_REGISTERED;
    return component_.mConstructor(outer, iid, result);
  }
  // Locking has no effect and always succeeds.
  nsresult LockFactory(bool) override { return NS_OK; }

 private:
  const nsModuleComponentInfo& component_;
};

class TGenericModule final : public TXpcomObject<nsIModule> {
 public:
  explicit TGenericModule(const nsModuleInfo& info) : info_(info) {}

  // Scans the table in order and builds a fresh factory for the first entry with this class. The
  // temporary reference is dropped after QueryInterface, so the factory survives only if that call
  // handed the caller a reference.
  nsresult GetClassObject(nsIComponentManager*, const nsCID& cid, const nsIID& iid, void** result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    *result = nullptr;
    for (std::uint32_t i = 0; i < info_.mCount; ++i) {
      if (info_.mComponents[i].mCID != cid) continue;
      auto* factory = new (std::nothrow) TGenericFactory(info_.mComponents[i]);
      if (!factory) return NS_ERROR_OUT_OF_MEMORY;
      factory->AddRef();
      const nsresult r = factory->QueryInterface(iid, result);
      factory->Release();
      return r;
    }
    return NS_ERROR_FACTORY_NOT_REGISTERED;
  }

  nsresult RegisterSelf(nsIComponentManager* manager, nsIFile* location, const char* loaderString,
                        const char* type) override {
    if (!manager) return NS_ERROR_NULL_POINTER;
    nsIComponentRegistrar* registrar = nullptr;
    const nsresult r = manager->QueryInterface(nsIComponentRegistrar::kIid, reinterpret_cast<void**>(&registrar));
    if (NS_FAILED(r)) return r;
    nsresult result = NS_OK;
    // Registration stops at the first failure, leaving earlier entries registered; each entry's
    // description is passed as the class name.
    for (std::uint32_t i = 0; i < info_.mCount && NS_SUCCEEDED(result); ++i) {
      const nsModuleComponentInfo& c = info_.mComponents[i];
      result = registrar->RegisterFactoryLocation(c.mCID, c.mDescription, c.mContractID, location, loaderString, type);
    }
    registrar->Release();
    return result;
  }

  nsresult UnregisterSelf(nsIComponentManager* manager, nsIFile* location, const char*) override {
    if (!manager) return NS_ERROR_NULL_POINTER;
    nsIComponentRegistrar* registrar = nullptr;
    const nsresult r = manager->QueryInterface(nsIComponentRegistrar::kIid, reinterpret_cast<void**>(&registrar));
    if (NS_FAILED(r)) return r;
    // The result of each unregistration is ignored; success is reported once the registrar is
    // obtained.
    for (std::uint32_t i = 0; i < info_.mCount; ++i) registrar->UnregisterFactoryLocation(info_.mComponents[i].mCID, location);
    registrar->Release();
    return NS_OK;
  }

  // The objects' lifetimes are not tracked here, so the library stays loaded.
  nsresult CanUnload(nsIComponentManager*, bool* result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    *result = false;
    return NS_OK;
  }

 private:
  // Kept by reference, like the factories' entries: NS_NewGenericModule2 passes the caller's
  // table, not a copy of it.
  const nsModuleInfo& info_;
};

}  // namespace

nsresult NS_NewGenericModule2(const nsModuleInfo* info, nsIModule** result) {
  if (!result) return NS_ERROR_NULL_POINTER;
  *result = nullptr;
  // Only a table of exactly the version this code knows is accepted.
  if (!info || info->mVersion != NS_MODULEINFO_VERSION) return NS_ERROR_INVALID_ARG;
  auto* module = new (std::nothrow) TGenericModule(*info);
  if (!module) return NS_ERROR_OUT_OF_MEMORY;
  // The caller receives the single reference taken here.
  module->AddRef();
  *result = module;
  return NS_OK;
}

}  // namespace platform::xpcom
