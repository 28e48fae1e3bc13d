/*
 * Writes and removes the keys under ClassesRoot that describe an in-process server class and its
 * type library.
 */
#include "platform/com/registration.h"

#include "platform/registry.h"

namespace platform {

std::string ClassKeyPath(const CLSID& clsid) { return "CLSID\\" + GuidToString(clsid); }

static std::string TypeLibKeyPath(const GUID& libid) { return "TypeLib\\" + GuidToString(libid); }

bool RegisterServerClass(const TServerClassInfo& info) {
  const std::string key = ClassKeyPath(info.clsid);
  const std::string server = key + "\\InprocServer32";
  // The writes stop at the first failure and leave earlier keys in place; the type library link is
  // written only when the class keys succeeded and a library is given.
  bool ok = RegSetString(Hive::ClassesRoot, key, "", info.description) &&
            RegSetString(Hive::ClassesRoot, server, "", info.modulePath) &&
            RegSetString(Hive::ClassesRoot, server, "ThreadingModel", info.threadingModel);
  if (ok && info.typeLib) ok = RegSetString(Hive::ClassesRoot, key + "\\TypeLib", "", GuidToString(*info.typeLib));
  return ok;
}

bool UnregisterServerClass(const CLSID& clsid) {
  const std::string key = ClassKeyPath(clsid);
  // A key that is already absent counts as success, so unregistering twice returns true.
  return !RegKeyExists(Hive::ClassesRoot, key) || RegDeleteKey(Hive::ClassesRoot, key);
}

bool RegisterTypeLib(const TTypeLibInfo& info, const std::string& modulePath) {
  // The version key is major.minor: 1 and 0 give TypeLib\<guid>\1.0, with the module path under
  // its 0\linux subkey.
  const std::string key =
      TypeLibKeyPath(info.libid) + "\\" + std::to_string(info.major) + "." + std::to_string(info.minor);
  return RegSetString(Hive::ClassesRoot, key, "", info.helpText) &&
         RegSetString(Hive::ClassesRoot, key + "\\0\\linux", "", modulePath);
}

bool UnregisterTypeLib(const GUID& libid) {
  const std::string key = TypeLibKeyPath(libid);
  return !RegKeyExists(Hive::ClassesRoot, key) || RegDeleteKey(Hive::ClassesRoot, key);
}

}  // namespace platform
