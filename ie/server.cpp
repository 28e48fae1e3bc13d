// The component's four exports: its class factories, whether it can be unloaded, and its registration
// with every key the browser reads.
#include "ie/ie_ids.h"
#include "ie/ie_module.h"
#include "ie/page_scanner.h"
#include "ie/plugin_langs.h"
#include "ie/tool_button.h"
#include "ie/toolbar_band.h"
#include "platform/com/class_factory.h"
#include "platform/com/registration.h"
#include "platform/registry.h"

namespace {

using namespace platform;
using namespace qv::ie;

// Ties a class id to its registry description and to the function that makes a new instance.
struct TClassEntry {
  CLSID clsid;
  const char* description;
  TComPtr<IUnknown> (*create)();
};
// One table drives both registration and DllGetClassObject, so a class added here is both served
// and registered.
const TClassEntry kClasses[] = {
    {CLASS_Brenmor_IE_BHO, "Quarvel IE BHO", &CreatePageScanner},
    {CLASS_Brenmor_IE_Toolbar, "Brenmor IE Toolbar", &CreateToolbarBand},
    {CLASS_Ostrel_IE_ToolBtn, "Ostrel_IE_ToolBtn", &CreateToolButton},
};

const std::string kBhoKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";
const std::string kToolbarKey = "Software\\Microsoft\\Internet Explorer\\Toolbar";
const std::string kExtensionsKey = "Software\\Microsoft\\Internet Explorer\\Extensions\\";

// Each step runs only while ok is still true, so the first failure stops every later write.
bool RegisterAll() {
  const std::string path = ComponentPath();
  bool ok = RegisterTypeLib({LIBID_Brenmor_IE_COM, 1, 0, kTypeLibHelp}, path);
  for (const auto& c : kClasses) {
    // Each class is registered as Apartment-threaded, with the component's own path and type
    // library.
    TServerClassInfo info;
    info.clsid = c.clsid;
    info.description = c.description;
    info.modulePath = path;
    info.threadingModel = "Apartment";
    info.typeLib = LIBID_Brenmor_IE_COM;
    ok = ok && RegisterServerClass(info);
  }
  // Setting the default value of the BHO key lists the class among the browser helper objects.
  ok = ok && RegSetString(Hive::LocalMachine, kBhoKey + GuidToString(CLASS_Brenmor_IE_BHO), "", "Quarvel BHO");
  // The band is a value named by its class GUID inside the shared toolbar key.
  ok = ok && RegSetString(Hive::LocalMachine, kToolbarKey, GuidToString(CLASS_Brenmor_IE_Toolbar), "");
  const std::string button = kExtensionsKey + GuidToString(CLASS_Ostrel_IE_ToolBtn);
  // The button text starts as the English default; UpdateButtonText later overwrites it in the
  // chosen language.
  ok = ok && RegSetString(Hive::LocalMachine, button, "CLSID", kCommandBarButtonClsid) &&
       RegSetString(Hive::LocalMachine, button, "ClsidExtension", GuidToString(CLASS_Ostrel_IE_ToolBtn)) &&
       RegSetString(Hive::LocalMachine, button, "Default Visible", "Yes") &&
       RegSetString(Hive::LocalMachine, button, "ButtonText", DefaultLangText(lsHLDownAll)) &&
       RegSetString(Hive::LocalMachine, button, "Icon", path + ",111") &&
       RegSetString(Hive::LocalMachine, button, "HotIcon", path + ",111");
  return ok;
}

// Each removal is attempted whatever happened to earlier ones, and a key is deleted only when it
// exists.
void UnregisterAll() {
  for (const auto& c : kClasses) UnregisterServerClass(c.clsid);
  UnregisterTypeLib(LIBID_Brenmor_IE_COM);
  const std::string bho = kBhoKey + GuidToString(CLASS_Brenmor_IE_BHO);
  if (RegKeyExists(Hive::LocalMachine, bho)) RegDeleteKey(Hive::LocalMachine, bho);
  // The toolbar key is shared with other bands: only our value goes, and the key is never created here.
  if (RegKeyExists(Hive::LocalMachine, kToolbarKey))
    RegDeleteValue(Hive::LocalMachine, kToolbarKey, GuidToString(CLASS_Brenmor_IE_Toolbar));
  const std::string button = kExtensionsKey + GuidToString(CLASS_Ostrel_IE_ToolBtn);
  if (RegKeyExists(Hive::LocalMachine, button)) RegDeleteKey(Hive::LocalMachine, button);
}

}  // namespace

// out is cleared first so every failure leaves it null; a new factory is made per call, and its
// QueryInterface decides whether iid is supported.
QV_COM_EXPORT platform::HRESULT DllGetClassObject(const platform::CLSID& clsid, const platform::IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    for (const auto& c : kClasses) {
      if (c.clsid != clsid) continue;
      auto factory = MakeComObject<TClassFactory, IClassFactory>(IeModule(), c.clsid, c.create);
      return factory->QueryInterface(iid, out);
    }
  } catch (...) {
    // Any exception while making the factory is reported as out of memory.
    return E_OUTOFMEMORY;
  }
  // Reached only when no table entry matches clsid.
  return CLASS_E_CLASSNOTAVAILABLE;
}

QV_COM_EXPORT platform::HRESULT DllCanUnloadNow() { return IeModule().CanUnloadNow(); }

// A false result or any exception ends as SELFREG_E_CLASS; after a false result the partial
// registration is removed first.
QV_COM_EXPORT platform::HRESULT DllRegisterServer() {
  try {
    if (RegisterAll()) return S_OK;
    UnregisterAll();  // nothing half-registered stays behind
  } catch (...) {
  }
  return SELFREG_E_CLASS;
}

// Reports S_OK unless something throws; keys that are already gone are not errors.
QV_COM_EXPORT platform::HRESULT DllUnregisterServer() {
  try {
    UnregisterAll();
    return S_OK;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}
