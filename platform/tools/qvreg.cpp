// qvreg: reads and writes the program's registry file (the install step and tests use it).
//   qvreg query  HIVE KEY [NAME]
//   qvreg set    HIVE KEY NAME TYPE DATA     TYPE: sz, expand_sz, dword, binary (DATA in hex)
//   qvreg delete HIVE KEY [NAME]
//   qvreg export [HIVE [KEY]]
// NAME "@" (or "") is the key's default value. The file is $QVM_REGISTRY, else the data folder's; one
// that is not plainly the user's is refused with the reason (exit code 1).
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/registry.h"
#include "platform/usage.h"

using namespace platform;

namespace {

// Printed by Usage to stderr on a wrong command line, or to stdout when help is asked for.
constexpr const char* kUsage =
    "usage: qvreg query HIVE KEY [NAME]\n"
    "       qvreg set HIVE KEY NAME sz|expand_sz|dword|binary DATA\n"
    "       qvreg delete HIVE KEY [NAME]\n"
    "       qvreg export [HIVE [KEY]]\n"
    "Reads and writes QV Manager's registry file ($QVM_REGISTRY, else registry.db in the data folder).\n"
    "HIVE: HKCU, HKLM or HKCR. NAME \"@\" is the key's default value; binary DATA is hexadecimal.\n";

// Returns 2, the exit code main uses for a wrong command line, an unknown hive and unparsable
// data, so callers return its value directly.
int Usage() {
  std::cerr << kUsage;
  return 2;
}

// "@" becomes the empty name that stands for the default value; an empty argument stays empty and
// means the same.
std::string ValueName(const std::string& arg) { return arg == "@" ? std::string() : arg; }

// Wraps text in double quotes with a backslash before each quote or backslash inside: the text a"b
// comes out as "a\"b".
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Two lowercase hex digits per byte, high half first, with sep only between bytes: bytes 0x0a and
// 0xff with "," give 0a,ff.
std::string Hex(const std::vector<std::uint8_t>& data, const char* sep) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) out += sep;
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Eight zero-padded lowercase hex digits: 255 gives 000000ff.
std::string Dword(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// The fallback covers a value outside the four enumerators.
std::string TypeName(RegType t) {
  switch (t) {
    case RegType::String: return "REG_SZ";
    case RegType::ExpandString: return "REG_EXPAND_SZ";
    case RegType::Dword: return "REG_DWORD";
    case RegType::Binary: return "REG_BINARY";
  }
  return "?";
}

// One tab-separated line of name, type and data; the empty name prints as (Default), and a DWORD
// shows hex then decimal, as 0x000000ff (255).
std::string QueryLine(const std::string& name, const RegValue& v) {
  std::string data;
  switch (v.type) {
    case RegType::Dword: data = "0x" + Dword(v.dword) + " (" + std::to_string(v.dword) + ")"; break;
    case RegType::Binary: data = Hex(v.data, ""); break;
    // Both string types print their text as stored, with no quoting or expansion.
    default: data = v.text;
  }
  return (name.empty() ? std::string("(Default)") : name) + "\t" + TypeName(v.type) + "\t" + data;
}

// The default value is written as @ and other names quoted; strings are quoted, expandable strings
// prefixed expand:, DWORDs written as dword: with eight hex digits, binary as hex: with
// comma-separated bytes.
std::string ExportLine(const std::string& name, const RegValue& v) {
  std::string out = name.empty() ? std::string("@") : Quote(name);
  switch (v.type) {
    case RegType::String: return out + "=" + Quote(v.text);
    case RegType::ExpandString: return out + "=expand:" + Quote(v.text);
    case RegType::Dword: return out + "=dword:" + Dword(v.dword);
    case RegType::Binary: return out + "=hex:" + Hex(v.data, ",");
  }
  return out;
}

// Prints a key, then walks each subkey depth first under its full backslash-joined path. The hive
// root gets no header when it has no values of its own, but its subkeys are still walked. Values
// that vanish between listing and reading are skipped.
void ExportKey(Hive hive, const std::string& key) {
  const auto values = RegEnumValues(hive, key);
  if (!key.empty() || !values.empty()) {
    std::cout << "[" << HiveName(hive) << (key.empty() ? "" : "\\") << key << "]\n";
    for (const auto& name : values)
      if (auto v = RegQueryValue(hive, key, name)) std::cout << ExportLine(name, *v) << "\n";
    std::cout << "\n";
  }
  for (const auto& sub : RegEnumKeys(hive, key)) ExportKey(hive, key.empty() ? sub : key + "\\" + sub);
}

// Accepts both the short and the REG_ type names; yields nothing for an unknown type or data that
// does not parse.
std::optional<RegValue> ParseValue(const std::string& type, const std::string& data) {
  RegValue v;
  if (type == "sz" || type == "REG_SZ") {
    v.type = RegType::String;
    v.text = data;
  } else if (type == "expand_sz" || type == "REG_EXPAND_SZ") {
    v.type = RegType::ExpandString;
    v.text = data;
  } else if (type == "dword" || type == "REG_DWORD") {
    v.type = RegType::Dword;
    int base = 10;
    std::string digits = data;
    // A 0x or 0X prefix switches to base 16: 0x1F and 31 both give 31.
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
      base = 16;
      digits = digits.substr(2);
    }
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v.dword, base);
    // The whole text must be digits fitting in 32 bits, so an empty value, a bare 0x, a sign,
    // trailing text or an overflow is refused.
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  } else if (type == "binary" || type == "REG_BINARY") {
    v.type = RegType::Binary;
    std::string hex;
    // Commas and spaces are dropped first, so 0a,ff and 0a ff both read as the same two bytes.
    for (char c : data)
      if (c != ',' && c != ' ') hex += c;
    // An odd count of digits would leave half a byte and is refused.
    if (hex.size() % 2) return std::nullopt;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      std::uint8_t byte = 0;
      // Both characters of the pair must be hex digits: for ag the parse stops after one character
      // and the check refuses it.
      auto [ptr, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
      if (ec != std::errc() || ptr != hex.data() + i + 2) return std::nullopt;
      v.data.push_back(byte);
    }
  } else {
    return std::nullopt;
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments without the program name; args[0] is the subcommand.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  if (platform::AsksForHelp(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  const std::string cmd = args[0];
  // Another user's folder (a HOME kept by su -m or sudo -E) would let that user choose what is read.
  if (const auto refused = platform::RegistryRefusal()) {
    std::cerr << "qvreg: cannot use the registry: " << *refused << "\n";
    // Exit code 1, the same code as a missing key or value.
    return 1;
  }
  // A registry call that throws ends in exit code 1 with the exception's message.
  try {
    if (cmd == "export") {
      // With no hive named, export walks all three hives from their roots.
      std::vector<Hive> hives = {Hive::CurrentUser, Hive::LocalMachine, Hive::ClassesRoot};
      std::string key;
      if (args.size() >= 2) {
        auto hive = HiveFromName(args[1]);
        if (!hive) return Usage();
        hives = {*hive};
      }
      if (args.size() >= 3) key = args[2];
      if (args.size() > 3) return Usage();
      // A key can only follow a hive, so hives holds just that hive here.
      if (!key.empty() && !RegKeyExists(hives[0], key)) {
        std::cerr << "qvreg: no such key\n";
        return 1;
      }
      for (Hive hive : hives) ExportKey(hive, key);
      return 0;
    }
    // Every other command needs at least a hive and a key.
    if (args.size() < 3) return Usage();
    auto hive = HiveFromName(args[1]);
    if (!hive) {
      std::cerr << "qvreg: unknown hive " << args[1] << "\n";
      return 2;
    }
    const std::string& key = args[2];
    if (cmd == "query") {
      // With a name, only that value is printed; ValueName is applied both for the lookup and for
      // the printed line, so @ prints as (Default).
      if (args.size() == 4) {
        auto v = RegQueryValue(*hive, key, ValueName(args[3]));
        if (!v) {
          std::cerr << "qvreg: no such value\n";
          return 1;
        }
        std::cout << QueryLine(ValueName(args[3]), *v) << "\n";
        return 0;
      }
      if (args.size() != 3) return Usage();
      if (!RegKeyExists(*hive, key)) {
        std::cerr << "qvreg: no such key\n";
        return 1;
      }
      // Without a name: the key's values first, then each direct subkey name followed by a
      // backslash.
      for (const auto& name : RegEnumValues(*hive, key))
        if (auto v = RegQueryValue(*hive, key, name)) std::cout << QueryLine(name, *v) << "\n";
      for (const auto& sub : RegEnumKeys(*hive, key)) std::cout << sub << "\\\n";
      return 0;
    }
    if (cmd == "set") {
      if (args.size() != 6) return Usage();
      auto v = ParseValue(args[4], args[5]);
      if (!v) {
        std::cerr << "qvreg: bad type or data\n";
        return 2;
      }
      if (!RegSetValue(*hive, key, ValueName(args[3]), *v)) {
        std::cerr << "qvreg: cannot write the registry\n";
        return 1;
      }
      return 0;
    }
    if (cmd == "delete") {
      // Four arguments delete one value and three delete the whole key.
      bool ok = args.size() == 4 ? RegDeleteValue(*hive, key, ValueName(args[3]))
                : args.size() == 3 ? RegDeleteKey(*hive, key)
                                   : (Usage(), false);
      if (!ok) {
        std::cerr << "qvreg: nothing deleted\n";
        return 1;
      }
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "qvreg: " << e.what() << "\n";
    return 1;
  }
  // An unknown command ends here with the usage text and exit code 2.
  return Usage();
}
