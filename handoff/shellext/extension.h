// qvexex64: the file-manager extension as an in-process server. CExtension is the object a host makes
// through the class factory; it answers IShellExtInit and IContextMenu with one reference count and
// passes every call to its CContextMenu. Every export, factory and object operation writes its trace
// line and the count it changed (shell_trace.h).
#pragma once

#include "handoff/shellext/context_menu.h"
#include "platform/com/class_factory.h"
#include "platform/com/object.h"

namespace qv::shellext {

// The library's counts of live objects (factories and extensions) and server locks.
platform::TComModule& Module();

class CExtension final : public platform::TComObject<platform::IShellExtInit, platform::IContextMenu> {
 public:
  explicit CExtension(platform::TComModule& module);
  ~CExtension() override;

  platform::HRESULT QueryInterface(const platform::IID& iid, void** out) override;
  platform::ULONG AddRef() override;
  platform::ULONG Release() override;

  platform::HRESULT Initialize(const void* folder, platform::IDataObject* data, platform::HKEY key) override;
  platform::HRESULT QueryContextMenu(platform::HMENU menu, std::uint32_t index, std::uint32_t firstId,
                                     std::uint32_t lastId, std::uint32_t flags) override;
  platform::HRESULT InvokeCommand(const platform::CMINVOKECOMMANDINFO* info) override;
  platform::HRESULT GetCommandString(platform::UINT_PTR command, std::uint32_t kind, std::uint32_t* reserved,
                                     char* name, std::uint32_t size) override;

 private:
  CContextMenu menu_;
  bool inQuery_ = false;  // the reference a query takes is traced as part of the query
};

// The class factory of CExtension.
class Factory final : public platform::TComObject<platform::IClassFactory> {
 public:
  explicit Factory(platform::TComModule& module);
  ~Factory() override;

  platform::HRESULT QueryInterface(const platform::IID& iid, void** out) override;
  platform::ULONG AddRef() override;
  platform::ULONG Release() override;
  platform::HRESULT CreateInstance(platform::IUnknown* outer, const platform::IID& iid, void** out) override;
  platform::HRESULT LockServer(bool lock) override;

 private:
  bool inQuery_ = false;
};

}  // namespace qv::shellext
