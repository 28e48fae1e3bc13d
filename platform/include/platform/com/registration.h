// Registering in-process servers in the registry layer: the class key under the classes root with its
// server path, threading model and type library, and the type library's own key.
//
//   classes root "CLSID\{clsid}"                 (default) = description
//   classes root "CLSID\{clsid}\InprocServer32"  (default) = module path, "ThreadingModel" = model
//   classes root "CLSID\{clsid}\TypeLib"         (default) = "{libid}"   (when a type library is given)
//   classes root "TypeLib\{libid}\<major>.<minor>" (default) = help text, "0\linux" = module path
#pragma once

#include <optional>
#include <string>

#include "platform/com/types.h"

namespace platform {

struct TTypeLibInfo {
  GUID libid;
  int major = 1;
  int minor = 0;
  std::string helpText;
};

struct TServerClassInfo {
  CLSID clsid;
  std::string description;
  std::string modulePath;
  std::string threadingModel = "Apartment";
  std::optional<GUID> typeLib;  // written as the class's TypeLib key when set
};

// True when every key and value was written.
bool RegisterServerClass(const TServerClassInfo& info);
// Deletes the class key with everything under it; true also when it did not exist.
bool UnregisterServerClass(const CLSID& clsid);
bool RegisterTypeLib(const TTypeLibInfo& info, const std::string& modulePath);
bool UnregisterTypeLib(const GUID& libid);

// "CLSID\{...}", the class key's path under the classes root.
std::string ClassKeyPath(const CLSID& clsid);

}  // namespace platform
