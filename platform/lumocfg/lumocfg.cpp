// liblumocfg: installs, checks and removes the Opera user script for the options dialog. The script is
// switched on by recording the installed folder and language in the registry, where the Opera tools
// find it; switching off removes the record.
#include <cstring>
#include <string>

#include "platform/registry.h"

namespace {

constexpr const char* kKey = "Software\\Quarvel\\Qv Manager\\OperaPlugin";
constexpr int kBadArguments = 1;
constexpr int kCannotWrite = 2;

}  // namespace

extern "C" __attribute__((visibility("default"))) int InitOperaPlugin(int mode, const char* folder, const char* language) {
  if (mode != 1 || !folder || !*folder || !language) return kBadArguments;
  const bool ok = platform::RegSetString(platform::Hive::CurrentUser, kKey, "Folder", folder) &&
                  platform::RegSetString(platform::Hive::CurrentUser, kKey, "Language", language) &&
                  platform::RegSetDword(platform::Hive::CurrentUser, kKey, "Installed", 1);
  return ok ? 0 : kCannotWrite;
}

extern "C" __attribute__((visibility("default"))) int UninstallOperaPlugin() {
  if (!platform::RegKeyExists(platform::Hive::CurrentUser, kKey)) return 0;
  return platform::RegDeleteKey(platform::Hive::CurrentUser, kKey) ? 0 : kCannotWrite;
}

extern "C" __attribute__((visibility("default"))) bool IsOperaPluginSet() {
  const auto value = platform::RegQueryValue(platform::Hive::CurrentUser, kKey, "Installed");
  return value && value->type == platform::RegType::Dword && value->dword == 1;
}
