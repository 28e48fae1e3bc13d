/*
 * Implements the library's exported entry points, its class factory and the extension object.
 * DllGetClassObject makes a Factory, whose CreateInstance makes a CExtension; each is handed out
 * only through its QueryInterface, and CExtension forwards every shell call to its CContextMenu.
 * All objects count against the single module from Module(), which DllCanUnloadNow consults. Each
 * operation writes a trace line, and Release deletes the object when its count reaches zero.
 */
#include "handoff/shellext/extension.h"

#include "handoff/shellext/registration.h"
#include "handoff/shellext/shell_trace.h"

namespace qv::shellext {
namespace {

using platform::HRESULT;
using platform::ULONG;

// The result line of a query.
HRESULT TraceQueryResult(HRESULT hr) {
  // Only the two expected results get a trace line; any other code is passed back untraced.
  if (hr == platform::S_OK)
    Trace("  return S_OK");
  else if (hr == platform::E_NOINTERFACE)
    Trace("  return E_NOINTERFACE");
  return hr;
}

// Loading and unloading the library, as the system's entry point reports them.
__attribute__((constructor)) void AttachProcess() { Trace("AttachProcess"); }
__attribute__((destructor)) void DetachProcess() { Trace("DetachProcess"); }

}  // namespace

platform::TComModule& Module() {
  // A function-local static is built on the first call, so the module exists before the first
  // object or export uses it.
  static platform::TComModule module;
  return module;
}

CExtension::CExtension(platform::TComModule& module) : TComObject(module) { Trace("Extension::Extension"); }
CExtension::~CExtension() { Trace("Extension::~Extension"); }

HRESULT CExtension::QueryInterface(const platform::IID& iid, void** out) {
  Trace("Extension::QueryInterface");
  // The flag is up only while the base query runs, so the AddRef a successful query makes traces
  // just its count, as part of this query.
  inQuery_ = true;
  const HRESULT hr = TComObject::QueryInterface(iid, out);
  inQuery_ = false;
  return TraceQueryResult(hr);
}

ULONG CExtension::AddRef() {
  if (!inQuery_) Trace("Extension::AddRef");
  const ULONG count = AddReference();
  TraceRefCount(count);
  if (!inQuery_) Trace("  return m_RefCount");
  return count;
}

ULONG CExtension::Release() {
  Trace("Extension::Release");
  const ULONG count = DropReference();
  TraceRefCount(count);
  // After delete this no member may be touched, so the zero is returned directly.
  if (count == 0) {
    Trace("  delete this");
    delete this;
    return 0;
  }
  Trace("  return m_RefCount");
  return count;
}

HRESULT CExtension::Initialize(const void* folder, platform::IDataObject* data, platform::HKEY key) {
  Trace("Extension::Initialize");
  return menu_.Initialize(folder, data, key);
}

HRESULT CExtension::QueryContextMenu(platform::HMENU menu, std::uint32_t index, std::uint32_t firstId,
                                     std::uint32_t lastId, std::uint32_t flags) {
  Trace("Extension::QueryContextMenu");
  return menu_.QueryContextMenu(menu, index, firstId, lastId, flags);
}

HRESULT CExtension::InvokeCommand(const platform::CMINVOKECOMMANDINFO* info) {
  Trace("Extension::InvokeCommand");
  return menu_.InvokeCommand(info);
}

HRESULT CExtension::GetCommandString(platform::UINT_PTR command, std::uint32_t kind, std::uint32_t* reserved,
                                     char* name, std::uint32_t size) {
  Trace("Extension::GetCommandString");
  return menu_.GetCommandString(command, kind, reserved, name, size);
}

Factory::Factory(platform::TComModule& module) : TComObject(module) { Trace("IFactory::IFactory"); }
Factory::~Factory() { Trace("IFactory::~IFactory"); }

HRESULT Factory::QueryInterface(const platform::IID& iid, void** out) {
  Trace("IFactory::QueryInterface");
  inQuery_ = true;
  const HRESULT hr = TComObject::QueryInterface(iid, out);
  inQuery_ = false;
  return TraceQueryResult(hr);
}

ULONG Factory::AddRef() {
  if (!inQuery_) Trace("IFactory::AddRef");
  const ULONG count = AddReference();
  TraceRefCount(count);
  if (!inQuery_) Trace("  return m_RefCount");
  return count;
}

ULONG Factory::Release() {
  Trace("IFactory::Release");
  const ULONG count = DropReference();
  TraceRefCount(count);
  if (count == 0) {
    Trace("  delete this");
    delete this;
    return 0;
  }
  Trace("  return m_RefCount");
  return count;
}

HRESULT Factory::CreateInstance(platform::IUnknown* outer, const platform::IID& iid, void** out) {
  Trace("IFactory::CreateInstance");
  // The out pointer is checked first and cleared before any other failure, so a caller never reads
  // a stale interface.
  if (!out) return platform::E_POINTER;
  *out = nullptr;
  // Aggregation is refused: the object cannot serve as part of an outer object.
  if (outer) return platform::CLASS_E_NOAGGREGATION;
  try {
    // The object goes with `object` when the query fails.
    auto object = platform::MakeComObject<CExtension, platform::IUnknown>(Module());
    // On success the reference the query took keeps the object alive after `object` lets go of its
    // own.
    return object->QueryInterface(iid, out);
  } catch (const std::bad_alloc&) {
    return platform::E_OUTOFMEMORY;
  }
}

HRESULT Factory::LockServer(bool lock) {
  Trace("IFactory::LockServer");
  // The lock count is one of the counts CanUnloadNow weighs, so a locked server stays loaded.
  if (lock)
    OwnerModule().Lock();
  else
    OwnerModule().Unlock();
  return platform::S_OK;
}

}  // namespace qv::shellext

using namespace qv::shellext;

QV_COM_EXPORT platform::HRESULT DllGetClassObject(const platform::CLSID& clsid, const platform::IID& iid, void** out) {
  Trace("DllGetClassObject");
  if (!out) return platform::E_POINTER;
  *out = nullptr;
  // The library serves one class only; any other class id is refused before anything is made.
  if (clsid != kExtensionClsid) return platform::CLASS_E_CLASSNOTAVAILABLE;
  try {
    // The factory goes with `factory` when the query fails.
    auto factory = platform::MakeComObject<Factory>(Module());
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
  // Each unregistering step checks or tolerates absence, so the call reports success whatever was
  // found.
  UnregisterExtension();
  return platform::S_OK;
}
