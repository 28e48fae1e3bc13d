/*
 * Reads the extension's switches from the registry. The on/off flag is read from the current user
 * only. The language file is looked up in the current user first, then in the local machine, and
 * "?not set" is returned when neither holds a usable string.
 */
#include "handoff/shellext/shell_settings.h"

#include <algorithm>
#include <optional>

#include "platform/registry.h"

namespace qv::shellext {
namespace {

std::optional<std::string> LanguageFrom(platform::Hive hive) {
  const auto value = platform::RegQueryValue(hive, kSettingsKey, kLanguageValue);
  // A value of another type, or longer than 259 bytes, counts as absent, so the caller falls
  // through to the next hive.
  if (!value || value->type != platform::RegType::String || value->text.size() > kMaxLanguagePathBytes) {
    return std::nullopt;
  }
  return value->text;
}

}  // namespace

bool ExtensionDisabled() {
  const auto value = platform::RegQueryValue(platform::Hive::CurrentUser, kSettingsKey, kDisableExtensionValue);
  // A missing or unreadable value leaves the extension on.
  if (!value) return false;
  if (value->type == platform::RegType::Dword) return value->dword != 0;
  // A four-byte binary value is read as a flag, and any nonzero byte turns the extension off;
  // binary values of other sizes and values of other types leave it on.
  if (value->type == platform::RegType::Binary && value->data.size() == 4) {
    return std::any_of(value->data.begin(), value->data.end(), [](std::uint8_t b) { return b != 0; });
  }
  return false;
}

std::string RegisteredLanguageFile() {
  if (auto path = LanguageFrom(platform::Hive::CurrentUser)) return *path;
  if (auto path = LanguageFrom(platform::Hive::LocalMachine)) return *path;
  return kLanguageNotSet;
}

}  // namespace qv::shellext
