#include "handoff/shellext/extension.h"

#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/shellext/registration.h"
#include "platform/com/class_factory.h"

namespace qv::shellext {
namespace {

void Trace(const std::string& line) { handoff::HandoffLog(line); }

}  // namespace

platform::TComModule& Module() {
  static platform::TComModule module;
  return module;
}

CExtension::CExtension(platform::TComModule& module) : TComObject(module) { Trace("Extension::Extension"); }
CExtension::~CExtension() { Trace("Extension::~Extension"); }

platform::HRESULT CExtension::Initialize(const void* folder, platform::IDataObject* data, platform::HKEY key) {
  Trace("Extension::Initialize");
  return menu_.Initialize(folder, data, key);
}

platform::HRESULT CExtension::QueryContextMenu(platform::HMENU menu, std::uint32_t index, std::uint32_t firstId,
                                               std::uint32_t lastId, std::uint32_t flags) {
  Trace("Extension::QueryContextMenu");
  return menu_.QueryContextMenu(menu, index, firstId, lastId, flags);
}

platform::HRESULT CExtension::InvokeCommand(const platform::CMINVOKECOMMANDINFO* info) {
  Trace("Extension::InvokeCommand");
  return menu_.InvokeCommand(info);
}

platform::HRESULT CExtension::GetCommandString(platform::UINT_PTR command, std::uint32_t kind,
                                               std::uint32_t* reserved, char* name, std::uint32_t size) {
  Trace("Extension::GetCommandString");
  return menu_.GetCommandString(command, kind, reserved, name, size);
}

}  // namespace qv::shellext

using namespace qv::shellext;

QV_COM_EXPORT platform::HRESULT DllGetClassObject(const platform::CLSID& clsid, const platform::IID& iid, void** out) {
  Trace("DllGetClassObject");
  if (!out) return platform::E_POINTER;
  *out = nullptr;
  if (clsid != kExtensionClsid) return platform::CLASS_E_CLASSNOTAVAILABLE;
  try {
    auto factory = platform::MakeComObject<platform::TClassFactory>(Module(), kExtensionClsid, [] {
      return platform::MakeComObject<CExtension, platform::IUnknown>(Module());
    });
    // The factory goes with `factory` when the query fails.
    return factory->QueryInterface(iid, out);
  } catch (const std::bad_alloc&) {
    return platform::E_OUTOFMEMORY;
  }
}

QV_COM_EXPORT platform::HRESULT DllCanUnloadNow() {
  Trace("DllCanUnloadNow");
  return Module().CanUnloadNow();
}

QV_COM_EXPORT platform::HRESULT DllRegisterServer() {
  Trace("DllRegisterServer");
  return RegisterExtension();
}

QV_COM_EXPORT platform::HRESULT DllUnregisterServer() {
  Trace("DllUnregisterServer");
  UnregisterExtension();
  return platform::S_OK;
}
