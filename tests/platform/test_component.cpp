// A stand-in component for the registration tool's tests and the options dialog's plug-in row: its
// register entry creates the browser band's class key that the dialog looks for, its unregister entry
// removes it. QVM_TEST_COMPONENT_FAIL=1 makes both report a failure. Built without entries as well
// (QVM_COMPONENT_WITHOUT_ENTRIES), for the missing-entry case.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/registry.h"

namespace {

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);
constexpr const char* kBandClassKey = "CLSID\\{6AA40521-14E7-4B1D-B1B4-98528C1388C9}";

bool Failing() {
  const char* fail = std::getenv("QVM_TEST_COMPONENT_FAIL");
  return fail && std::strcmp(fail, "1") == 0;
}

}  // namespace

#ifndef QVM_COMPONENT_WITHOUT_ENTRIES
extern "C" __attribute__((visibility("default"))) std::int32_t DllRegisterServer() {
  if (Failing()) return kFail;
  return platform::RegSetString(platform::Hive::ClassesRoot, kBandClassKey, "", "Brenmor_IE_Toolbar") ? kOk : kFail;
}

extern "C" __attribute__((visibility("default"))) std::int32_t DllUnregisterServer() {
  if (Failing()) return kFail;
  platform::RegDeleteKey(platform::Hive::ClassesRoot, kBandClassKey);
  return kOk;
}
#else
extern "C" __attribute__((visibility("default"))) int QvTestComponentLoaded() { return 1; }
#endif
