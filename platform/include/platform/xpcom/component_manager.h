// The host's side of the component layer (xpcom.h): loads component libraries the way the browser's
// component manager does (NSGetModule, then the module's RegisterSelf) and makes objects by class or
// contract identifier.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/xpcom/xpcom.h"

namespace platform::xpcom {

struct TRegisteredComponent {
  nsCID Cid{};
  std::string ClassName;
  std::string ContractId;
  std::string Location;
};

class TComponentManager {
 public:
  TComponentManager();
  ~TComponentManager();  // releases the modules; their libraries stay loaded for the process
  TComponentManager(const TComponentManager&) = delete;
  TComponentManager& operator=(const TComponentManager&) = delete;

  // Loads the library, gets its module and lets it register its components. NS_OK or the failure
  // (the reason in *error).
  nsresult LoadComponentLibrary(const std::string& path, std::string* error = nullptr);
  const std::vector<TRegisteredComponent>& Components() const;

  nsIComponentManager* Manager();
  nsresult CreateInstanceByContractID(const char* contractId, nsISupports* outer, const nsIID& iid, void** result);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::xpcom
