// qvexex64: the file-manager extension as an in-process server. CExtension is the object a host makes
// through the class factory; it answers IShellExtInit and IContextMenu with one reference count and
// passes every call to its CContextMenu.
#pragma once

#include "handoff/shellext/context_menu.h"
#include "platform/com/object.h"

namespace qv::shellext {

// {17B7276C-778A-446C-9E8C-5B61EABCC836}
inline constexpr platform::CLSID kExtensionClsid =
    platform::MakeGuid(0x17B7276C, 0x778A, 0x446C, 0x9E, 0x8C, 0x5B, 0x61, 0xEA, 0xBC, 0xC8, 0x36);
inline constexpr const char* kRegistrationName = "Quarvel Manager Explorer Extension";

// The library's counts of live objects (factories and extensions) and server locks.
platform::TComModule& Module();

class CExtension final : public platform::TComObject<platform::IShellExtInit, platform::IContextMenu> {
 public:
  explicit CExtension(platform::TComModule& module);
  ~CExtension() override;

  platform::HRESULT Initialize(const void* folder, platform::IDataObject* data, platform::HKEY key) override;
  platform::HRESULT QueryContextMenu(platform::HMENU menu, std::uint32_t index, std::uint32_t firstId,
                                     std::uint32_t lastId, std::uint32_t flags) override;
  platform::HRESULT InvokeCommand(const platform::CMINVOKECOMMANDINFO* info) override;
  platform::HRESULT GetCommandString(platform::UINT_PTR command, std::uint32_t kind, std::uint32_t* reserved,
                                     char* name, std::uint32_t size) override;

 private:
  CContextMenu menu_;
};

}  // namespace qv::shellext
