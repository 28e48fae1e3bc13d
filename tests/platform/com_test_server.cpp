// A minimal in-process server for the COM layer's tests: one class with one interface, its factory,
// and the four exports, registered into the registry layer.
#include "platform/com/class_factory.h"
#include "platform/com/registration.h"
#include "platform/com/server_library.h"
#include "com_test_server.h"

namespace {

using namespace platform;

using comtest::IGreeter;
using comtest::kGreeterClsid;

// A function-local static, so the class factory, every TGreeter and DllCanUnloadNow all work with
// this one module instance.
TComModule& ServerModule() {
  static TComModule module;
  return module;
}

class TGreeter final : public TComObject<IGreeter> {
 public:
  // Each greeter is tied to the same module as the factory, so DllCanUnloadNow reflects the
  // objects this server has handed out.
  TGreeter() : TComObject(ServerModule()) {}
  int Answer() override { return 42; }
};

}  // namespace

QV_COM_EXPORT platform::HRESULT DllGetClassObject(const platform::CLSID& clsid, const platform::IID& iid,
                                                  void** out) {
  // A null out pointer is refused before anything is written; otherwise *out is cleared first, so
  // every failure returns with it null.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != kGreeterClsid) return CLASS_E_CLASSNOTAVAILABLE;
  // A new factory is built on each call; its creator lambda makes a fresh TGreeter, handed over as
  // IUnknown, each time the factory creates an instance.
  auto factory = MakeComObject<TClassFactory, IClassFactory>(ServerModule(), kGreeterClsid, [] {
    return MakeComObject<TGreeter, IUnknown>();
  });
  return factory->QueryInterface(iid, out);
}

QV_COM_EXPORT platform::HRESULT DllCanUnloadNow() { return ServerModule().CanUnloadNow(); }

QV_COM_EXPORT platform::HRESULT DllRegisterServer() {
  TServerClassInfo info;
  info.clsid = kGreeterClsid;
  info.description = "Greeter";
  // The path is looked up from the address of a function in this library, so registration names
  // the file that holds this server.
  info.modulePath = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  return RegisterServerClass(info) ? S_OK : SELFREG_E_CLASS;
}

QV_COM_EXPORT platform::HRESULT DllUnregisterServer() {
  return UnregisterServerClass(kGreeterClsid) ? S_OK : SELFREG_E_CLASS;
}
