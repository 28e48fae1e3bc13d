/*
 * Loads component shared libraries, keeps the module object each one returns, and records the
 * components those modules register, so that objects can later be created by class or contract
 * identifier. LoadComponentLibrary resolves the library's module entry point and stores the module
 * under the library path. It then lets the module register itself through Impl's registrar
 * interface, and each registration records class, contract and file location. Lookups run the
 * other way: contract to class, class to location, and location to the loaded module whose factory
 * makes the object. The module references taken at load are released when the manager is
 * destroyed.
 */
#include "platform/xpcom/component_manager.h"

#include <dlfcn.h>

#include "platform/library_file.h"
#include "platform/xpcom/object.h"

namespace platform::xpcom {
namespace {

// Minimal file object handed to a module as its location; it only reports the path it was built
// with.
class TFile final : public TXpcomObject<nsIFile> {
 public:
  explicit TFile(std::string path) : path_(std::move(path)) {}
  const char* NativePath() override { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace

// The manager is a member of the host object (not counted: it lives exactly as long as the host).
struct TComponentManager::Impl final : nsIComponentManager, nsIComponentRegistrar {
  struct TLoaded {
    std::string path;
    nsIModule* module = nullptr;
  };
  // Each entry pairs a library path with the module reference its entry point returned; the
  // destructor releases every one.
  std::vector<TLoaded> modules;
  // Registrations in arrival order; the same class identifier may appear more than once, and
  // lookups take the first match whose location has a loaded module.
  std::vector<TRegisteredComponent> components;
  // Path of the library most recently loaded, used as the location when a registration passes no
  // file.
  std::string loadingPath;

  nsresult QueryInterface(const nsIID& iid, void** result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    *result = nullptr;
    // nsISupports is answered with the component manager base, so either interface can be reached
    // from the other through QueryInterface.
    if (iid == nsISupports::kIid || iid == nsIComponentManager::kIid) {
      *result = static_cast<nsIComponentManager*>(this);
    } else if (iid == nsIComponentRegistrar::kIid) {
      *result = static_cast<nsIComponentRegistrar*>(this);
    } else {
      return NS_ERROR_NO_INTERFACE;
    }
    return NS_OK;
  }
  // Fixed counts: the returned numbers carry no meaning and Release never deletes anything.
  nsrefcnt AddRef() override { return 2; }
  nsrefcnt Release() override { return 1; }

  // The first registration of this class whose location equals a loaded library's path gives the
  // module. When contract is given it receives the contract identifier of the last registration
  // checked, even if no module was found for it.
  nsIModule* ModuleOf(const nsCID& cid, std::string* contract = nullptr) {
    for (const auto& c : components) {
      if (c.Cid != cid) continue;
      if (contract) *contract = c.ContractId;
      for (const auto& m : modules) {
        if (m.path == c.Location) return m.module;
      }
    }
    return nullptr;
  }

  nsresult GetClassObject(const nsCID& cid, const nsIID& iid, void** result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    *result = nullptr;
    nsIModule* module = ModuleOf(cid);
    if (!module) return NS_ERROR_FACTORY_NOT_REGISTERED;
    // Result codes from the module, including its own not-registered and no-interface errors, pass
    // through unchanged.
    return module->GetClassObject(static_cast<nsIComponentManager*>(this), cid, iid, result);
  }
  nsresult CreateInstance(const nsCID& cid, nsISupports* outer, const nsIID& iid, void** result) override {
    if (!result) return NS_ERROR_NULL_POINTER;
    *result = nullptr;
    nsIFactory* factory = nullptr;
    // The class object is always requested as a factory whatever iid the caller wants; iid is
    // applied only to the instance the factory creates.
    const nsresult r = GetClassObject(cid, nsIFactory::kIid, reinterpret_cast<void**>(&factory));
    if (NS_FAILED(r)) return r;
    const nsresult created = factory->CreateInstance(outer, iid, result);
    // Drops the factory reference obtained through GetClassObject, whether or not creation
    // succeeded.
    factory->Release();
    return created;
  }
  nsresult CreateInstanceByContractID(const char* contractId, nsISupports* outer, const nsIID& iid,
                                      void** result) override {
    if (!result || !contractId) return NS_ERROR_NULL_POINTER;
    *result = nullptr;
    for (const auto& c : components) {
      // The first registration with an equal contract identifier wins; registrations made without
      // a contract hold an empty string, so an empty contractId matches them.
      if (c.ContractId == contractId) return CreateInstance(c.Cid, outer, iid, result);
    }
    return NS_ERROR_FACTORY_NOT_REGISTERED;
  }

  nsresult RegisterFactoryLocation(const nsCID& cid, const char* className, const char* contractId, nsIFile* location,
                                   const char*, const char*) override {
    TRegisteredComponent component;
    component.Cid = cid;
    component.ClassName = className ? className : "";
    component.ContractId = contractId ? contractId : "";
    // ModuleOf compares this location with the paths stored in modules, so the two must be spelled
    // the same for the class to be found.
    component.Location = location ? location->NativePath() : loadingPath;
    components.push_back(std::move(component));
    return NS_OK;
  }
  nsresult UnregisterFactoryLocation(const nsCID& cid, nsIFile*) override {
    // Removes every registration of the class whatever location is passed; an unknown class is not
    // an error.
    std::erase_if(components, [&](const TRegisteredComponent& c) { return c.Cid == cid; });
    return NS_OK;
  }
};

TComponentManager::TComponentManager() : impl_(std::make_unique<Impl>()) {}

TComponentManager::~TComponentManager() {
  // Releases the references handed out by the modules' entry points; the libraries themselves are
  // never closed.
  for (auto& loaded : impl_->modules) loaded.module->Release();
}

nsresult TComponentManager::LoadComponentLibrary(const std::string& path, std::string* error) {
  // Libraries stay loaded: objects made from them may outlive this manager.
  void* handle = OpenSharedLibrary(path, error);
  if (!handle) return NS_ERROR_FAILURE;
  auto getModule = reinterpret_cast<NSGetModuleFn>(::dlsym(handle, kNSGetModuleName));
  if (!getModule) {
    if (error) *error = path + " does not export " + kNSGetModuleName;
    return NS_ERROR_FAILURE;
  }
  // The file object is referenced only for the duration of the load; the Release below drops this
  // reference.
  auto* file = new TFile(path);
  file->AddRef();
  nsIModule* module = nullptr;
  nsresult r = getModule(Manager(), file, &module);
  if (NS_SUCCEEDED(r) && module) {
    // The module is stored before RegisterSelf runs, so it is kept and later released even if
    // registration fails; loadingPath is set first so registrations without a file fall back to
    // this path.
    impl_->modules.push_back({path, module});
    impl_->loadingPath = path;
    r = module->RegisterSelf(Manager(), file, path.c_str(), "application/x-mozilla-native");
  } else if (NS_SUCCEEDED(r)) {
    // A success code that yields no module counts as a failure.
    r = NS_ERROR_FAILURE;
  }
  file->Release();
  // Any failure after the entry point was found replaces error with this one message.
  if (NS_FAILED(r) && error) *error = path + ": the module could not be made or registered";
  return r;
}

const std::vector<TRegisteredComponent>& TComponentManager::Components() const { return impl_->components; }

// The pointer handed to modules; it needs no reference counting since Impl lives exactly as long
// as this object.
nsIComponentManager* TComponentManager::Manager() { return static_cast<nsIComponentManager*>(impl_.get()); }

nsresult TComponentManager::CreateInstanceByContractID(const char* contractId, nsISupports* outer, const nsIID& iid,
                                                       void** result) {
  return impl_->CreateInstanceByContractID(contractId, outer, iid, result);
}

}  // namespace platform::xpcom
