/*
 * Records the extension with the system and removes it again: its approval value, its server class
 * with the library's path, its context-menu handler key, and the file managers' hooks.
 * RegisterExtension runs these steps in order and, on the first failure, undoes all of them
 * through UnregisterExtension.
 */
#include "handoff/shellext/registration.h"

#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/shellext/extension.h"
#include "handoff/shellext/file_manager_hooks.h"
#include "handoff/shellext/shell_settings.h"
#include "handoff/shellext/shell_trace.h"
#include "platform/com/registration.h"
#include "platform/com/server_library.h"
#include "platform/registry.h"

namespace qv::shellext {
namespace {

using platform::Hive;

std::string ClsidText() { return platform::GuidToString(kExtensionClsid); }
std::string HandlerKey() { return std::string(kHandlersKey) + "\\" + kRegistrationName; }

// The address of a function in this library locates the loaded library file, so the path names
// this library wherever it was loaded from.
std::string ModulePath() { return platform::ModulePathOf(reinterpret_cast<const void*>(&RegisterExtension)); }

bool RegisterServer() {
  Trace("RegisterServer");
  const std::string module = ModulePath();
  // Without a module path no server class can be recorded, so registration fails here.
  if (module.empty()) return false;
  // The approval list is part of the registry file, which starts empty for each user: the first
  // extension registered makes it. Unregistering removes only this extension's value.
  if (!platform::RegCreateKey(Hive::LocalMachine, kApprovedKey)) return false;
  if (!platform::RegSetString(Hive::LocalMachine, kApprovedKey, ClsidText(), kRegistrationName)) return false;
  platform::TServerClassInfo info;
  info.clsid = kExtensionClsid;
  info.description = kRegistrationName;
  info.modulePath = module;
  info.threadingModel = "Apartment";
  return platform::RegisterServerClass(info);
}

bool RegisterContextMenuHandler() {
  Trace("RegisterContextMenuHandler");
  return platform::RegSetString(Hive::ClassesRoot, HandlerKey(), "", ClsidText());
}

void UnregisterContextMenuHandler() {
  Trace("UnregisterContextMenuHandler");
  // Deleting only an existing key keeps unregistering harmless when the handler was never
  // registered.
  if (platform::RegKeyExists(Hive::ClassesRoot, HandlerKey())) platform::RegDeleteKey(Hive::ClassesRoot, HandlerKey());
}

void UnregisterServer() {
  Trace("UnregisterServer");
  // Only this extension's value is removed; the approval key stays for other extensions.
  if (platform::RegKeyExists(Hive::LocalMachine, kApprovedKey)) {
    platform::RegDeleteValue(Hive::LocalMachine, kApprovedKey, ClsidText());
  }
  if (platform::RegKeyExists(Hive::ClassesRoot, platform::ClassKeyPath(kExtensionClsid))) {
    platform::UnregisterServerClass(kExtensionClsid);
  }
}

}  // namespace

// The hooks start qv-shell-menu found relative to this library's own path.
std::string ShellMenuHostPath() { return ShellMenuHostFor(ModulePath()); }

platform::HRESULT RegisterExtension() {
  // A switched-off extension is registered without hooks; the main program adds them when it is
  // switched on.
  if (RegisterServer() && RegisterContextMenuHandler() &&
      (ExtensionDisabled() || WriteFileManagerHooks(ShellMenuHostPath()))) {
    return platform::S_OK;
  }
  // Rolling back removes whatever steps did succeed, so no partial registration remains.
  UnregisterExtension();
  return platform::E_FAIL;
}

void UnregisterExtension() {
  UnregisterContextMenuHandler();
  UnregisterServer();
  RemoveFileManagerHooks();
}

}  // namespace qv::shellext
