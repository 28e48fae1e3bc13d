// A small component layer shaped like the browser's cross-platform component model (which is not COM:
// its own result type, its own generic module and factory, registration through its component
// registrar). A component library exports NSGetModule; the host's component manager calls it, lets the
// module register its components' class and contract identifiers, and makes objects through the
// module's factories.
#pragma once

#include <cstdint>

#include "platform/com/types.h"  // GUID and MakeGuid

namespace platform::xpcom {

using nsresult = std::uint32_t;
using nsrefcnt = std::uint32_t;
using nsID = GUID;
using nsIID = nsID;
using nsCID = nsID;

inline constexpr nsresult NS_OK = 0;
inline constexpr nsresult NS_ERROR_NOT_IMPLEMENTED = 0x80004001u;
inline constexpr nsresult NS_ERROR_NO_INTERFACE = 0x80004002u;
inline constexpr nsresult NS_ERROR_NULL_POINTER = 0x80004003u;
inline constexpr nsresult NS_ERROR_FAILURE = 0x80004005u;
inline constexpr nsresult NS_ERROR_OUT_OF_MEMORY = 0x8007000Eu;
inline constexpr nsresult NS_ERROR_INVALID_ARG = 0x80070057u;
inline constexpr nsresult NS_ERROR_NO_AGGREGATION = 0x80040110u;
inline constexpr nsresult NS_ERROR_FACTORY_NOT_REGISTERED = 0x80040154u;

constexpr bool NS_SUCCEEDED(nsresult r) { return (r & 0x80000000u) == 0; }
constexpr bool NS_FAILED(nsresult r) { return !NS_SUCCEEDED(r); }

// Identifiers are written as in their text form's parts: {d1-d2-d3-d4[0]d4[1]-d4[2..7]}.
inline constexpr auto MakeId = MakeGuid;

struct nsISupports {
  static constexpr nsIID kIid = MakeId(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  virtual nsresult QueryInterface(const nsIID& iid, void** result) = 0;
  virtual nsrefcnt AddRef() = 0;
  virtual nsrefcnt Release() = 0;

 protected:
  ~nsISupports() = default;
};

// The location the module was loaded from (its library's path).
struct nsIFile : nsISupports {
  static constexpr nsIID kIid = MakeId(0xC8C0A080, 0x0868, 0x11D3, 0x91, 0x5F, 0xD9, 0xD8, 0x89, 0xD4, 0x8E, 0x3C);
  // The path as bytes (UTF-8), valid while the file object lives.
  virtual const char* NativePath() = 0;

 protected:
  ~nsIFile() = default;
};

struct nsIFactory : nsISupports {
  static constexpr nsIID kIid = MakeId(0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  virtual nsresult CreateInstance(nsISupports* outer, const nsIID& iid, void** result) = 0;
  virtual nsresult LockFactory(bool lock) = 0;

 protected:
  ~nsIFactory() = default;
};

struct nsIComponentManager : nsISupports {
  static constexpr nsIID kIid = MakeId(0xA88E5A60, 0x205A, 0x4BB1, 0x94, 0xE1, 0x26, 0x28, 0xDA, 0xF5, 0x1A, 0xE2);
  virtual nsresult GetClassObject(const nsCID& cid, const nsIID& iid, void** result) = 0;
  virtual nsresult CreateInstance(const nsCID& cid, nsISupports* outer, const nsIID& iid, void** result) = 0;
  virtual nsresult CreateInstanceByContractID(const char* contractId, nsISupports* outer, const nsIID& iid,
                                              void** result) = 0;

 protected:
  ~nsIComponentManager() = default;
};

// What a module tells the component manager about its components when it registers itself.
struct nsIComponentRegistrar : nsISupports {
  static constexpr nsIID kIid = MakeId(0x2417CBFE, 0x65AD, 0x48A6, 0xB4, 0xB6, 0xEB, 0x84, 0xDB, 0x17, 0x43, 0x92);
  virtual nsresult RegisterFactoryLocation(const nsCID& cid, const char* className, const char* contractId,
                                           nsIFile* location, const char* loaderString, const char* type) = 0;
  virtual nsresult UnregisterFactoryLocation(const nsCID& cid, nsIFile* location) = 0;

 protected:
  ~nsIComponentRegistrar() = default;
};

struct nsIModule : nsISupports {
  static constexpr nsIID kIid = MakeId(0x7392D032, 0x5371, 0x11D3, 0x99, 0x4E, 0x00, 0x10, 0x5A, 0x1B, 0x1B, 0x1C);
  virtual nsresult GetClassObject(nsIComponentManager* manager, const nsCID& cid, const nsIID& iid,
                                  void** result) = 0;
  virtual nsresult RegisterSelf(nsIComponentManager* manager, nsIFile* location, const char* loaderString,
                                const char* type) = 0;
  virtual nsresult UnregisterSelf(nsIComponentManager* manager, nsIFile* location, const char* loaderString) = 0;
  virtual nsresult CanUnload(nsIComponentManager* manager, bool* result) = 0;

 protected:
  ~nsIModule() = default;
};

// The generic module's record of one component.
using NSConstructorProcPtr = nsresult (*)(nsISupports* outer, const nsIID& iid, void** result);
struct nsModuleComponentInfo {
  const char* mDescription = nullptr;
  nsCID mCID{};
  const char* mContractID = nullptr;
  NSConstructorProcPtr mConstructor = nullptr;
  void* mRegisterSelfProc = nullptr;     // not used by our components
  void* mUnregisterSelfProc = nullptr;   // not used by our components
  void* mFactoryDestructor = nullptr;    // not used by our components
  void* mGetInterfacesProc = nullptr;    // class information: not used
  void* mGetLanguageHelperProc = nullptr;
  void* mClassInfoGlobal = nullptr;
  std::uint32_t mFlags = 0;
};

inline constexpr std::uint32_t NS_MODULEINFO_VERSION = 0x15000;

struct nsModuleInfo {
  std::uint32_t mVersion = NS_MODULEINFO_VERSION;
  const char* mModuleName = nullptr;
  const nsModuleComponentInfo* mComponents = nullptr;
  std::uint32_t mCount = 0;
  void* mCtor = nullptr;  // module constructor and destructor: not used
  void* mDtor = nullptr;
};

// A generic module over a module record: one factory per component, made on request from its
// constructor; RegisterSelf tells the registrar every component's class and contract identifier.
nsresult NS_NewGenericModule2(const nsModuleInfo* info, nsIModule** result);

// The export of a component library, looked up by this name.
using NSGetModuleFn = nsresult (*)(nsIComponentManager* manager, nsIFile* location, nsIModule** result);
inline constexpr const char* kNSGetModuleName = "NSGetModule";

}  // namespace platform::xpcom
