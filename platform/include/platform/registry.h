// The registry: typed values under key paths of three hives, kept in one SQLite file that several
// processes read and write safely. Key paths use "\" as separator and are matched without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

enum class Hive { CurrentUser, LocalMachine, ClassesRoot };
enum class RegType { String = 1, ExpandString = 2, Binary = 3, Dword = 4 };

struct RegValue {
  RegType type = RegType::String;
  std::string text;                // String, ExpandString
  std::uint32_t dword = 0;         // Dword
  std::vector<std::uint8_t> data;  // Binary
};

bool RegKeyExists(Hive hive, const std::string& key);
bool RegCreateKey(Hive hive, const std::string& key);
// Deletes the key with all its subkeys and values.
bool RegDeleteKey(Hive hive, const std::string& key);
std::optional<RegValue> RegQueryValue(Hive hive, const std::string& key, const std::string& name);
// Creates the key when needed. An empty name is the key's default value.
bool RegSetValue(Hive hive, const std::string& key, const std::string& name, const RegValue& value);
bool RegSetString(Hive hive, const std::string& key, const std::string& name, const std::string& value);
bool RegSetDword(Hive hive, const std::string& key, const std::string& name, std::uint32_t value);
bool RegDeleteValue(Hive hive, const std::string& key, const std::string& name);
std::vector<std::string> RegEnumKeys(Hive hive, const std::string& key);
std::vector<std::string> RegEnumValues(Hive hive, const std::string& key);

std::optional<Hive> HiveFromName(const std::string& name);  // "HKCU", "HKEY_CURRENT_USER", ...
std::string HiveName(Hive hive);                             // "HKEY_CURRENT_USER", ...

}  // namespace platform
